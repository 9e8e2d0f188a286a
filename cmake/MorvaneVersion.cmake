# Version blocks for Morvane's binaries.
#
#   morvane_version_block(<target>
#     FILE_DESCRIPTION <text> PRODUCT_NAME <text>
#     [PRODUCT_VERSION <text>] [FILE_VERSION <text>]      # default: the project version, 1.0.0.0
#     [COMPANY_NAME <text>] [LEGAL_COPYRIGHT <text>] [COMMENTS <text>]
#     [LANGUAGE <4 hex digits>]                           # default 0411
#     [CODEPAGE <4 hex digits>]                           # default 03A4 (932)
#     [STRINGS <key> <value> ...])                        # further strings, or replacements
#
# Writes a standard version block (fixed file information, one string table, the
# translation list) from these settings and the target's own (its type, its file name)
# and builds it into the target: on ELF platforms as the section ".morvane_version" of a
# small generated source, on Windows as an ordinary version resource. Texts are UTF-8;
# empty ones are left out. InternalName is the target's name, OriginalFilename its
# file name.
#
# The block is laid out by a small host tool, morvane_verblock, built from
# cmake/tools/morvane_verblock.cpp and the toolkit's block writer (not part of any
# deliverable). When cross-compiling, point MORVANE_VERBLOCK_EXECUTABLE at a host build
# of it.

set(MORVANE_VERBLOCK_EXECUTABLE "" CACHE FILEPATH "Host build of morvane_verblock (cross builds only)")

if(NOT TARGET morvane_verblock AND NOT MORVANE_VERBLOCK_EXECUTABLE)
  add_executable(morvane_verblock
    ${CMAKE_CURRENT_LIST_DIR}/tools/morvane_verblock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/toolkit/version/VersionBlock.cpp)
  target_include_directories(morvane_verblock PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
  target_compile_definitions(morvane_verblock PRIVATE MORVANE_TOOLKIT_BUILD)
  set_target_properties(morvane_verblock PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

# "1.0.0" -> "1.0.0.0"
function(_morvane_four_part_version out version)
  string(REGEX MATCHALL "[0-9]+" parts "${version}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts "." joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# One definition line; see cmake/tools/morvane_verblock.cpp for the escapes.
function(_morvane_definition_line var key value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "$" "\\d" value "${value}")
  set(${var} "${${var}}${key}=${value}\n" PARENT_SCOPE)
endfunction()

# The one-value keys of morvane_version_block (morvane_report_plugin forwards them too).
set(MORVANE_VERSION_KEYS FILE_DESCRIPTION PRODUCT_NAME PRODUCT_VERSION FILE_VERSION COMPANY_NAME
    LEGAL_COPYRIGHT COMMENTS LANGUAGE CODEPAGE)

function(morvane_version_block target)
  cmake_parse_arguments(PARSE_ARGV 1 V "" "${MORVANE_VERSION_KEYS}" "STRINGS")
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvane_version_block(${target}): unknown arguments ${V_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "morvane_version_block: no target ${target}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type 1)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(file_type 2)
  else()
    message(FATAL_ERROR "morvane_version_block(${target}): only executables and libraries carry a version block")
  endif()

  _morvane_four_part_version(project_version "${PROJECT_VERSION}")
  if(NOT DEFINED V_FILE_VERSION)
    set(V_FILE_VERSION "${project_version}")
  endif()
  if(NOT DEFINED V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION "${project_version}")
  endif()
  if(NOT DEFINED V_LANGUAGE)
    set(V_LANGUAGE 0411)
  endif()
  if(NOT DEFINED V_CODEPAGE)
    set(V_CODEPAGE 03A4)
  endif()
  foreach(hex LANGUAGE CODEPAGE)
    if(NOT V_${hex} MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "morvane_version_block(${target}): ${hex} must be four hexadecimal digits")
    endif()
  endforeach()
  list(LENGTH V_STRINGS n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "morvane_version_block(${target}): STRINGS takes key/value pairs")
  endif()

  set(def "")
  _morvane_definition_line(def "!FileVersion" "${V_FILE_VERSION}")
  _morvane_definition_line(def "!ProductVersion" "${V_PRODUCT_VERSION}")
  _morvane_definition_line(def "!Language" "${V_LANGUAGE}")
  _morvane_definition_line(def "!CodePage" "${V_CODEPAGE}")
  _morvane_definition_line(def "!FileType" "${file_type}")
  _morvane_definition_line(def "CompanyName" "${V_COMPANY_NAME}")
  _morvane_definition_line(def "FileDescription" "${V_FILE_DESCRIPTION}")
  _morvane_definition_line(def "FileVersion" "${V_FILE_VERSION}")
  _morvane_definition_line(def "InternalName" "${target}")
  _morvane_definition_line(def "LegalCopyright" "${V_LEGAL_COPYRIGHT}")
  # Filled in at generation time; the genex is ours, so it is not escaped.
  string(APPEND def "OriginalFilename=$<TARGET_FILE_NAME:${target}>\n")
  _morvane_definition_line(def "ProductName" "${V_PRODUCT_NAME}")
  _morvane_definition_line(def "ProductVersion" "${V_PRODUCT_VERSION}")
  _morvane_definition_line(def "Comments" "${V_COMMENTS}")
  while(V_STRINGS)
    list(POP_FRONT V_STRINGS key value)
    _morvane_definition_line(def "${key}" "${value}")
  endwhile()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/morvane_version)
  set(def_file ${dir}/${target}.def)
  # Rewritten only when the text changes, so an unchanged block is not rebuilt.
  file(GENERATE OUTPUT ${def_file} CONTENT "${def}")

  if(MORVANE_VERBLOCK_EXECUTABLE)
    set(tool ${MORVANE_VERBLOCK_EXECUTABLE})
    set(tool_dep ${MORVANE_VERBLOCK_EXECUTABLE})
  else()
    set(tool $<TARGET_FILE:morvane_verblock>)
    set(tool_dep morvane_verblock)
  endif()
  if(WIN32)
    set(out ${dir}/${target}_version.rc)
    set(format --rc)
  else()
    set(out ${dir}/${target}_version.cpp)
    set(format --cpp)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${tool} --definition ${def_file} ${format} ${out}
    DEPENDS ${def_file} ${tool_dep}
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
