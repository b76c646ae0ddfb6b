#!/usr/bin/env bash
# Installs what the Linux build and its tests need, on a Debian machine, as root. Idempotent.
set -euo pipefail

packages=(cmake make g++ pkg-config libxerces-c-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev clang-format)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
