# The site writer and both entries are compiled into their test, which drives the writer's
# seams; the same test also loads the built library and runs its batch entry.
if(TARGET plugins_html_HtmlSite_test)
  target_sources(plugins_html_HtmlSite_test PRIVATE
    ${PROJECT_SOURCE_DIR}/src/plugins/html/Html.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/html/HtmlSite.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/html/HtmlSite.h
    ${PROJECT_SOURCE_DIR}/src/plugins/html/HtmlText.cpp
    ${PROJECT_SOURCE_DIR}/src/plugins/html/HtmlText.h
    ${PROJECT_SOURCE_DIR}/src/plugins/html/HtmlAssets.cpp)
  morvane_expose_headers(plugins_html_HtmlSite_test PRIVATE plugins/html)
  target_compile_definitions(plugins_html_HtmlSite_test PRIVATE
    LOADLIB_SUFFIX="${CMAKE_SHARED_LIBRARY_SUFFIX}"
    MORVANE_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
  add_dependencies(plugins_html_HtmlSite_test Html morvane-cli)
endif()
