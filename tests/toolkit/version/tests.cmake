# Small libraries that carry version blocks written by morvane_version_block, for the
# version reader's tests. They live outside build/bin so that the program never takes
# them for plug-ins.
set(_vertest_dir ${CMAKE_BINARY_DIR}/tests/verlibs)
set(_vertest_stub ${CMAKE_CURRENT_BINARY_DIR}/vertest_stub.cpp)
if(NOT EXISTS ${_vertest_stub})
  file(WRITE ${_vertest_stub} "extern \"C\" int vertest_stub() { return 42; }\n")
endif()

foreach(lib vertest_plugin vertest_english vertest_plain)
  add_library(${lib} SHARED ${_vertest_stub})
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_vertest_dir})
endforeach()

# A plug-in's block: Japanese texts, and a comment of one TAB, which reads as empty.
morvane_version_block(vertest_plugin
  FILE_DESCRIPTION "テスト用レポート"
  PRODUCT_NAME "Morvane Plugin"
  PRODUCT_VERSION "1.0.3.7"
  FILE_VERSION "2.5.0.1"
  COMPANY_NAME "Morvane \"Tests\"; \$HOME \\ 50%"
  LEGAL_COPYRIGHT "Copyright (C) テスト"
  COMMENTS "\t")
# English strings under the translation 0409 / 1252.
morvane_version_block(vertest_english
  FILE_DESCRIPTION "English block"
  PRODUCT_NAME "Morvane Plugin"
  PRODUCT_VERSION "1.0.x"
  LANGUAGE 0409
  CODEPAGE 04E4
  STRINGS Comments "line one\nline two" PrivateBuild "private")
# vertest_plain has no block.
# The same without a GNU hash table: the library checker finds exports through the SysV one.
add_library(vertest_sysv SHARED ${_vertest_stub})
set_target_properties(vertest_sysv PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_vertest_dir})
target_link_options(vertest_sysv PRIVATE -Wl,--hash-style=sysv)

set(_vertest_defs
  VERTEST_PLUGIN="$<TARGET_FILE:vertest_plugin>"
  VERTEST_ENGLISH="$<TARGET_FILE:vertest_english>"
  VERTEST_PLAIN="$<TARGET_FILE:vertest_plain>")
if(TARGET toolkit_version_Version_test)
  target_compile_definitions(toolkit_version_Version_test PRIVATE ${_vertest_defs})
  add_dependencies(toolkit_version_Version_test vertest_plugin vertest_english vertest_plain)
endif()
if(TARGET toolkit_version_ImageCheck_test)
  target_compile_definitions(toolkit_version_ImageCheck_test PRIVATE ${_vertest_defs}
    VERTEST_SYSV="$<TARGET_FILE:vertest_sysv>")
  add_dependencies(toolkit_version_ImageCheck_test vertest_plugin vertest_sysv)
endif()
