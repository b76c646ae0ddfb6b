#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. This is the README's test command and CI's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

echo "== Linux build and tests"
bash scripts/build.sh "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)" --timeout 300
