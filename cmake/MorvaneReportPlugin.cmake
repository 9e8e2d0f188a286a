# morvane_report_plugin(<name> SOURCES <files>... [<version block keys>...])
#
# Builds a report plug-in: a module library <name>.so (<name>.dll on Windows) beside the
# program, which lists it as a report kind. It compiles against the report contract
# (report/RepDLL.h) and links only the toolkit; every symbol but the entries it exports ("Report",
# "ReportBatch") is hidden. The remaining arguments are the version block's keys (FILE_DESCRIPTION,
# PRODUCT_NAME, PRODUCT_VERSION, FILE_VERSION, COMPANY_NAME, LEGAL_COPYRIGHT, COMMENTS): the
# program loads a library only when its block has PRODUCT_NAME "Morvane Plugin" and a
# PRODUCT_VERSION that begins with "1.0.".
function(morvane_report_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${MORVANE_VERSION_KEYS}" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvane_report_plugin(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE morvane-toolkit morvane-report-contract)
  # Its own headers: "plugins/<folder>/X.h" for a plug-in in this tree, "X.h" for one outside.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^plugins/")
    morvane_expose_headers(${name} PRIVATE ${folder})
  else()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${CMAKE_SHARED_LIBRARY_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  set(block)
  foreach(key IN LISTS MORVANE_VERSION_KEYS)
    if(DEFINED arg_${key})
      list(APPEND block ${key} "${arg_${key}}")
    endif()
  endforeach()
  if(block AND COMMAND morvane_version_block)
    morvane_version_block(${name} ${block})
  endif()
endfunction()
