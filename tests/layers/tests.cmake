# Layers link only downwards, and the build refuses a wrong-way include. Each probe is a file
# that includes one header of a layer above the probe's own; it is built on demand by its
# test, which passes only when the compiler stops because that header cannot be found. Its
# twin includes the same header from a target that links the header's layer and must build,
# so a probe cannot pass on a misspelt name.
#
#   probe name               layer it stands in     header of a layer above    layer that owns it
set(_layer_probes
  "toolkit_sees_widgets     morvane-toolkit           widgets/IniSettings.h       morvane-widgets"
  "parser_sees_store        morvane-parser            store/UnitData.h            morvane-store"
  "widgets_sees_store       morvane-widgets           store/ImportOptionsForm.h   morvane-store"
  "store_sees_report        morvane-store             report/ReportForm.h         morvane-report"
  "store_sees_app           morvane-store             app/MainForm.h              morvane-app"
  "report_sees_helpproject  morvane-report            helpproject/HelpProject.h   morvane-helpproject"
  "report_sees_app          morvane-report            app/Startup.h               morvane-app"
  "helpproject_sees_app     morvane-helpproject       app/MainForm.h              morvane-app"
  "plugin_sees_report       morvane-report-contract   report/ReportForm.h         morvane-report")

set(_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/layer_probes)
foreach(row IN LISTS _layer_probes)
  string(REGEX REPLACE " +" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 layer)
  list(GET row 2 header)
  list(GET row 3 owner)
  file(WRITE ${_probe_dir}/${name}.cpp.in "#include \"${header}\"\n")
  configure_file(${_probe_dir}/${name}.cpp.in ${_probe_dir}/${name}.cpp COPYONLY)
  foreach(kind wrong owner)
    set(target layer_probe_${name}_${kind})
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${_probe_dir}/${name}.cpp)
    if(kind STREQUAL wrong)
      target_link_libraries(${target} PRIVATE ${layer} morvane-toolkit)
    else()
      target_link_libraries(${target} PRIVATE ${owner})
    endif()
    add_test(NAME LayerProbe.${name}_${kind}
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
    # The probes share the build tree's tool, which must not run twice at once.
    set_tests_properties(LayerProbe.${name}_${kind} PROPERTIES RESOURCE_LOCK build_tree TIMEOUT 300)
  endforeach()
  set_tests_properties(LayerProbe.${name}_wrong PROPERTIES
    PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
endforeach()
