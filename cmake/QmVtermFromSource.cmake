# libvterm from an unpacked source tree (QM_VTERM_SOURCE_DIR), built with this build's compile
# options (in the fuzz build: coverage and the sanitizers), under the name the system library has
# here, PkgConfig::VTERM.
if(NOT EXISTS ${QM_VTERM_SOURCE_DIR}/include/vterm.h OR NOT EXISTS ${QM_VTERM_SOURCE_DIR}/src/vterm.c)
  message(FATAL_ERROR "QM_VTERM_SOURCE_DIR (${QM_VTERM_SOURCE_DIR}) holds no libvterm source")
endif()
file(GLOB QM_VTERM_C_SOURCES ${QM_VTERM_SOURCE_DIR}/src/*.c)
add_library(qm_vterm_from_source STATIC ${QM_VTERM_C_SOURCES})
target_include_directories(qm_vterm_from_source SYSTEM PUBLIC ${QM_VTERM_SOURCE_DIR}/include)
target_include_directories(qm_vterm_from_source PRIVATE ${QM_VTERM_SOURCE_DIR}/src)
set_target_properties(qm_vterm_from_source PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_compile_options(qm_vterm_from_source PRIVATE -w)
add_library(PkgConfig::VTERM ALIAS qm_vterm_from_source)
message(STATUS "libvterm: built from ${QM_VTERM_SOURCE_DIR}")
