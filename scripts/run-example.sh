#!/usr/bin/env bash
# Installs what is missing, builds, and runs one example command with the command-line host.
# Usage: scripts/run-example.sh [examples/<file>.xml]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh "$root/build"
example="${1:-examples/HamtaVersion.xml}"
"$root/build/bin/nolkrilm" "$example"
echo
