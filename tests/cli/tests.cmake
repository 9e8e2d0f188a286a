# The dump test writes stamps that no program of ours writes (another program's table), so it
# talks to SQLite directly.
if(TARGET cli_BadInputs_test)
  target_link_libraries(cli_BadInputs_test PRIVATE SQLite::SQLite3)
endif()

# The version command reads the libraries of tests/toolkit/version/tests.cmake.
if(TARGET cli_VersionCommand_test)
  target_compile_definitions(cli_VersionCommand_test PRIVATE
    VERTEST_PLUGIN="$<TARGET_FILE:vertest_plugin>"
    VERTEST_PLAIN="$<TARGET_FILE:vertest_plain>")
  add_dependencies(cli_VersionCommand_test vertest_plugin vertest_plain)
endif()

# Every test here runs the batch tool, some with the report plug-ins beside it.
get_property(_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER _targets INCLUDE REGEX "^cli_.*_test$")
foreach(t IN LISTS _targets)
  add_dependencies(${t} morvane-cli Bandora Sample Html)
endforeach()
