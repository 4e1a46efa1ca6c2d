#!/bin/sh
# Checks what the packages in PACKAGE_DIR install (unpacked into ROOT): that they are exactly the
# packages named, each package's version, dependencies and files, the programs and icons where the desktop entries say, the library where
# lexiform.pc says, the library's symbols file against its exports, and gzip files made without
# name and time stamp. Every failed check is reported; the exit status tells whether any failed.
# Usage: contents_test.sh PACKAGE_DIR ROOT SCRATCH_DIR PACKAGE_NAME...
set -u
packages=$(realpath "$1") root=$(realpath "$2") scratch=$(realpath -m "$3")
shift 3
multiarch=$(dpkg-architecture --query DEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
rm -rf "$scratch"
mkdir -p "$scratch"

# The package file and file list of each package, by name.
for package in "$packages"/*.deb; do
    name=$(dpkg-deb --field "$package" Package)
    echo "$package" >"$scratch/$name.deb-path"
    dpkg-deb --contents "$package" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
        sort >"$scratch/$name.files"
done
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
built=$(cd "$scratch" && ls -- *.files | sed 's/\.files$//' | tr '\n' ' ')
[ "$built" = "$expected" ] || fail "packages built: $built; expected: $expected"
# Rows of the tables below for packages that this build does not make are skipped.
built() { test -f "$scratch/$1.files"; }
field() { dpkg-deb --field "$(cat "$scratch/$1.deb-path")" "$2"; }

# A dependency +P needs an entry P or "P (...)" in Depends; -P allows no entry beginning with P.
# package          version  dependency
while read -r name version dependency; do
    built "$name" || continue
    [ "$(field "$name" Version)" = "$version" ] ||
        fail "$name: version $(field "$name" Version), expected $version"
    depends=$(field "$name" Depends | tr ',' '\n' | sed 's/^ *//')
    wanted=${dependency#?}
    case $dependency in
    +*) echo "$depends" | grep -qxF -e "$wanted" || echo "$depends" | grep -qF -e "$wanted (" ||
        fail "$name: does not depend on $wanted" ;;
    -*) ! echo "$depends" | grep -q "^$wanted" || fail "$name: depends on $wanted" ;;
    esac
done <<TABLE
varnel-convertor  1.05   +odbc-mariadb
varnel-convertor  1.05   +odbcinst
varnel-convert    1.05   +odbc-mariadb
varnel-convert    1.05   +unixodbc
varnel-convert    1.05   -libqt6widgets
glyphwright       1.00   +libqt6widgets6
liblexiform1      1.0.0  +libc6
liblexiform-dev   1.0.0  +liblexiform1 (= 1.0.0)
TABLE

# package          path it holds
while read -r name path; do
    built "$name" || continue
    grep -qxF "$path" "$scratch/$name.files" || fail "$name: does not hold $path"
done <<TABLE
varnel-convertor  usr/bin/VarnelConvertor
varnel-convertor  usr/share/man/man1/VarnelConvertor.1.gz
varnel-convert    usr/bin/varnel-convert
varnel-convert    usr/share/man/man1/varnel-convert.1.gz
varnel-convert    usr/share/varnel-convert/schema.sql
varnel-convert    usr/share/bash-completion/completions/varnel-convert
glyphwright       usr/bin/Glyphwright
glyphwright       usr/share/man/man1/Glyphwright.1.gz
liblexiform1      $libdir/liblexiform.so.1
liblexiform1      $libdir/liblexiform.so.1.0.0
liblexiform-dev   $libdir/liblexiform.so
liblexiform-dev   $libdir/liblexiform_core.a
liblexiform-dev   $libdir/pkgconfig/lexiform.pc
liblexiform-dev   $libdir/pkgconfig/lexiform-core.pc
liblexiform-dev   usr/include/lexiform.h
liblexiform-dev   usr/include/lexiform.hpp
TABLE

for files in "$scratch"/*.files; do
    name=$(basename "$files" .files)
    for doc in copyright changelog.gz; do
        grep -qxF "usr/share/doc/$name/$doc" "$files" || fail "$name: no usr/share/doc/$name/$doc"
    done
done
shared=$(cat "$scratch"/*.files | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

# Exec names the program (looked up in PATH, /usr/bin) or its path; Icon names a themed icon.
entries=$(find "$root/usr/share/applications" -name '*.desktop' 2>/dev/null)
[ "$(echo "$entries" | grep -c .)" -ge 2 ] || fail "fewer than two desktop entries: $entries"
for entry in $entries; do
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    case $program in
    /*) program_path=$root$program ;;
    *) program_path=$root/usr/bin/$program ;;
    esac
    [ -f "$program_path" ] && [ -x "$program_path" ] ||
        fail "$entry: Exec=$program is not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 ||
        fail "$entry: Icon=$icon is not an installed icon"
done

# lexiform.pc and lexiform-core.pc: installed under /usr, their libdir and includedir are the
# folders that hold the libraries and the headers (read with the unpacked packages as sysroot).
for pc_name in lexiform lexiform-core; do
    pc=$root/$libdir/pkgconfig/$pc_name.pc
    if [ ! -f "$pc" ]; then
        fail "no $libdir/pkgconfig/$pc_name.pc"
        continue
    fi
    pc_variable() { PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable="$1" "$pc_name"; }
    [ "$(pc_variable libdir)" = "/$libdir" ] || fail "$pc_name.pc: libdir $(pc_variable libdir)"
    export PKG_CONFIG_SYSROOT_DIR=$root
    [ "$(pc_variable libdir)" = "$root/$libdir" ] || fail "$pc_name.pc: libdir $(pc_variable libdir)"
    [ "$(pc_variable includedir)" = "$root/usr/include" ] ||
        fail "$pc_name.pc: includedir $(pc_variable includedir)"
    unset PKG_CONFIG_SYSROOT_DIR
done
pc_libdir=$root/$libdir
soname=$(objdump -p "$pc_libdir/liblexiform.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = liblexiform.so.1 ] && [ -f "$pc_libdir/$soname" ] ||
    fail "lexiform.pc: libdir has no liblexiform.so leading to liblexiform.so.1 ($soname)"

# The symbols file lists exactly the library's exports.
mkdir "$scratch/control"
dpkg-deb --control "$(cat "$scratch/liblexiform1.deb-path")" "$scratch/control"
(cd "$scratch" && dpkg-gensymbols -v1.0.0 -pliblexiform1 -e"$root/$libdir/liblexiform.so.1" \
    -I"$scratch/control/symbols" -O"$scratch/symbols" -c4) ||
    fail "liblexiform1: the symbols file does not match the library's exports"

# gzip -n: no file name (flag bit 3) and a zero time stamp, so that builds give the same bytes.
for gz in $(find "$root" -name '*.gz'); do
    header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
    case $header in
    1f8b080[0-7]00000000) ;;
    *) fail "$gz: gzip header $header names a file or a time" ;;
    esac
done

[ "$failures" -eq 0 ]
