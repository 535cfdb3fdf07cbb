#!/bin/sh
# Runs the AT-SPI road test the way a screen reader meets the program: on a virtual display, with
# a private session bus and the accessibility bus of its own, all gone when the test ends.
#   run_atspi_road.sh <test binary>
set -eu
test_binary=$1
if [ ! -x /usr/libexec/at-spi-bus-launcher ] || ! command -v xvfb-run >/dev/null || ! command -v dbus-run-session >/dev/null; then
    echo "at-spi2-core, xvfb and dbus are needed" >&2
    exit 1
fi
# Under the sanitizers, Qt's AT-SPI bridge keeps two objects of its own until the process ends;
# this test reads the tree, the rest of the suite checks for leaks (address checks stay on).
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    status=0
    QM_ATSPI_ROAD=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
        "$0" --gtest_filter="AtspiRoad*" || status=$?
    kill "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
    exit $status
' "$test_binary"
