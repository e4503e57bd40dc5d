#!/usr/bin/env bash
# Makes the clean Debian root that the service check boots: a minbase debootstrap of this
# machine's release, with systemd, from its apt mirror, kept in <cache>/root. Made once; a lock
# lets one run make it while another waits for it.
#
#   make_root.sh <cache directory>
set -euo pipefail
cache=$1
root=$cache/root
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ ! -e "$cache/root.complete" ]; then
  rm -rf "$root"
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v security | head -n 1)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' \
    /etc/apt/sources.list)
  echo "making a clean $suite root from $mirror in $root"
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,logrotate \
    "$suite" "$root" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log"
    echo "FAILED: debootstrap of $suite from $mirror"
    exit 1
  fi
  touch "$cache/root.complete"
fi
flock -u 9
