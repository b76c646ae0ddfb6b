#!/usr/bin/env bash
# Installs what is missing, builds, and runs one example command with the command-line host.
# Usage: scripts/run-example.sh [examples/<file>.xml]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh "$root/build"
example="${1:-examples/HamtaVersion.xml}"
# The host writes the reply as the module returned it, in Windows-1252; for a person it is shown in
# the terminal's own encoding.
charset="$(locale charmap 2>/dev/null || true)"
"$root/build/bin/nolkrilm" "$example" | iconv -f WINDOWS-1252 -t "${charset:-UTF-8}//TRANSLIT"
echo
