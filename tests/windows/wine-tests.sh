#!/usr/bin/env bash
# Runs one Windows test under Wine. Usage: wine-tests.sh CHECK BUILD_DIR
#   start     makes the prefix, starts a persistent wineserver detached from CTest's pipes, and installs
#             the data directory in the prefix's common program-files folder
#   stop      ends the wineserver and every Wine process of the prefix
#   codepage  the ANSI code page is Windows-1252
#   engine    "HämtaVersion" runs through the engine and answers with the version
#   log       with "LogLevel" 2 set by reg add, the engine logs the received command in %APPDATA%\Nolk\
set -euo pipefail
check="$1"
build="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
host="$build/bin/wine_host.exe"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Wine starts helper processes (the desktop, services) that outlive the program and inherit its
# standard streams: give them files, never CTest's pipes, and pass the program's output on after.
run_wine() {
    local status=0
    wine "$@" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
    cat "$scratch/out"
    cat "$scratch/err" >&2
    return "$status"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

run_version() {
    run_wine "$host" engine "$here/../fixtures/windows/HamtaVersion.xml" | iconv -f WINDOWS-1252 -t UTF-8
}

unix_path() {
    run_wine winepath -u "$1" | tr -d '\r'
}

settings='HKCU\Software\Grennvik\NolkRilm'

case "$check" in
start)
    mkdir -p "$WINEPREFIX"
    setsid wineserver -p </dev/null >/dev/null 2>&1
    # Makes the prefix when it is new, and starts its services here rather than inside a test.
    wineboot </dev/null >/dev/null 2>&1
    data="$common_files/Nolk Delade filer/Kopplingstabell"
    rm -rf "$data"
    mkdir -p "$data"
    cp -r "$build/share/Nolk Delade filer/Kopplingstabell/." "$data/"
    ;;
stop)
    wineserver -k 2>/dev/null || true
    ;;
codepage)
    output="$(run_wine "$host" codepage | tr -d '\r')" || fail "$output"
    echo "$output"
    ;;
engine)
    reply="$(run_version)"
    echo "$reply"
    grep -q '<parameter name="Namn">HämtaVersion</parameter>' <<<"$reply" || fail "no reply to HämtaVersion"
    grep -q '<parameter name="Status">OK</parameter>' <<<"$reply" || fail "the version command failed"
    grep -q '<Revision>1.3.50.0</Revision>' <<<"$reply" || fail "the version document lacks the revision"
    ;;
log)
    appdata="$(run_wine cmd /c 'echo %APPDATA%' | tr -d '\r')"
    folder="$(unix_path "$appdata\\Nolk\\")"
    [[ "$folder" == "$WINEPREFIX"/* ]] || fail "the log folder $folder is outside the prefix"
    rm -rf "$folder"
    run_wine reg add "$settings" /v LogLevel /t REG_DWORD /d 2 /f >/dev/null
    run_wine reg query "$settings" /v LogLevel | tr -d '\r' | grep -q 'LogLevel *REG_DWORD *0x2' ||
        fail "reg query does not show the level just set"
    run_version >/dev/null
    run_wine reg delete "$settings" /f >/dev/null
    log="$(cat "$folder"/NolkRilm-*.log 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8)" ||
        fail "no log file in $folder"
    echo "$log"
    grep -q '^[0-9]\{6\}\.[0-9]\{3\} 02 [0-9]\{5\}: Received command "HämtaVersion"$' <<<"$log" ||
        fail "the log lacks the received command"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
