#!/usr/bin/env bash
# Cross-builds the Windows configuration (32-bit, mingw-w64) against the cached Xerces-C.
# Usage: scripts/windows-build.sh [BUILD_DIR] [extra cmake arguments...]   (default BUILD_DIR: build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
shift || true
bash "$root/scripts/windows-xerces.sh" "$build"
cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DNOLKRILM_WINDOWS_DEPS="$build/xerces-i686" \
    -DNOLKRILM_BUILD_TESTS=OFF "$@" >/dev/null
# The products that build for Windows so far: the engine and the test host over it.
cmake --build "$build" --parallel "$(nproc)" --target wine_host
