#!/usr/bin/env bash
# Makes the zip of one bitness with the README's command and checks what it holds: the three
# programs, Lexiform.dll, schema.sql, register-odbc-driver.cmd (for that bitness's registry
# view) and the read-me (both in CR LF), in one top folder named as the zip, each program the
# file that the build made.
# Usage: check-zip.sh SOURCE_DIR win64|win32
set -euo pipefail
source_dir=$1 arch=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

zip=$("$source_dir/scripts/package-windows" "$arch" | tail -n 1)
[ -f "$zip" ] || fail "package-windows named no zip: $zip"
top=$(basename "$zip" .zip)
[[ "$top" =~ ^VarnelProject-V4-tools-[0-9.]+-$arch$ ]] || fail "the zip's name is $top.zip"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' Glyphwright.exe Lexiform.dll README.txt VarnelConvertor.exe schema.sql \
    register-odbc-driver.cmd varnel-convert.exe | sed "s|^|$top/|" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected"
echo "ok   $top.zip holds: $(tr '\n' ' ' <<<"${listing//$top\//}")"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
readme="$unpacked/$top/README.txt"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
grep -q "^regsvr32 Lexiform.dll"$'\r$' <(sed 's/^ *//' "$readme") || fail "README.txt does not say how to register the DLL"
grep -q "^Version [0-9.]*, $arch\.\$" <(tr -d '\r' <"$readme") || fail "README.txt names no version and bitness"
grep -q "^register-odbc-driver.cmd"$'\r$' <(sed 's/^ *//' "$readme") || fail "README.txt does not say how to register the ODBC driver"
echo "ok   README.txt: CR LF line ends, the registration commands, version and bitness"
# The read-me's varnel-convert.exe gives every exit status of the man page, --diff and --update.
statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /s/^\.B \([0-9]*\)$/\1/p' "$source_dir/converter/cli/varnel-convert.1")
[ -n "$statuses" ] || fail "no exit status found in the man page"
block=$(tr -d '\r' <"$readme" | sed -n '/^varnel-convert\.exe/,/^Glyphwright\.exe/p' | tr '\n' ' ')
for status in $statuses; do
    grep -qE "(status:|,) +$status " <<<"$block" || fail "README.txt does not give exit status $status"
done
for option in --diff --update; do
    grep -q -- "$option" <<<"$block" || fail "README.txt does not give $option"
done
echo "ok   README.txt: varnel-convert.exe's exit statuses ($(echo $statuses)), --diff and --update"
script="$unpacked/$top/register-odbc-driver.cmd"
[ "$(grep -c $'\r$' "$script")" = "$(wc -l <"$script")" ] || fail "register-odbc-driver.cmd has lines without CR LF"
bits=${arch#win}
grep -q "^set \"BITS=$bits\""$'\r$' "$script" || fail "register-odbc-driver.cmd is not for $bits-bit drivers"
! grep -q '@' <(grep -v '^@echo off' "$script") || fail "register-odbc-driver.cmd holds an unreplaced @NAME@"
echo "ok   register-odbc-driver.cmd: CR LF line ends, $bits-bit drivers"
for program in VarnelConvertor.exe varnel-convert.exe Glyphwright.exe; do
    # Stripped when packed: the same sections and imports as the build's file.
    [ -s "$unpacked/$top/$program" ] || fail "$program is empty"
    cmp -s <(x86_64-w64-mingw32-objdump -p "$unpacked/$top/$program" 2>/dev/null | sed -n 's/^\s*DLL Name: //p') \
        <(x86_64-w64-mingw32-objdump -p "$source_dir/build/$arch/bin/$program" 2>/dev/null | sed -n 's/^\s*DLL Name: //p') ||
        fail "$program in the zip is not the built one"
done
echo "ok   the programs are the built ones"
