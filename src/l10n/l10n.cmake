# The message catalogues: src/l10n/data holds the texts, one JSON file per language; the
# generator turns them into the C++ catalogue classes in the build folder at build time.
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

# Lookup order of the languages; each one has its data file app_<lang>.json.
set(QM_L10N_LANGUAGES de en es fr it nb nl pt ro tr zh)
set(QM_L10N_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/tools/gen_l10n.py)
set(QM_L10N_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/data)
set(QM_L10N_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/l10n_generated)
set(QM_L10N_OUT_DIR ${QM_L10N_INCLUDE_DIR}/l10n/generated)

file(GLOB QM_L10N_DATA_FILES CONFIGURE_DEPENDS ${QM_L10N_DATA_DIR}/*.json)
set(QM_L10N_OUTPUTS
  ${QM_L10N_OUT_DIR}/app_localizations.h
  ${QM_L10N_OUT_DIR}/app_localizations.cpp
  ${QM_L10N_OUT_DIR}/app_localizations_members.inc)
foreach(lang IN LISTS QM_L10N_LANGUAGES)
  list(APPEND QM_L10N_OUTPUTS ${QM_L10N_OUT_DIR}/app_localizations_${lang}.cpp)
endforeach()
list(JOIN QM_L10N_LANGUAGES "," QM_L10N_LANGUAGE_ARG)

add_custom_command(
  OUTPUT ${QM_L10N_OUTPUTS}
  COMMAND Python3::Interpreter ${QM_L10N_GENERATOR}
          --data-dir ${QM_L10N_DATA_DIR} --out-dir ${QM_L10N_OUT_DIR}
          --languages ${QM_L10N_LANGUAGE_ARG}
  DEPENDS ${QM_L10N_GENERATOR} ${QM_L10N_DATA_FILES}
  COMMENT "Generating the message catalogues"
  VERBATIM)

target_sources(qm_l10n PRIVATE ${QM_L10N_OUTPUTS})
target_include_directories(qm_l10n PUBLIC ${QM_L10N_INCLUDE_DIR})

# For the tests, which run the generator on data of their own.
set(QM_L10N_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(QM_L10N_GENERATOR ${QM_L10N_GENERATOR} CACHE INTERNAL "")
set(QM_L10N_DATA_DIR ${QM_L10N_DATA_DIR} CACHE INTERNAL "")
