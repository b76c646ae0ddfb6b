#!/usr/bin/env bash
# Cross-builds Xerces-C 3.2 for 32-bit Windows from Debian's source package, once, into a cache folder
# of the build: BUILD_DIR/xerces-i686 (a static library with its headers and CMake package).
# Usage: scripts/windows-xerces.sh [BUILD_DIR]   (run as root the first time: it may add a deb-src source)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$root/build-windows}" && cd "${1:-$root/build-windows}" && pwd)"
prefix="$build/xerces-i686"
stamp="$prefix/.built"

if [[ -f "$stamp" ]]; then
    exit 0
fi

# apt-get source needs a deb-src source: mirror the Debian deb sources that the machine already has.
if ! apt-get source --print-uris xerces-c >/dev/null 2>&1; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed -e 's/^Types:.*deb\b.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/debian-src.sources
    else
        sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
    fi
    apt-get update -qq
fi

work="$build/xerces-i686-work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
# apt checks the files against the signed archive index; dpkg-source applies Debian's patches.
(cd "$work" && apt-get source --download-only xerces-c >/dev/null 2>&1 &&
    dpkg-source -x ./*.dsc source >source.log 2>&1)

cmake -S "$work/source" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    -Dnetwork=OFF -Dtranscoder=windows -Dmessage-loader=inmemory -Dmutex-manager=windows \
    -Dxmlch-type=wchar_t >"$work/configure.log"
# Only the library: its tests and samples are not needed here, and installing from the library's own
# folder leaves out the documentation, which the source package does not carry.
cmake --build "$work/build" --target xerces-c --parallel "$(nproc)" >"$work/build.log" 2>&1
cmake -P "$work/build/src/cmake_install.cmake" >"$work/install.log"

touch "$stamp"
rm -rf "$work"
echo "Xerces-C for i686-w64-mingw32 in $prefix"
