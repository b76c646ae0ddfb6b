#!/usr/bin/env bash
# Installs what the Windows cross-build and its Wine tests need, on a Debian machine, as root. Idempotent.
# Wine needs the i386 architecture: enabling it may upgrade system libraries, which is why CI runs the
# Windows build last.
set -euo pipefail

packages=(g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 wine64 libwine-dev
          cmake make dpkg-dev locales xz-utils)

export DEBIAN_FRONTEND=noninteractive
refreshed=0
refresh() {
    if ((!refreshed)); then
        apt-get update -qq
        refreshed=1
    fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    refresh
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    refresh
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests run Wine under a locale whose ANSI code page is Windows-1252.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
    sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen
fi
