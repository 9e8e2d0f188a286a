# The HTML site in a real headless browser, driven by a Python script over the DevTools
# protocol. It writes the site with the batch tool and the Html plug-in; without a browser it
# exits 77 and ctest shows it as skipped.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Browser.HtmlSiteSearch
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/site_search_test.py
      --cli $<TARGET_FILE:morvane-cli> --samples ${PROJECT_SOURCE_DIR}/samples)
  set_tests_properties(Browser.HtmlSiteSearch PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT 180
    ENVIRONMENT "LC_ALL=C.UTF-8")
else()
  # Shown as skipped, never as passed.
  add_test(NAME Browser.HtmlSiteSearch
    COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no Python 3 interpreter found to drive the browser")
  set_tests_properties(Browser.HtmlSiteSearch PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
