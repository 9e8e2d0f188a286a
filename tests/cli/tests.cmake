# The dump test writes stamps that no program of ours writes (another program's table), so it
# talks to SQLite directly.
if(TARGET cli_BadInputs_test)
  target_link_libraries(cli_BadInputs_test PRIVATE SQLite::SQLite3)
endif()
