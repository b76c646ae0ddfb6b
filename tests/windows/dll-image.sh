#!/usr/bin/env bash
# Checks the DLL's file as a PE image: 32-bit, the four exports by their plain names and nothing else,
# imports of system DLLs only (the run times are linked in), and the five resources with their ids and
# languages. Usage: dll-image.sh OBJDUMP DLL
set -euo pipefail
objdump="$1"
dll="$2"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

compare() {
    local what="$1" expected="$2" actual="$3"
    echo "$what:"
    echo "$actual"
    [[ "$actual" == "$expected" ]] || fail "$what differ from what was expected:
$(diff <(echo "$expected") <(echo "$actual"))"
}

dump="$("$objdump" -p "$dll")"

grep -q 'file format pei-i386$' <<<"$dump" || fail "not a 32-bit x86 image"
grep -q '^Magic[[:space:]]*010b[[:space:]]*(PE32)$' <<<"$dump" || fail "not PE32"
grep -q '^Characteristics .*' <<<"$dump" && grep -q '^[[:space:]]*DLL$' <<<"$dump" || fail "not a DLL"

exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
               table && /^[[:space:]]*$/ { table = 0 }
               table { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }' <<<"$dump")"
compare "exports" "DllCanUnloadNow
DllGetClassObject
DllRegisterServer
DllUnregisterServer" "$exports"

# What every Windows system has; in particular no C++, GCC, thread or XML library of the compiler's.
system_dlls='^(kernel32|advapi32|user32|gdi32|ole32|oleaut32|shell32|shlwapi|msvcrt|rpcrt4|ws2_32|version)\.dll$'
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")"
[[ -n "$imports" ]] || fail "no imports listed"
echo "imports:"
echo "$imports"
while read -r name; do
    grep -qiE "$system_dlls" <<<"$name" || fail "imports $name, which is not a system DLL"
done <<<"$imports"

# The resource directory: type, then id (or name), then language, one level of indentation each.
# objdump indents each level of the directory by two further spaces after the entry's offset.
resources="$(awk '/^The \.rsrc Resource Directory section:/ { section = 1; next }
                  section && /^[0-9a-f]+ +Entry: / {
                      match($0, /^[0-9a-f]+ +/)
                      depth = RLENGTH
                      value = $0
                      if (value ~ /Entry: name:/) sub(/.*\]: /, "", value)
                      else sub(/.*Entry: ID: /, "", value)
                      sub(/, Value:.*/, "", value)
                      level[depth] = value
                      if (!(depth in seen)) { seen[depth] = 1; depths = depths " " depth }
                      if ($NF !~ /^0x8/) {
                          split(substr(depths, 2), order, " ")
                          print level[order[1]], level[order[2]], level[order[3]]
                      }
                  }' <<<"$dump" |
    while read -r type id language; do
        [[ "$type" == 0x* ]] && type=$((type))
        echo "$type $((id)) $((language))"
    done | sort)"
# RT_STRING 6 (block 7 holds string 100), RT_VERSION 16, RT_MANIFEST 24; 1053 Swedish, 1033 English (US).
compare "resources (type id language)" "16 1 1033
24 2 1033
6 7 1033
REGISTRY 102 1053
TYPELIB 1 1053" "$resources"
