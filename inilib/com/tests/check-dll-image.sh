#!/usr/bin/env bash
# Checks the file image of Lexiform.dll: its format (pei-i386: PE32 for i386; pei-x86-64: PE32+
# for x86-64), the four entry points exported by name with ordinals 1 to 4, and imports from
# Windows' own DLLs only (no mingw runtime DLL to ship along).
# Usage: check-dll-image.sh OBJDUMP FORMAT DLL
set -euo pipefail
objdump=$1
format=$2
dll=$3
headers=$("$objdump" -p "$dll")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "$format" in
pei-i386) magic=010b kind=PE32 architecture=i386 ;;
pei-x86-64) magic=020b kind=PE32+ architecture=i386:x86-64 ;;
*) fail "unknown format $format" ;;
esac
file_header=$("$objdump" -f "$dll")
grep -q "file format $format\$" <<<"$file_header" || fail "the file format is not $format:"$'\n'"$file_header"
grep -q "^architecture: $architecture," <<<"$file_header" || fail "the architecture is not $architecture"
grep -qxF "Magic			$magic	($kind)" <<<"$headers" || fail "the image is not $kind"
grep -qx '	DLL' <<<"$headers" || fail "the image is not a DLL"
echo "ok   a $kind DLL for $architecture"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p')
expected_exports=$'0 DllCanUnloadNow\n1 DllGetClassObject\n2 DllRegisterServer\n3 DllUnregisterServer'
[ "$exports" = "$expected_exports" ] || fail "exports are:"$'\n'"$exports"
grep -q '^Ordinal Base[[:space:]]*1$' <<<"$headers" || fail "the ordinals do not start at 1"
echo "ok   exports DllCanUnloadNow, DllGetClassObject, DllRegisterServer, DllUnregisterServer as ordinals 1-4"

system_dlls='^(ADVAPI32|KERNEL32|msvcrt|ole32|OLEAUT32|USER32)\.dll$'
while read -r imported; do
    [[ "$imported" =~ $system_dlls ]] || fail "imports $imported, which Windows does not have"
    echo "ok   imports $imported"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
