#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows configuration and runs its tests under Wine.
# Usage: scripts/windows-test.sh [BUILD_DIR]   (default BUILD_DIR: build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

bash "$root/scripts/windows-setup.sh"
bash "$root/scripts/windows-build.sh" "$build"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
