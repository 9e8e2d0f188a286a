# The file tests write databases that are not tables of ours (another program's files), so
# they talk to SQLite directly.
if(TARGET toolkit_db_TableFile_test)
  target_link_libraries(toolkit_db_TableFile_test PRIVATE SQLite::SQLite3)
endif()
