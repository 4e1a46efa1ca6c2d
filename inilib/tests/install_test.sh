#!/bin/sh
# Builds and runs the C program against the library as its Debian packages install it (unpacked
# into ROOT), through pkg-config alone.
# Usage: install_test.sh ROOT SCRATCH_DIR C_PROGRAM_SOURCE C_COMPILER [C_FLAGS]
set -eu
root=$1 scratch=$2 source=$3 cc=$4 cflags=${5:-}
rm -rf "$scratch"
mkdir -p "$scratch"
pc=$(find "$root" -name lexiform.pc)
test -n "$pc"
export PKG_CONFIG_PATH="$(dirname "$pc")"
# The packages' files name /usr; the unpacked packages stand in for it.
export PKG_CONFIG_SYSROOT_DIR="$root"
test "$(pkg-config --modversion lexiform)" = 1.0.0
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 $cflags -o "$scratch/c_program" "$source" $(pkg-config --cflags --libs lexiform)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir lexiform)" "$scratch/c_program"
