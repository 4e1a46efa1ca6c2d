#!/bin/sh
# Builds the Debian packages of the build folder into PACKAGE_DIR and unpacks them all into ROOT,
# as installing them would lay them out.
# Usage: build_packages.sh CPACK_CONFIG PACKAGE_DIR ROOT
set -eu
config=$1 packages=$2 root=$3
rm -rf "$packages" "$root"
cpack --config "$config" -B "$packages" >"$packages.log" 2>&1 || { cat "$packages.log"; exit 1; }
for package in "$packages"/*.deb; do
    dpkg-deb --extract "$package" "$root"
done
