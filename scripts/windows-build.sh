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
    -DNOLKRILM_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release "$@"
# The DLL, the command-line host and the Windows test host.
cmake --build "$build" --parallel "$(nproc)"
