#!/usr/bin/env bash
# The unit as `cmake --install` puts it into a prefix: systemd-analyze verify finds nothing to
# say of it (the command it starts is the installed one, its manual page is found), and its
# exposure, as systemd-analyze security rates it offline, is no higher than it is now, so a
# unit that loses a protection fails here.
#
#   unit_check.sh <build tree> <highest exposure, e.g. 1.3>
# Needs no running systemd: it works as root in a container.
set -euo pipefail
build=$1
highest=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lm75-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/usr/local
cmake --install "$build" --prefix "$prefix" >/dev/null
unit=$prefix/lib/systemd/system/lm75.service

failed=0
# Every warning counts: an unknown or misplaced setting is only a warning to systemd, which
# then runs the unit without it.
if ! said=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) || [ -n "$said" ]; then
  echo "systemd-analyze verify $unit:"
  echo "$said"
  failed=1
fi

exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
if [ "$exec_start" != "$prefix/bin/lm75" ]; then
  echo "ExecStart runs '$exec_start', not the installed $prefix/bin/lm75"
  failed=1
fi

report=$(systemd-analyze security --offline=yes "$unit" 2>&1) || true
score=$(sed -n 's/.*Overall exposure level for lm75.service: \([0-9.]*\) .*/\1/p' <<<"$report")
if [ -z "$score" ]; then
  echo "systemd-analyze security gave no exposure level:"
  echo "$report"
  exit 1
fi
echo "exposure level of lm75.service: $score (at most $highest)"
if awk -v s="$score" -v h="$highest" 'BEGIN { exit !(s > h) }'; then
  echo "the unit is more exposed than $highest; what it lets through:"
  grep '✗' <<<"$report"
  failed=1
fi
exit $failed
