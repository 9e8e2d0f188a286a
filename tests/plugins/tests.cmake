# The sample report's window and listing are compiled into their test, which drives them
# through their seams; the loaded library is tested by the loader's tests.
if(TARGET plugins_Sample_test)
  target_sources(plugins_Sample_test PRIVATE
    ${PROJECT_SOURCE_DIR}/src/plugins/sample/Sample.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/sample/SampleReport.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/sample/SampleReport.h
    ${PROJECT_SOURCE_DIR}/src/plugins/sample/ReplacingFile.cpp)
  morvane_expose_headers(plugins_Sample_test PRIVATE plugins/sample)
endif()
