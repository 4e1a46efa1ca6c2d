#!/bin/sh
# Checks that PACKAGE_DIR holds exactly the packages named, and that lintian finds no error and
# no warning in them (tags a package overrides, with its reason, in
# usr/share/lintian/overrides/<package> do not count).
# Usage: lintian_test.sh PACKAGE_DIR PACKAGE_NAME...
set -eu
packages=$1
shift
expected=$(printf '%s\n' "$@" | sort)
built=$(for package in "$packages"/*.deb; do dpkg-deb --field "$package" Package; done | sort)
if [ "$built" != "$expected" ]; then
    printf 'packages built:\n%s\nexpected:\n%s\n' "$built" "$expected" >&2
    exit 1
fi
lintian --fail-on error,warning "$packages"/*.deb
