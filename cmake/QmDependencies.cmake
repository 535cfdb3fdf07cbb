# Every outside library the program uses, found once here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Svg Concurrent HttpServer DBus Test WebEngineCore WebEngineWidgets)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Qt6Keychain REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
# Given its source (QM_VTERM_SOURCE_DIR), libvterm is compiled with this build's instrumentation,
# so that the fuzzer and the sanitizers see inside it (scripts/fuzz fetches the source); otherwise
# the system's library is used.
if(QM_VTERM_SOURCE_DIR)
  include(QmVtermFromSource)
else()
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
endif()
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
qcoro_enable_coroutines()
