#!/usr/bin/env bash
# Installs, upgrades, removes and purges the converter packages of PACKAGE_DIR with dpkg in a
# throwaway root under SCRATCH_DIR, their maintainer scripts running against a private
# odbcinst.ini (ODBCSYSINI), and checks the ODBC driver registration after every step.
# Usage: odbc_registration_test.sh PACKAGE_DIR SCRATCH_DIR
set -euo pipefail
packages=$(realpath "$1") scratch=$(realpath -m "$2")
driver_name="MySQL ODBC 3.51 Driver"
root=$scratch/root
admin=$root/var/lib/dpkg
log=$scratch/dpkg.log
export ODBCSYSINI=$scratch/odbc
rm -rf "$scratch"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$ODBCSYSINI"
: >"$ODBCSYSINI/odbcinst.ini"
: >"$log"

# The postinst finds the driver library with dpkg -L odbc-mariadb, which asks the throwaway
# root's database: it gets the host's record of that package. Every other dependency is
# missing there, hence --force-depends.
# The host's own architecture only: a multiarch host may hold the 32-bit driver too.
driver_package=odbc-mariadb:$(dpkg --print-architecture)
dpkg-query --status "$driver_package" >"$admin/status"
dpkg-query --listfiles "$driver_package" >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$driver_package").list"
library=$(dpkg-query --listfiles "$driver_package" | grep -m1 '/libmaodbc\.so$')

# The maintainer scripts run outside the root (script-chrootless), where odbcinst is.
in_root() {
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends --force-not-root \
    "$@" </dev/null >>"$log" 2>&1 || { cat "$log" >&2; echo "FAIL: dpkg $*" >&2; exit 1; }
}
deb() {
  local file
  for file in "$packages"/*.deb; do
    [ "$(dpkg-deb --field "$file" Package)" = "$1" ] && { echo "$file"; return; }
  done
  echo "FAIL: no package $1 in $packages" >&2
  exit 1
}
# The registration's Driver and UsageCount as odbcinst reads them, or "none".
registration() {
  odbcinst -q -d -n "$driver_name" 2>/dev/null | sed -n 's/^Driver=//p; s/^UsageCount=//p' |
    paste -sd' ' | grep . || echo none
}

host_before=$(cat /etc/odbcinst.ini 2>/dev/null || true)
failures=0
# A second install of a package is an upgrade to the same version. After `edit` the
# administrator has an entry of their own under the name, written by hand (no UsageCount).
# step     package           registration afterwards
while read -r step package expected; do
  case $step in
  install) in_root --install "$(deb "$package")" ;;
  remove | purge) in_root --"$step" "$package" ;;
  edit) printf '[%s]\nDriver=/opt/own/libodbc.so\n' "$driver_name" >"$ODBCSYSINI/odbcinst.ini" ;;
  esac
  actual=$(registration)
  [ "$actual" = "$expected" ] || {
    echo "FAIL: after $step $package: registration $actual, expected $expected" >&2
    failures=$((failures + 1))
  }
done <<TABLE
install  varnel-convertor  $library 1
install  varnel-convert    $library 2
install  varnel-convert    $library 2
remove   varnel-convertor  $library 2
install  varnel-convertor  $library 2
purge    varnel-convertor  $library 1
purge    varnel-convert    none
edit     -                 /opt/own/libodbc.so
install  varnel-convert    /opt/own/libodbc.so 2
purge    varnel-convert    /opt/own/libodbc.so 1
TABLE

[ "$(cat /etc/odbcinst.ini 2>/dev/null || true)" = "$host_before" ] || {
  echo "FAIL: the host's /etc/odbcinst.ini changed" >&2
  failures=$((failures + 1))
}
[ "$failures" -eq 0 ]
