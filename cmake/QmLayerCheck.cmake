# Folders depend downwards only. Every include of a project header names its folder
# ("ui/kit/qm.h"), so a target's sources may name only the folders at or below its own place;
# `qm_layer_check` fails the build of the target when one names another.
#   ALLOW  folder prefixes its sources may include from, among those CHECK covers
#   CHECK  prefixes the rule covers (includes outside them are not looked at)
#   EXCEPT "file=header" pairs (file relative to src/) let through for now
#   NAME, FILES  a second rule for the part of the target whose paths match the FILES regex
function(qm_layer_check target)
  cmake_parse_arguments(ARG "" "NAME;FILES" "ALLOW;CHECK;EXCEPT" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(h|cpp)$")
  if(ARG_FILES)
    list(FILTER sources INCLUDE REGEX "${ARG_FILES}")
  endif()
  set(check_name ${target}_layers)
  if(ARG_NAME)
    set(check_name ${target}_${ARG_NAME}_layers)
  endif()
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${check_name}_sources.txt")
  string(REPLACE ";" "\n" text "${sources}")
  file(WRITE "${listing}.new" "${text}\n")
  file(COPY_FILE "${listing}.new" "${listing}" ONLY_IF_DIFFERENT)
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${check_name}.stamp")
  string(REPLACE ";" "," allow "${ARG_ALLOW}")
  string(REPLACE ";" "," check "${ARG_CHECK}")
  string(REPLACE ";" "," except "${ARG_EXCEPT}")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DTARGET=${check_name}" "-DLISTING=${listing}" "-DROOT=${PROJECT_SOURCE_DIR}/src"
            "-DALLOW=${allow}" "-DCHECK=${check}" "-DEXCEPT=${except}"
            -P "${PROJECT_SOURCE_DIR}/cmake/qm_layer_check_run.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${sources} "${listing}" "${PROJECT_SOURCE_DIR}/cmake/qm_layer_check_run.cmake"
    COMMENT "Checking the includes of ${check_name}"
    VERBATIM)
  add_custom_target(${check_name} DEPENDS "${stamp}")
  add_dependencies(${target} ${check_name})
endfunction()
