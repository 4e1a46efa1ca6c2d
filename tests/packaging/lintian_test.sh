#!/bin/sh
# Fails when lintian finds any error or warning in the packages of PACKAGE_DIR (tags that a package
# overrides, with its reason, in usr/share/lintian/overrides/<package> do not count).
# Usage: lintian_test.sh PACKAGE_DIR
set -eu
lintian --fail-on error,warning "$1"/*.deb
