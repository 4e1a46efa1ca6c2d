#!/usr/bin/env bash
# Follows the README's recipe for C callers word for word, in a build folder of its own: configure
# with the default preset, build the lexiform target and nothing else, install the library's two
# components into a private prefix, build a C program with pkg-config alone and run it as is (no
# LD_LIBRARY_PATH), then the C and the C++ example of the same page as it shows them. A fresh
# folder, because a folder where everything is built already would hide an installed file that
# only some other target makes.
# Usage: recipe_test.sh SOURCE_DIR SCRATCH_DIR C_PROGRAM_SOURCE
set -euo pipefail
source_dir=$1 scratch=$2 program=$3
build=$scratch/build prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

cd "$source_dir"
cmake --preset default -B "$build" >"$scratch/configure.log"
cmake --build "$build" --target lexiform
cmake --install "$build" --component lexiform --prefix "$prefix"
cmake --install "$build" --component lexiform_dev --prefix "$prefix"
export PKG_CONFIG_PATH="$prefix/lib/x86_64-linux-gnu/pkgconfig"
cp "$program" "$scratch/my_program.c"
cd "$scratch"
# shellcheck disable=SC2046
cc -std=c11 my_program.c $(pkg-config --cflags --libs lexiform) \
  -Wl,-rpath,"$(pkg-config --variable=libdir lexiform)"
./a.out
# The folders the pkg-config files name are plain ones under the prefix (they go into rpaths).
[ "$(pkg-config --variable=libdir lexiform)" = "$prefix/lib/x86_64-linux-gnu" ]
[ "$(pkg-config --variable=libdir lexiform-core)" = "$prefix/lib/x86_64-linux-gnu" ]

# The page's examples: the first ```c and the first ```cpp block of docs/lexiform.md.
example() { awk -v tag="$1" '$0 == "```" tag { inside = 1; next } inside && /^```/ { exit } inside' \
  "$source_dir/docs/lexiform.md"; }
example c >page_example.c
example cpp >my_tool.cpp
[ -s page_example.c ] && [ -s my_tool.cpp ]
# shellcheck disable=SC2046
cc -std=c11 -o page_example page_example.c $(pkg-config --cflags --libs lexiform) \
  -Wl,-rpath,"$(pkg-config --variable=libdir lexiform)"
./page_example
# shellcheck disable=SC2046
c++ -std=c++20 my_tool.cpp $(pkg-config --cflags --libs lexiform-core)
./a.out
