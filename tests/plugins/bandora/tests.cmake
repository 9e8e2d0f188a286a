# The printed report's form and entry are compiled into their test, which runs them over a
# real table through the title and preview seams.
if(TARGET plugins_bandora_Bandora_test)
  target_sources(plugins_bandora_Bandora_test PRIVATE
    ${PROJECT_SOURCE_DIR}/src/plugins/bandora/Bandora.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/bandora/PrintedReportForm.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/bandora/PrintedReportForm.h)
  morvane_expose_headers(plugins_bandora_Bandora_test PRIVATE plugins/bandora)
endif()

# The built library, loaded the way the program loads it.
if(TARGET plugins_bandora_BandoraLibrary_test)
  target_compile_definitions(plugins_bandora_BandoraLibrary_test PRIVATE
    LOADLIB_SUFFIX="${CMAKE_SHARED_LIBRARY_SUFFIX}")
  add_dependencies(plugins_bandora_BandoraLibrary_test Bandora)
endif()
