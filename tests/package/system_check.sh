#!/usr/bin/env bash
# The Debian package and its service under a real systemd: a clean Debian root (debootstrap
# of this machine's release from its apt mirror, made once and kept in the build tree) booted
# by systemd-nspawn with a throw-away overlay, so every run starts from the same root. In it:
#  - apt-get installs the package built from this tree, with the dependencies it names, and
#    the service is enabled and started, with a drop-in that puts the tests' fake ppdev device
#    (libfake_ppdev.so, preloaded) where /dev/parport0 would be, and the HTTP server on a port
#    of the kernel's choosing (the container shares the host's network), found from the
#    process's own listening socket;
#  - `systemctl start` returns once the port is claimed and /metrics answers; the process is a
#    dynamic user in lp; only its log directory is writable; the CSV grows; the journal has
#    the run's messages; `systemctl stop` ends it cleanly, supply off and port released;
#    kill -9 is restarted after RestartSec (shortened by a drop-in); a usage error in /etc/default/lm75 is not
#    restarted, and is said in the journal; logrotate rotates the log with no reading lost;
#  - a build with a higher Debian revision upgrades it, /etc/default/lm75 kept as the admin
#    changed it; removal stops it; purge leaves no file of it behind.
# Prints the time from `systemctl start` to its return (the readiness notice) and from
# `systemctl stop` to its return.
#
#   system_check.sh <build tree> <cache directory for the root>
# Exit status 77 (skipped) where no container can run: not root, or no systemd-nspawn.
set -euo pipefail
build=$(cd "$1" && pwd)
cache=$2
if [ "$(id -u)" -ne 0 ] || ! command -v systemd-nspawn >/dev/null; then
  echo "SKIPPED: booting a container needs root and systemd-nspawn (systemd-container)"
  exit 77
fi

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
# until_true SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The root: minbase with systemd, made once (scripts/test starts making it while it builds).
root=$cache/root
bash "$(dirname "$0")/make_root.sh" "$cache" || exit 1

work=$(mktemp -d /var/tmp/lm75-system.XXXXXX)
nspawn=
leader=
cleanup() {
  if [ -n "$leader" ]; then nsenter -t "$leader" -a systemctl poweroff >/dev/null 2>&1 || true; fi
  if [ -n "$nspawn" ]; then
    for _ in $(seq 200); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Two builds of this tree: revision 1, and 2 to upgrade to.
for release in 1 2; do
  if ! (cd "$build" && LM75_DEB_RELEASE=$release cpack -G DEB -B "$work/deb$release" \
    >"$work/cpack$release.log" 2>&1); then
    cat "$work/cpack$release.log"
    exit 1
  fi
done
deb1=$(cd "$work/deb1" && ls lm75_*.deb)
deb2=$(cd "$work/deb2" && ls lm75_*.deb)
echo "packages: $deb1 $deb2"

systemd-nspawn -D "$root" --volatile=overlay --boot --register=no --keep-unit -q \
  --machine="lm75-check-$$" --bind="$work:/lm75-check" --bind-ro="$build:/lm75-build" \
  systemd.firstboot=off </dev/null >"$work/console.log" 2>&1 &
nspawn=$!
until_true 30 pgrep -P "$nspawn" -x systemd >/dev/null || {
  cat "$work/console.log"
  echo "FAILED: the container did not boot"
  exit 1
}
leader=$(pgrep -P "$nspawn" -x systemd)
inside() { nsenter -t "$leader" -a "$@"; }
booted() { [[ "$(inside systemctl is-system-running 2>/dev/null)" =~ ^(running|degraded)$ ]]; }
until_true 60 booted || fail "the container's systemd is $(inside systemctl is-system-running)"
echo "container booted: $(inside systemctl is-system-running)"

show() { inside systemctl show -p "$1" --value lm75.service; }
main_pid() { show MainPID; }
# The loopback port that the service's main process listens on: its sockets' inodes, found in
# the kernel's table of TCP sockets in the LISTEN state (0A) on 127.0.0.1. The server takes a
# port of the kernel's choosing, so no other process can take it between a choice and its use.
serving_port() {
  local pid inodes hex
  pid=$(main_pid)
  [ -n "$pid" ] && [ "$pid" != 0 ] || return 1
  inodes=$(inside find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  [ -n "$inodes" ] || return 1
  hex=$(inside cat "/proc/$pid/net/tcp" | awk -v inodes="$inodes" '
    BEGIN { n = split(inodes, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    NR > 1 && $4 == "0A" && ($10 in want) && $2 ~ /^0100007F:/ { print substr($2, 10); exit }')
  [ -n "$hex" ] || return 1
  echo $((16#$hex))
}
port=
# Once the service runs: the port it serves on, in $port.
find_port() { port=$(serving_port) && [ -n "$port" ]; }
metrics() { [ -n "$port" ] && curl -sf --max-time 2 "http://127.0.0.1:$port/metrics"; }
fake_log=/var/log/lm75/fake-port.log

# The fake port where the real one would be, and the server on the free port.
inside mkdir -p /etc/systemd/system/lm75.service.d
cat >"$work/fake-port.conf" <<EOF
[Service]
Environment=LD_PRELOAD=/lm75-build/libfake_ppdev.so FAKE_PPDEV_PATH=/dev/parport0 FAKE_PPDEV_LOG=$fake_log
Environment="LM75_OPTIONS=--serve 127.0.0.1:0 --log /var/log/lm75/readings.csv"
EOF
inside cp /lm75-check/fake-port.conf /etc/systemd/system/lm75.service.d/

echo "== install"
if ! inside sh -c "cd /lm75-check/deb1 && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$deb1" \
  >"$work/install.log" 2>&1; then
  tail -n 30 "$work/install.log"
  fail "apt-get install ./$deb1"
  exit 1
fi
for lib in libmicrohttpd12 libmosquitto1 libunicorn2; do
  inside dpkg-query -W -f='${Status}' "$lib" | grep -q "install ok installed" ||
    fail "the dependency $lib is not installed"
done
[ "$(inside systemctl is-enabled lm75.service)" = enabled ] || fail "lm75.service is not enabled"
until_true 10 find_port || fail "the service started on install does not listen"
until_true 10 metrics >/dev/null || fail "the service started on install does not answer"
answers() { metrics | grep -qx 'lm75_up{port="/dev/parport0",address="0x48"} 1'; }
until_true 10 answers ||
  fail "the sensor on the fake port does not answer: $(metrics)"

echo "== start and readiness"
inside systemctl stop lm75.service
# From here on one run, whose readings the rotations below must keep whole.
inside rm -f "$fake_log" /var/log/lm75/readings.csv
start=$(now_ms)
inside systemctl start lm75.service || fail "systemctl start"
started=$(now_ms)
# At once: the port is claimed and the server answers.
inside grep -q " PPCLAIM = 0" "$fake_log" || fail "start returned before the port was claimed"
find_port || fail "start returned before the server listened"
metrics >"$work/metrics-at-start" || fail "/metrics did not answer as systemctl start returned"
echo "systemctl start to ready: $((started - start)) ms (serving on 127.0.0.1:$port)"

echo "== the process"
pid=$(main_pid)
uid=$(inside awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
groups=$(inside awk '/^Groups:/ { $1 = ""; print }' "/proc/$pid/status")
lp=$(inside getent group lp | cut -d: -f3)
{ [ "$uid" -ge 61184 ] && [ "$uid" -le 65519 ]; } || fail "runs as uid $uid, not a dynamic user"
grep -qw "$lp" <<<"$groups" || fail "not in lp ($lp): groups $groups"
# As its user and groups, in its mount namespace: what it may write is its log directory and
# its private /tmp and /var/tmp (the API file systems /dev, /proc and /sys are not searched;
# sockets, such as the journal's, symbolic links, and device nodes, which DevicePolicy=closed
# keeps closed, are left out).
writable=$(inside nsenter -t "$pid" -m setpriv --reuid "$uid" --regid "$uid" --groups "$lp" \
  find / \( -path /proc -o -path /sys -o -path /dev \) -prune -o \
  ! -type l ! -type s ! -type c ! -type b -writable -print 2>/dev/null |
  grep -v -e '^/var/log/private/lm75\(/\|$\)' -e '^/tmp$' -e '^/var/tmp$' || true)
[ -z "$writable" ] || fail "writable for the service: $(head -n 20 <<<"$writable")
$(inside nsenter -t "$pid" -m findmnt -R /run)"
# As root there too: the system is mounted read-only (a root process could not write either).
for dir in / /etc /usr /var /var/lib /var/log /var/cache /srv /opt /boot; do
  if inside nsenter -t "$pid" -m touch "$dir/.lm75-write-probe" 2>/dev/null; then
    fail "$dir is writable for the service"
    inside nsenter -t "$pid" -m rm -f "$dir/.lm75-write-probe"
  fi
done
inside nsenter -t "$pid" -m touch /var/log/lm75/.lm75-write-probe ||
  fail "the log directory is not writable for the service"
inside nsenter -t "$pid" -m rm -f /var/log/lm75/.lm75-write-probe
csv_lines() { inside sh -c 'wc -l </var/log/lm75/readings.csv'; }
lines=$(csv_lines)
grows() { [ "$(csv_lines)" -gt "$((lines + 5))" ]; }
until_true 5 grows ||
  fail "the CSV does not grow ($lines lines)"
inside journalctl -u lm75.service -b --no-pager >"$work/journal"
grep -q "lm75: serving http://127.0.0.1:$port/" "$work/journal" ||
  fail "the journal lacks the run's messages: $(tail -n 5 "$work/journal")"

echo "== logrotate"
rotate() { inside logrotate -f /etc/logrotate.d/lm75 >"$work/logrotate.log" 2>&1 || {
  fail "logrotate: $(cat "$work/logrotate.log")"
  return 0
}; }
readings_in() { inside sh -c "test \$(wc -l <$1) -gt $2" 2>/dev/null; }
until_true 5 readings_in /var/log/lm75/readings.csv 5 || fail "no log to rotate"
rotate
until_true 5 readings_in /var/log/lm75/readings.csv 3 || fail "no new log after the rotation"
rotate
until_true 5 readings_in /var/log/lm75/readings.csv 3 || fail "no new log after the second"

echo "== stop"
stop=$(now_ms)
inside systemctl stop lm75.service || fail "systemctl stop"
stopped=$(now_ms)
echo "systemctl stop to exit: $((stopped - stop)) ms"
[ "$(show Result)" = success ] || fail "the run ended with $(show Result)"
[ "$(show ExecMainStatus)" = 0 ] || fail "exit status $(show ExecMainStatus)"
inside tail -n 5 "$fake_log" >"$work/fake-tail"
inside grep ' lines ' "$fake_log" | tail -n 1 | grep -q "vcc=0" ||
  fail "the supply is not off at the end: $(inside grep ' lines ' "$fake_log" | tail -n 1)"
grep -q "PPRELEASE = 0" "$work/fake-tail" || fail "the port is not released: $(cat "$work/fake-tail")"
metrics >/dev/null && fail "the server still answers after stop"
# The readings of the three files, one per cycle of 90.37 ms, across the rotations: none lost (a
# gap of two cycles) or written twice (no gap). The times are the host clock's as each transfer
# ended, which a busy machine's scheduling moves by a few ms either way.
inside sh -c 'cd /var/log/lm75 && ls' | sort | tr '\n' ' ' >"$work/logs"
[ "$(cat "$work/logs")" = "fake-port.log readings.csv readings.csv.1 readings.csv.2.gz " ] ||
  fail "the log directory holds: $(cat "$work/logs")"
inside sh -c 'cd /var/log/lm75 && zcat readings.csv.2.gz && cat readings.csv.1 readings.csv' |
  grep -v '^time,' | awk -F, '
  {
    t = $1; sub(/^[^T]*T/, "", t)
    ms = int(((substr(t, 1, 2) * 60 + substr(t, 4, 2)) * 60 + substr(t, 7, 6)) * 1000 + 0.5)
    if (n > 0) {
      step = ms - last
      if (step < 0) step += 86400000
      if (step < 45 || step > 135) { print "readings " step " ms apart: " previous " / " $0; bad = 1 }
    }
    last = ms; previous = $0; n++
  }
  END { if (n < 11) { print "only " n " readings"; bad = 1 }; exit bad }' ||
  fail "readings lost or doubled across the rotations"

echo "== kill -9"
# The unit waits 30 s before a restart; here a drop-in shortens the wait to 3 s, which tests
# the same rule in a tenth of the time.
[ "$(show RestartUSec)" = 30s ] || fail "the unit's RestartSec is $(show RestartUSec), not 30 s"
printf '[Service]\nRestartSec=3s\n' >"$work/restart.conf"
inside cp /lm75-check/restart.conf /etc/systemd/system/lm75.service.d/
inside systemctl daemon-reload
inside systemctl start lm75.service
first=$(main_pid)
restarts=$(show NRestarts)
killed=$(now_ms)
inside sh -c "kill -KILL $first"
restarted() { [ "$(main_pid)" != 0 ] && [ "$(main_pid)" != "$first" ] &&
  [ "$(inside systemctl is-active lm75.service)" = active ]; }
if until_true 20 restarted; then
  back=$(now_ms)
  echo "restarted $((back - killed)) ms after kill -9 (RestartSec 3 s)"
  [ $((back - killed)) -ge 3000 ] || fail "restarted before RestartSec (3 s)"
  [ "$(show NRestarts)" = $((restarts + 1)) ] || fail "NRestarts $(show NRestarts)"
else
  fail "not restarted within 20 s of kill -9: $(inside systemctl is-active lm75.service)"
fi
inside rm /etc/systemd/system/lm75.service.d/restart.conf
inside systemctl daemon-reload

echo "== a usage error"
inside sh -c 'cp /etc/default/lm75 /lm75-check/default.orig &&
  echo "LM75_OPTIONS=\"--no-such-option\"" >>/etc/default/lm75'
inside systemctl restart lm75.service 2>/dev/null && fail "a start with a usage error succeeded"
until_true 5 test "$(inside systemctl is-active lm75.service)" = failed ||
  fail "after a usage error the unit is $(inside systemctl is-active lm75.service), not failed"
[ "$(show ExecMainStatus)" = 2 ] || fail "a usage error exits $(show ExecMainStatus), not 2"
inside journalctl -u lm75.service -b --no-pager | grep -q -- "--no-such-option" ||
  fail "the journal does not say what the usage error was"

echo "== upgrade"
# The admin's own options: kept across the upgrade, and what the new build runs with.
inside sh -c "cp /lm75-check/default.orig /etc/default/lm75 &&
  echo 'LM75_OPTIONS=\"--serve 127.0.0.1:0 --log /var/log/lm75/readings.csv\"' >>/etc/default/lm75"
inside cp /etc/default/lm75 /lm75-check/default.admin
inside systemctl reset-failed lm75.service
inside systemctl start lm75.service
before=$(main_pid)
if ! inside sh -c "cd /lm75-check/deb2 && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$deb2" \
  >"$work/upgrade.log" 2>&1; then
  tail -n 30 "$work/upgrade.log"
  fail "apt-get install ./$deb2"
fi
[[ "$deb2" == lm75_"$(inside dpkg-query -W -f='${Version}' lm75)"_* ]] ||
  fail "the installed version is $(inside dpkg-query -W -f='${Version}' lm75)"
inside cmp -s /etc/default/lm75 /lm75-check/default.admin || fail "the upgrade changed /etc/default/lm75"
[ "$(main_pid)" != "$before" ] || fail "the upgrade did not restart the service"
until_true 10 find_port || fail "the upgraded service does not listen"
until_true 10 metrics >/dev/null || fail "the upgraded service does not answer on $port"

echo "== remove and purge"
inside rm -r /etc/systemd/system/lm75.service.d
inside sh -c "DEBIAN_FRONTEND=noninteractive apt-get remove -y lm75" >"$work/remove.log" 2>&1 ||
  fail "apt-get remove: $(tail -n 5 "$work/remove.log")"
[ "$(inside systemctl is-active lm75.service)" != active ] || fail "the service runs after removal"
metrics >/dev/null && fail "the server answers after removal"
inside sh -c "DEBIAN_FRONTEND=noninteractive apt-get purge -y lm75" >"$work/purge.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 5 "$work/purge.log")"
left=$(inside find / -xdev \( -path /lm75-build -o -path /lm75-check -o -path /proc -o -path /sys \) \
  -prune -o -name '*lm75*' -print)
[ -z "$left" ] || fail "purge left: $left"
inside dpkg-query -W -f='${Status}' lm75 2>/dev/null | grep -q installed &&
  fail "dpkg still knows lm75 as installed"

[ $failed -eq 0 ] && echo "the package and its service under systemd: all checks passed"
exit $failed
