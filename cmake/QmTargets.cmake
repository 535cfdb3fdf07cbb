# Warnings are errors in our own code only; outside headers come in as system headers.
function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# One test executable per test folder: every *_test.cpp in it. `LIBS` are the targets it links.
function(qm_test_folder name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  set(exe test_${name})
  add_executable(${exe} ${sources})
  if(ARG_GUI)
    target_link_libraries(${exe} PRIVATE qm_test_main_gui)
  else()
    target_link_libraries(${exe} PRIVATE qm_test_main_core)
  endif()
  target_link_libraries(${exe} PRIVATE qm_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  qm_warnings(${exe})
  qm_autogen_tracks_sources(${exe})
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300
               LABELS ${name})
endfunction()

# Sources are globbed; when a file arrives or goes, AutoMoc must run again even though no file it
# already knew changed. Its stamp is dropped whenever the list of sources differs from last time.
function(qm_autogen_tracks_sources target)
  get_target_property(sources ${target} SOURCES)
  string(REPLACE ";" "\n" listing "${sources}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  set(previous "")
  if(EXISTS "${file}")
    file(READ "${file}" previous)
  endif()
  if(NOT previous STREQUAL "${listing}\n")
    file(WRITE "${file}" "${listing}\n")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()

# One static library per source folder, its sources globbed. Its headers are reachable only through
# a view of its own in the build tree (a link to the folder), which it hands on to what links it: a
# target sees the headers of its own folder and of the targets below it, so an include of a folder
# above it does not build. `folder` is relative to the current source folder ("vault", or "kit" in
# src/ui); the view names it by its path under src ("ui/kit").
function(qm_folder_library target folder)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  # Files of the folder that another target builds.
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  set(view ${CMAKE_BINARY_DIR}/include_views/${target})
  file(RELATIVE_PATH named ${PROJECT_SOURCE_DIR}/src ${dir})
  get_filename_component(parent ${view}/${named} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${view}/${named})
    file(CREATE_LINK ${dir} ${view}/${named} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  qm_warnings(${target})
  qm_autogen_tracks_sources(${target})
endfunction()
