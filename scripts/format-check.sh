#!/usr/bin/env bash
# Fails when a C++ source differs from the layout .clang-format gives; lists the files that do.
# Usage: scripts/format-check.sh [--fix]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [[ "${1:-}" == --fix ]]; then
    clang-format -i "${files[@]}"
    exit 0
fi
different=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || different+=("$file")
done
if ((${#different[@]})); then
    echo "These files differ from .clang-format (bash scripts/format-check.sh --fix formats them):"
    printf '  %s\n' "${different[@]}"
    exit 1
fi
echo "${#files[@]} C++ files follow .clang-format"
