#!/usr/bin/env bash
# Runs one Windows test under Wine. Usage: wine-tests.sh CHECK BUILD_DIR SOURCE_DIR
#   start       makes the prefix, starts a persistent wineserver detached from CTest's pipes, and installs
#               the data directory in the prefix's common program-files folder
#   stop        ends the wineserver and every Wine process of the prefix
#   codepage    the ANSI code page is Windows-1252
#   version     the DLL's version resource, as the system reads it
#   register    regsvr32 registers the DLL (twice); the class, its ProgIDs and the type library hold
#               exactly the expected keys and values: no ThreadingModel, no Interface key
#   unregister  regsvr32 /u removes them all but CLSID, and the class can no longer be created
#   examples    every command of examples/ runs through Command of the class created by its ProgID
#   utf16       "HämtaVersion" sent as UTF-16 matches, and the reply's "ä" comes back as U+00E4
#   typelib     the registered type library as the system reads it
#   unload      DllCanUnloadNow follows the objects and the server lock
#   engine      "HämtaVersion" runs through the engine and answers with the version
#   tool        nolkrilm.exe runs a command through the DLL beside it, with its exit statuses 0, 1 and 2
#   save        "SparaKopplingstabell" through the engine: a table with a second name (a hard link) is
#               written in place, so both names hold the new table; a path of MAX_PATH - 1 characters is
#               saved; a file of the user's named like a temporary file stays, and the save leaves
#               nothing else behind
#   log         with "LogLevel" 2 set by reg add, a command through Command is logged in %APPDATA%\Nolk\
#   limits      through the engine of the 32-bit build: an Id beyond 32 bits fails with code 4 and the
#               bounds map; a table holding "]]>" comes back in split sections; Windows-1252 bytes of a
#               save declared ISO-8859-1 are stored as "?", declared windows-1252 as they are
set -euo pipefail
check="$1"
build="$2"
source_dir="$3"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
host="$build/bin/wine_host.exe"
dll="$build/bin/NolkRilmCOM.DLL"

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

windows_path() {
    run_wine winepath -w "$1" | tr -d '\r'
}

# reg query's listing, one line per key and one per value: KEY, or KEY|NAME|TYPE|DATA. Wine lists the key
# asked for only when it has values.
reg_listing() {
    run_wine reg query "$1" /s | tr -d '\r' | awk '
        /^HKEY_/ { key = $0; print key; next }
        /^    / { sub(/^    /, ""); split($0, field, /    /); print key "|" field[1] "|" field[2] "|" field[3] }'
}

expect_listing() {
    local key="$1" expected="$2" actual
    actual="$(reg_listing "$key")" || fail "reg query finds no $key"
    echo "$actual"
    [[ "$actual" == "$expected" ]] || fail "$key differs from what was expected:
$(diff <(echo "$expected") <(echo "$actual"))"
}

expect_no_key() {
    if run_wine reg query "$1" >/dev/null 2>&1; then
        fail "$1 exists"
    fi
}

# The replies of the command documents FILE... run through Command, beside them as FILE.reply.
run_commands() {
    local files=()
    for file in "$@"; do
        files+=("$(windows_path "$file")")
    done
    run_wine "$host" com "${files[@]}" | tr -d '\r'
}

settings='HKCU\Software\Grennvik\NolkRilm'
clsid='{3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}'
libid='{C1D2E3F4-1A2B-4C3D-9E8F-0A1B2C3D4E5F}'
iid='{7E4B2A90-3C61-4D85-A2F7-9B0C1D2E3F40}'
class_key="HKEY_CLASSES_ROOT\\CLSID\\$clsid"
progid_key='HKEY_CLASSES_ROOT\NolkRilmCOM.CoNolkRilmCom'
library_key="HKEY_CLASSES_ROOT\\TypeLib\\$libid"

case "$check" in
start)
    mkdir -p "$WINEPREFIX"
    # A server left by an interrupted run would keep its old streams and state: start a new one.
    wineserver -k 2>/dev/null || true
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
version)
    output="$(run_wine "$host" version "$(windows_path "$dll")" | tr -d '\r')" || fail "$output"
    echo "$output"
    expected="FileVersion 1.3.50.0
ProductVersion 1.3.50.0
FileOS 0x4
FileType 0x2
FileFlags 0x0
Translation 0409 04B0
CompanyName Grennvik
FileDescription NolkRilmCOM Module
FileVersion 1.3.50.0
InternalName NolkRilmCOM
LegalCopyright Copyright (C) Grennvik
OriginalFilename NolkRilmCOM.DLL
ProductName NolkRilmCOM Module
ProductVersion 1.3.50.0"
    [[ "$output" == "$expected" ]] || fail "the version resource differs:
$(diff <(echo "$expected") <(echo "$output"))"
    ;;
register)
    path="$(windows_path "$dll")"
    # Registering again must leave the same clean keys.
    for round in first second; do
        run_wine regsvr32 /s "$path" || fail "regsvr32 failed the $round time"
    done
    expect_listing "$class_key" "$class_key
$class_key|(Default)|REG_SZ|CoNolkRilmCom Class
$class_key\\InprocServer32
$class_key\\InprocServer32|(Default)|REG_SZ|$path
$class_key\\ProgID
$class_key\\ProgID|(Default)|REG_SZ|NolkRilmCOM.CoNolkRilmCom.1
$class_key\\TypeLib
$class_key\\TypeLib|(Default)|REG_SZ|$libid
$class_key\\VersionIndependentProgID
$class_key\\VersionIndependentProgID|(Default)|REG_SZ|NolkRilmCOM.CoNolkRilmCom"
    expect_listing "$progid_key" "$progid_key
$progid_key|(Default)|REG_SZ|CoNolkRilmCom Class
$progid_key\\CLSID
$progid_key\\CLSID|(Default)|REG_SZ|$clsid
$progid_key\\CurVer
$progid_key\\CurVer|(Default)|REG_SZ|NolkRilmCOM.CoNolkRilmCom.1"
    expect_listing "$progid_key.1" "$progid_key.1
$progid_key.1|(Default)|REG_SZ|CoNolkRilmCom Class
$progid_key.1\\CLSID
$progid_key.1\\CLSID|(Default)|REG_SZ|$clsid"
    # The library's one flag is that of a library held in a file (LIBFLAG_FHASDISKIMAGE, 8).
    expect_listing "$library_key" "$library_key\\1.0
$library_key\\1.0|(Default)|REG_SZ|NolkRilmCOM 1.0 Type Library
$library_key\\1.0\\0
$library_key\\1.0\\0\\win32
$library_key\\1.0\\0\\win32|(Default)|REG_SZ|$path
$library_key\\1.0\\FLAGS
$library_key\\1.0\\FLAGS|(Default)|REG_SZ|8
$library_key\\1.0\\HELPDIR
$library_key\\1.0\\HELPDIR|(Default)|REG_SZ|${path%\\*}"
    # The interface is neither dual nor for automation: nothing registers a proxy for it.
    expect_no_key "HKEY_CLASSES_ROOT\\Interface\\$iid"
    ;;
unregister)
    run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "regsvr32 /u failed"
    for key in "$class_key" "$progid_key" "$progid_key.1" "$library_key"; do
        expect_no_key "$key"
    done
    run_wine reg query 'HKEY_CLASSES_ROOT\CLSID' >/dev/null 2>&1 || fail "the CLSID key is gone"
    output="$(run_wine "$host" unregistered | tr -d '\r')" || fail "$output"
    echo "$output"
    ;;
examples)
    # The mapping table goes to a folder of the prefix that does not exist yet; it is stored a second
    # time, over the first, and loaded after that.
    table='C:\nolkrilm-example\Kopplingstabell.xml'
    rm -rf "$WINEPREFIX/drive_c/nolkrilm-example"
    files=()
    for example in "$source_dir"/examples/*.xml; do
        name="$(basename "$example")"
        sed -e "s|/tmp/nolkrilm-example/Kopplingstabell.xml|${table//\\/\\\\}|" "$example" >"$scratch/$name"
        [[ "$name" == LaddaKopplingstabell.xml ]] || files+=("$scratch/$name")
    done
    files+=("$scratch/SparaKopplingstabell.xml" "$scratch/LaddaKopplingstabell.xml")
    output="$(run_commands "${files[@]}")" || fail "$output"
    echo "$output"
    [[ "$(grep -c ': OK$' <<<"$output")" == "${#files[@]}" ]] || fail "not every command answered OK"
    stored="$WINEPREFIX/drive_c/nolkrilm-example/Kopplingstabell.xml"
    grep -q '<BaseName>Momsfordran</BaseName>' "$stored" || fail "the mapping table was not stored"
    left="$(ls -A "$(dirname "$stored")")"
    [[ "$left" == Kopplingstabell.xml ]] || fail "the saves left more than the table: $left"
    grep -q '<BaseName>Momsfordran</BaseName>' "$scratch/LaddaKopplingstabell.xml.reply" ||
        fail "the loaded mapping table is not the stored one"
    # A folder that the path climbs back out of is never made: only made\ is created.
    dotted='C:\nolkrilm-example\made\gone\..\Kopplingstabell.xml'
    sed -e "s|/tmp/nolkrilm-example/Kopplingstabell.xml|${dotted//\\/\\\\}|" \
        "$source_dir/examples/SparaKopplingstabell.xml" >"$scratch/dotted.xml"
    output="$(run_commands "$scratch/dotted.xml")" || fail "$output"
    grep -q ': OK$' <<<"$output" || fail "the save through gone\\.. failed: $output"
    made="$(dirname "$stored")/made"
    [[ -f "$made/Kopplingstabell.xml" && ! -e "$made/gone" ]] || fail "the save through gone\\.. made: $(ls -A "$made")"
    ;;
tool)
    tool="$build/bin/nolkrilm.exe"
    status=0
    reply="$(run_wine "$tool" "$(windows_path "$source_dir/examples/HamtaVersion.xml")" |
        iconv -f WINDOWS-1252 -t UTF-8)" || status=$?
    echo "$reply"
    [[ $status == 0 ]] || fail "nolkrilm exits with $status for HämtaVersion"
    grep -q '<Revision>1.3.50.0</Revision>' <<<"$reply" || fail "no version document in the reply"
    # Unchanged bytes: the reply's own line ends, no carriage returns added.
    ! grep -q $'\r' <<<"$reply" || fail "the reply's line ends were translated"
    status=0
    run_wine "$tool" - </dev/null >/dev/null || status=$?
    [[ $status == 1 ]] || fail "nolkrilm exits with $status for an empty command, not 1"
    status=0
    run_wine "$tool" --module 'C:\nowhere\NolkRilmCOM.DLL' - </dev/null >/dev/null 2>"$scratch/error" ||
        status=$?
    [[ $status == 2 ]] || fail "nolkrilm exits with $status for a missing module, not 2"
    grep -q '^nolkrilm: cannot load the COM module' "$scratch/error" || fail "no message for a missing module"
    ;;
utf16)
    output="$(run_wine "$host" utf16 | tr -d '\r')" || fail "$output"
    echo "$output"
    ;;
typelib)
    output="$(run_wine "$host" typelib | tr -d '\r')" || fail "$output"
    echo "$output"
    # Kinds: 5 coclass, 3 interface; 1 a pure virtual function, 4 the standard call. Flags: 2 creatable,
    # 1 the default interface, none for the interface (not dual, not for automation, not hidden);
    # parameters 1 in, 0xA out and return value.
    expected="library NOLKRILMCOMLib \"NolkRilmCOM 1.0 Type Library\" $libid 1.0: system 1, locale 0, flags 0x8, help file (none)
type CoNolkRilmCom \"CoNolkRilmCom Class\" $clsid: kind 5, flags 0x2, 0 functions, vtable 0 bytes
  implements INolkRilm \"INolkRilm Interface\", flags 0x1
type INolkRilm \"INolkRilm Interface\" $iid: kind 3, flags 0x0, 1 functions, vtable 16 bytes
  derives from IUnknown \"(none)\", flags 0x0
  function Command \"method Command\": kind 1, call 4, vtable offset 12, returns HRESULT
    parameter Command: BSTR, flags 0x1
    parameter pResult: pointer to BSTR, flags 0xA"
    [[ "$output" == "$expected" ]] || fail "the type library differs:
$(diff <(echo "$expected") <(echo "$output"))"
    ;;
unload)
    output="$(run_wine "$host" unload | tr -d '\r')" || fail "$output"
    echo "$output"
    ;;
save)
    folder="$WINEPREFIX/drive_c/nolkrilm-save"
    rm -rf "$folder"
    long="$(printf 'f%.0s' $(seq 1 200))"
    mkdir -p "$folder/$long"
    windows_folder="C:\\nolkrilm-save\\$long\\"
    long_name="$(printf 't%.0s' $(seq 1 $((259 - ${#windows_folder} - 4)))).xml"
    echo old >"$folder/table.xml"
    ln "$folder/table.xml" "$folder/second.xml"
    echo mine >"$folder/table.xml.0.tmp"
    echo old >"$folder/$long/$long_name"
    for table in 'C:\nolkrilm-save\table.xml' "$windows_folder$long_name"; do
        sed -e "s|/tmp/nolkrilm-example/Kopplingstabell.xml|${table//\\/\\\\}|" \
            "$source_dir/examples/SparaKopplingstabell.xml" >"$scratch/save.xml"
        reply="$(run_wine "$host" engine "$scratch/save.xml" | iconv -f WINDOWS-1252 -t UTF-8)"
        grep -q '<parameter name="Status">OK</parameter>' <<<"$reply" ||
            fail "the save of $table (${#table} characters) failed: $reply"
    done
    for stored in "$folder/table.xml" "$folder/second.xml" "$folder/$long/$long_name"; do
        grep -q '<BaseName>Momsfordran</BaseName>' "$stored" || fail "$stored does not hold the new table"
    done
    [[ "$(stat -c %h "$folder/table.xml")" == 2 ]] || fail "the table lost its second name"
    [[ "$(cat "$folder/table.xml.0.tmp")" == mine ]] || fail "the user's table.xml.0.tmp was changed"
    left="$(ls -A "$folder" | tr '\n' ' ')"
    [[ "$left" == "$long second.xml table.xml table.xml.0.tmp " ]] || fail "the saves left: $left"
    [[ "$(ls -A "$folder/$long")" == "$long_name" ]] || fail "the long save left more than its table"
    echo "saved a table with two names and a path of $((${#windows_folder} + ${#long_name})) characters"
    ;;
engine)
    reply="$(run_version)"
    echo "$reply"
    grep -q '<parameter name="Namn">HämtaVersion</parameter>' <<<"$reply" || fail "no reply to HämtaVersion"
    grep -q '<parameter name="Status">OK</parameter>' <<<"$reply" || fail "the version command failed"
    grep -q '<Revision>1.3.50.0</Revision>' <<<"$reply" || fail "the version document lacks the revision"
    ;;
limits)
    # One command through the engine; the reply's Status (with Felnr when it failed) on standard output.
    outcome() {
        local reply
        reply="$(run_wine "$host" engine "$(windows_path "$1")")"
        sed -n -e 's|.*<parameter name="Status">\([A-Za-z]*\)</parameter>.*|\1|p' \
            -e 's|.*<parameter name="Felnr">\([0-9]*\)</parameter>.*|\1|p' <<<"$reply" | tr '\n' ' '
    }
    write_command() { # NAME KOMMANDO-PARAMETERS DATA-FIELD, in ${encoding:-ISO-8859-1}
        printf '<?xml version="1.0" encoding="%s"?>\n<document version="1"><field type="Kommando">' "${encoding:-ISO-8859-1}"
        printf '<parameter name="Namn">%s</parameter>%s</field>%s</document>\n' "$1" "$2" "$3"
    }
    for id in 2147483647 -2147483648 2147483648 -2147483649 4294970307 abc; do
        accounts="<Accounting><Accounts chartOfAccountsType=\"BAS96\"><Account><Id>$id</Id></Account></Accounts></Accounting>"
        write_command KopplaKonton "" "<field type=\"Data\"><parameter name=\"Konton\"><![CDATA[$accounts]]></parameter></field>" \
            >"$scratch/command.xml"
        result="$(outcome "$scratch/command.xml")"
        echo "Id $id: $result"
        case "$id" in
        2147483647 | -2147483648) [[ "$result" == "OK " ]] || fail "Id $id gives $result" ;;
        *) [[ "$result" == "Fel 4 " ]] || fail "Id $id gives $result, not code 4" ;;
        esac
    done

    table="$WINEPREFIX/drive_c/nolkrilm-limits.xml"
    printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<!-- ]]> -->\n<Accounting><Accounts><Account><Id>1</Id><Name><![CDATA[Kassa & Bank]]></Name></Account></Accounts></Accounting>\n' >"$table"
    write_command LaddaKopplingstabell '<parameter name="Filnamn">C:\nolkrilm-limits.xml</parameter>' "" >"$scratch/command.xml"
    reply="$(run_wine "$host" engine "$(windows_path "$scratch/command.xml")")"
    grep -qF '<!-- ]]]]><![CDATA[> -->' <<<"$reply" && grep -qF 'Kassa & Bank]]]]><![CDATA[></Name>' <<<"$reply" ||
        fail "the table's \"]]>\" is not split between sections: $reply"

    for encoding in ISO-8859-1 windows-1252; do
        data="<field type=\"Data\"><parameter name=\"Kopplingstabell\"><![CDATA[<?xml version=\"1.0\" encoding=\"windows-1252\"?><Accounting><Accounts><Account><Id>1</Id><Name>"$'\x80\x93\x94'"</Name></Account></Accounts></Accounting>]]></parameter></field>"
        write_command SparaKopplingstabell '<parameter name="Filnamn">C:\nolkrilm-limits.xml</parameter>' "$data" \
            >"$scratch/command.xml"
        [[ "$(outcome "$scratch/command.xml")" == "OK " ]] || fail "the save declared $encoding failed"
        expected='???'
        [[ $encoding == windows-1252 ]] && expected=$'\x80\x93\x94'
        LC_ALL=C grep -qF "<Name>$expected</Name>" "$table" || fail "declared $encoding, the table holds $(cat "$table")"
        echo "declared $encoding: stored as expected"
    done
    rm -f "$table"
    ;;
log)
    appdata="$(run_wine cmd /c 'echo %APPDATA%' | tr -d '\r')"
    folder="$(unix_path "$appdata\\Nolk\\")"
    [[ "$folder" == "$WINEPREFIX"/* ]] || fail "the log folder $folder is outside the prefix"
    rm -rf "$folder"
    run_wine reg add "$settings" /v LogLevel /t REG_DWORD /d 2 /f >/dev/null
    run_wine reg query "$settings" /v LogLevel | tr -d '\r' | grep -q 'LogLevel *REG_DWORD *0x2' ||
        fail "reg query does not show the level just set"
    cp "$here/../fixtures/windows/HamtaVersion.xml" "$scratch/"
    run_commands "$scratch/HamtaVersion.xml" >/dev/null || fail "HämtaVersion failed through Command"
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
