#!/usr/bin/env bash
# What lm75 does, run with the unit's options (on the fake ppdev device, its log and server in
# a scratch place), against what the unit lets it do; each would fail only in the service,
# where nothing else shows it:
#   - every system call within the unit's SystemCallFilter= (a call left out fails with EPERM);
#   - no file of /proc but the process's own (ProcSubset=pid hides the rest);
#   - nothing opened for writing but the log and private temporary files (ProtectSystem=strict:
#     the rest is read-only).
#
#   syscall_check.sh <build tree> <unit file>
# Options of the unit that this lm75 does not know yet are left out, and said so.
set -euo pipefail
build=$1
unit=$2
lm75=$build/lm75
work=$(mktemp -d "${TMPDIR:-/tmp}/lm75-syscalls.XXXXXX")
tracer=
lm75_pid=
cleanup() {
  # lm75 first: a tracer that goes leaves its tracee running.
  if [ -n "$lm75_pid" ]; then kill -KILL "$lm75_pid" 2>/dev/null || true; fi
  if [ -n "$tracer" ]; then kill -KILL "$tracer" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Every system call of a set, its groups (@...) expanded; a call's own name stands for itself.
expand() {
  if [ "${1:0:1}" != "@" ]; then
    echo "$1"
    return
  fi
  systemd-analyze syscall-filter "$1" | sed -nE 's/^ +([@a-z_0-9-]+)$/\1/p' |
    while read -r call; do
      case $call in
        @*) expand "$call" ;;
        *) echo "$call" ;;
      esac
    done
}
: >"$work/allowed"
: >"$work/denied"
while read -r sets; do
  for set in ${sets#\~}; do
    if [ "${sets:0:1}" = "~" ]; then expand "$set" >>"$work/denied"; else expand "$set" >>"$work/allowed"; fi
  done
done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
[ -s "$work/allowed" ] || { echo "the unit has no SystemCallFilter= allow list"; exit 1; }

# The unit's options, with the log and the server moved to places of this test's own.
options=$(sed -n 's/^Environment="LM75_OPTIONS=\(.*\)"$/\1/p' "$unit")
[ -n "$options" ] || { echo "the unit sets no LM75_OPTIONS"; exit 1; }
known=$("$lm75" --help)
args=()
read -r -a words <<<"$options"
for ((i = 0; i < ${#words[@]}; i++)); do
  word=${words[i]}
  value=
  if [ $((i + 1)) -lt ${#words[@]} ] && [ "${words[i + 1]:0:2}" != "--" ]; then
    value=${words[i + 1]}
    i=$((i + 1))
  fi
  if ! grep -qE -- "(^|[^-a-z])$word([^-a-z]|$)" <<<"$known"; then
    echo "this lm75 does not know $word yet: run without it"
    continue
  fi
  case $word in
    --log) value=$work/readings.csv ;;
    --serve) value=127.0.0.1:0 ;;
  esac
  args+=("$word")
  [ -n "$value" ] && args+=("$value")
done

touch "$work/parport0"
FAKE_PPDEV_PATH=$work/parport0 LD_PRELOAD=$build/libfake_ppdev.so \
  strace -f -qq -o "$work/trace" "$lm75" --parport "$work/parport0" --headless "${args[@]}" \
  </dev/null >"$work/out" 2>&1 &
tracer=$!
for _ in $(seq 50); do
  lm75_pid=$(pgrep -P "$tracer" || true)
  [ -n "$lm75_pid" ] && break
  sleep 0.1
done
[ -n "$lm75_pid" ] || { echo "strace started no lm75:"; cat "$work/out"; exit 1; }
sleep 1.5
kill -TERM "$lm75_pid"
status=0
wait "$tracer" || status=$?
tracer=
lm75_pid=
if [ "$status" -ne 0 ]; then
  echo "lm75 ${args[*]} under strace ended with exit status $status:"
  cat "$work/out"
  exit 1
fi

sed -nE 's/^[0-9]+ +([a-z_0-9]+)\(.*/\1/p' "$work/trace" | sort -u >"$work/made"
sort -u -o "$work/allowed" "$work/allowed"
sort -u -o "$work/denied" "$work/denied"
outside=$(comm -23 "$work/made" "$work/allowed" | tr '\n' ' ')
denied=$(comm -12 "$work/made" "$work/denied" | tr '\n' ' ')
echo "lm75 made $(wc -l <"$work/made") kinds of system call"
failed=0
# Successful opens, as: path flags
grep -E '^[0-9]+ +openat\(' "$work/trace" | grep -v '= -1 ' |
  sed -nE 's/^[0-9]+ +openat\([^"]*"([^"]*)", ([A-Z_|]+).*/\1 \2/p' >"$work/opened"
proc=$(awk '$1 ~ /^\/proc\// && $1 !~ /^\/proc\/(self|thread-self|[0-9]+)(\/|$)/ { print $1 }' \
  "$work/opened" | sort -u | tr '\n' ' ')
if [ -n "$proc" ]; then
  echo "reads what ProcSubset=pid hides: $proc"
  failed=1
fi
written=$(awk -v work="$work/" '$2 ~ /O_WRONLY|O_RDWR/ && index($1, work) != 1 &&
  $1 !~ /^\/dev\/(null|parport[0-9]+)$/ && $1 !~ /^\/(var\/)?tmp\// { print $1 }' "$work/opened" | sort -u | tr '\n' ' ')
if [ -n "$written" ]; then
  echo "opens for writing what ProtectSystem=strict keeps read-only: $written"
  failed=1
fi
if [ -n "$outside" ]; then
  echo "outside the unit's allow list: $outside"
  failed=1
fi
if [ -n "$denied" ]; then
  echo "denied by the unit: $denied"
  failed=1
fi
exit $failed
