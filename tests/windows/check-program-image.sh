#!/usr/bin/env bash
# Checks one Windows program's file: its format and subsystem, that it imports only DLLs that
# every Windows has (the C and C++ runtimes are linked in, so it runs copied alone into a
# folder), and, through ProgramImageCheck under 64-bit Wine, its version block, icon and manifest.
# Usage: check-program-image.sh OBJDUMP CHECKER PROGRAM FORMAT SUBSYSTEM VERSION TITLE
#   FORMAT pei-x86-64 or pei-i386; SUBSYSTEM gui or console; VERSION as "1.05"; TITLE the
#   product name. Environment: VARNEL_WINE (the 64-bit loader), WINEPREFIX.
set -euo pipefail
objdump=$1 checker=$2 program=$3 format=$4 subsystem=$5 version=$6 title=$7
name=$(basename "$program")

fail() {
    echo "FAIL: $name: $*" >&2
    exit 1
}

[ -f "$program" ] || fail "no such file: $program"
grep -q "file format $format\$" <<<"$("$objdump" -f "$program")" || fail "the file format is not $format"
headers=$("$objdump" -p "$program")
case "$subsystem" in
gui) subsystem_line='Subsystem		00000002	(Windows GUI)' ;;
console) subsystem_line='Subsystem		00000003	(Windows CUI)' ;;
esac
grep -qxF "$subsystem_line" <<<"$headers" || fail "the subsystem is not $subsystem"
echo "ok   $name: $format, $subsystem subsystem"

system_dlls='^(ADVAPI32|COMCTL32|COMDLG32|GDI32|KERNEL32|msvcrt|ODBC32|ole32|OLEAUT32|SHELL32|USER32|VERSION|WS2_32|UxTheme|api-ms-win-crt-[a-z0-9-]+)\.dll$'
# DLL names are matched without regard to case, as Windows loads them.
shopt -s nocasematch
while read -r imported; do
    [[ "$imported" =~ $system_dlls ]] || fail "imports $imported, which Windows does not have"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
shopt -u nocasematch
echo "ok   $name imports only: $(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr '\n' ' ')"

windows_program=$(printf 'Z:%s' "$(realpath "$program")" | tr / '\\')
report=$(WINEDEBUG=-all "$VARNEL_WINE" "$checker" "$windows_program" | tr -d '\r') ||
    fail "ProgramImageCheck could not read the file"
expect_line() {
    grep -qxF "$1" <<<"$report" || fail "no line \"$1\" in:"$'\n'"$report"
    echo "ok   $name: $1"
}
major=${version%%.*}
minor=$((10#${version#*.}))
expect_line "version: $major.$minor.0.0 type 1"
expect_line "FileVersion: $version"
expect_line "ProductVersion: $version"
expect_line "ProductName: $title"
expect_line "OriginalFilename: $name"
expect_line "icon: yes"
for piece in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    'level="asInvoker"' '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>'; do
    grep -qF "$piece" <<<"$report" || fail "the manifest lacks $piece"
    echo "ok   $name: the manifest holds $piece"
done
