#!/usr/bin/env bash
# scripts/install into a scratch root ($DESTDIR): the service's files land where systemd and
# logrotate look for them, the unit starts the command that was installed, and a second run
# keeps the options file that its owner may have edited.
#
#   install_script_check.sh <scripts/install> <build tree>
set -euo pipefail
script=$1
build=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/lm75-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
failed=0
DESTDIR=$root PREFIX=/usr/local "$script" --build-dir "$build" >/dev/null
for file in /usr/local/bin/lm75 /usr/local/lib/systemd/system/lm75.service \
  /usr/local/lib/modules-load.d/lm75.conf /etc/logrotate.d/lm75 /etc/default/lm75; do
  if [ ! -f "$root$file" ]; then
    echo "not installed: $file"
    failed=1
  fi
done
if ! grep -q '^ExecStart=/usr/local/bin/lm75 ' "$root/usr/local/lib/systemd/system/lm75.service"; then
  echo "the unit does not start /usr/local/bin/lm75: $(grep ExecStart "$root/usr/local/lib/systemd/system/lm75.service")"
  failed=1
fi
echo 'LM75_PORT=/dev/parport1' >"$root/etc/default/lm75"
DESTDIR=$root PREFIX=/usr/local "$script" --build-dir "$build" >/dev/null
if [ "$(cat "$root/etc/default/lm75")" != "LM75_PORT=/dev/parport1" ]; then
  echo "a second install replaced the edited /etc/default/lm75"
  failed=1
fi
exit $failed
