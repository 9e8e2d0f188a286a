# Libraries for the plug-in loader's tests, built outside build/bin so that the program never
# examines them: a good one, one without the entry, some with a wrong block, one without any.
set(_loadlib_dir ${CMAKE_BINARY_DIR}/tests/loadlibs)
set(_loadlib_src ${CMAKE_CURRENT_LIST_DIR}/loadlib/LoadLib.cpp)
set(_loadlib_targets)
function(_loadlib name entry)
  add_library(${name} MODULE ${_loadlib_src})
  target_link_libraries(${name} PRIVATE morvane-toolkit morvane-report-contract)
  target_compile_definitions(${name} PRIVATE LOADLIB_NAME="${name}" $<$<BOOL:${entry}>:LOADLIB_ENTRY>)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "${CMAKE_SHARED_LIBRARY_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${_loadlib_dir})
  if(ARGN)
    morvane_version_block(${name} ${ARGN})
  endif()
  set(_loadlib_targets ${_loadlib_targets} ${name} PARENT_SCOPE)
endfunction()

# Accepted; no Comments, so its description ends in three line ends.
_loadlib(loadlib_good ON FILE_DESCRIPTION "Test Report" PRODUCT_NAME "Morvane Plugin"
  PRODUCT_VERSION "1.0.3.7" FILE_VERSION "2.0.0.1" COMPANY_NAME "Tester" LEGAL_COPYRIGHT "(C) Tester")
# Accepted, with the batch entry as well.
_loadlib(loadlib_batch ON FILE_DESCRIPTION "Batch Report" PRODUCT_NAME "Morvane Plugin" PRODUCT_VERSION "1.0.0.0")
target_compile_definitions(loadlib_batch PRIVATE LOADLIB_BATCH)
# Loaded, found without the entry, unloaded.
_loadlib(loadlib_noentry OFF FILE_DESCRIPTION "No Entry" PRODUCT_NAME "Morvane Plugin" PRODUCT_VERSION "1.0.0.0")
# Never loaded.
_loadlib(loadlib_noblock ON)
_loadlib(loadlib_case ON FILE_DESCRIPTION "Case" PRODUCT_NAME "Morvane plugin" PRODUCT_VERSION "1.0.0.0")
_loadlib(loadlib_blank ON FILE_DESCRIPTION "Blank" PRODUCT_NAME "Morvane Plugin " PRODUCT_VERSION "1.0.0.0")
_loadlib(loadlib_v11 ON FILE_DESCRIPTION "V11" PRODUCT_NAME "Morvane Plugin" PRODUCT_VERSION "1.1.0.0")
_loadlib(loadlib_v10 ON FILE_DESCRIPTION "V10" PRODUCT_NAME "Morvane Plugin" PRODUCT_VERSION "1.0")
_loadlib(loadlib_v010 ON FILE_DESCRIPTION "V010" PRODUCT_NAME "Morvane Plugin" PRODUCT_VERSION "01.0.0")

if(TARGET report_ReportKinds_test)
  target_compile_definitions(report_ReportKinds_test PRIVATE LOADLIB_DIR="${_loadlib_dir}"
    LOADLIB_SUFFIX="${CMAKE_SHARED_LIBRARY_SUFFIX}")
  add_dependencies(report_ReportKinds_test ${_loadlib_targets} Sample)
endif()
# The batch tool's report test runs a copy of the tool beside a plug-in without a batch entry.
if(TARGET cli_ReportCommand_test)
  target_compile_definitions(cli_ReportCommand_test PRIVATE LOADLIB_DIR="${_loadlib_dir}"
    LOADLIB_SUFFIX="${CMAKE_SHARED_LIBRARY_SUFFIX}")
  add_dependencies(cli_ReportCommand_test loadlib_good)
endif()
if(TARGET report_ReportForm_test)
  add_dependencies(report_ReportForm_test Sample)
endif()
