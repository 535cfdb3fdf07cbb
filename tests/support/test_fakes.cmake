# In-memory stand-ins for what cannot run here, each a library of its own so that a test folder
# or benchmark links only the layers it uses: a terminal session (over the real terminal model)
# and a vault. Included by tests/ and bench/; the first one defines them.
if(NOT TARGET qm_test_sessions)
  add_library(qm_test_sessions STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fake_terminal_session.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_terminal_session.h)
  target_include_directories(qm_test_sessions PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(qm_test_sessions PUBLIC qm_terminal)
  qm_warnings(qm_test_sessions)

  add_library(qm_test_vaults STATIC
    ${CMAKE_CURRENT_LIST_DIR}/memory_vault.cpp ${CMAKE_CURRENT_LIST_DIR}/memory_vault.h)
  target_include_directories(qm_test_vaults PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(qm_test_vaults PUBLIC qm_vault)
  qm_warnings(qm_test_vaults)
endif()
