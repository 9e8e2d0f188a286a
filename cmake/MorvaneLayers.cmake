# Layers of the source tree as CMake targets.
#
# Every folder below src/ is a layer with a target of its own, linked only downwards. A
# layer's headers are reachable only through its target: each target gets an include root of
# its own in the build tree, holding one link to its folder, so `#include "store/UnitData.h"`
# resolves only in a target that links the store. A file that includes a header of a layer
# above its own fails to compile with "No such file or directory".

# Points the link `link` at `target`, replacing a link to anything else (a build folder
# configured before for another checkout).
function(_morvane_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE ${link})
  endif()
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${target} ${link} SYMBOLIC COPY_ON_ERROR)
  endif()
endfunction()

# Makes the headers of `folder` (below src/) reachable as "<folder>/..." for `target` and, with
# PUBLIC or INTERFACE, for whatever links it. `FILES a.h b.h` exposes those headers only.
function(morvane_expose_headers target scope folder)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FILES")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(src ${PROJECT_SOURCE_DIR}/src/${folder})
  if(arg_FILES)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(f IN LISTS arg_FILES)
      _morvane_link(${src}/${f} ${root}/${folder}/${f})
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    _morvane_link(${src} ${root}/${folder})
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# morvane_layer(<target> <folder> [LINKS <targets>...]): a static library of the sources in
# src/<folder> (not its subfolders' main.cpp), whose headers reach what links it.
function(morvane_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS")
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources})
  morvane_expose_headers(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
endfunction()
