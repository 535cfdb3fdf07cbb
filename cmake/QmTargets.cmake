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
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               TIMEOUT 300)
endfunction()
