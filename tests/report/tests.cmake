# The version reader's tests read the libraries of tests/toolkit/version/tests.cmake.
if(TARGET report_VersionInfo_test)
target_compile_definitions(report_VersionInfo_test PRIVATE
  VERTEST_PLUGIN="$<TARGET_FILE:vertest_plugin>"
  VERTEST_ENGLISH="$<TARGET_FILE:vertest_english>"
  VERTEST_PLAIN="$<TARGET_FILE:vertest_plain>")
add_dependencies(report_VersionInfo_test vertest_plugin vertest_english vertest_plain)
endif()

# The plug-in loader's test libraries.
include(${CMAKE_CURRENT_LIST_DIR}/plugins.cmake)
