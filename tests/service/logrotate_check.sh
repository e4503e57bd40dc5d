#!/usr/bin/env bash
# The shipped logrotate rule, run by the real logrotate (a state file of its own, the log in a
# scratch directory) twice on the CSV log of a running lm75: each rotation renames the log,
# lm75 goes on in a new file at the path, and the second compresses the first old file. Then
# every file ends on a whole line and starts with the header, and the readings of the three
# files together are the run's readings, one per cycle, none missing and none twice.
#
#   logrotate_check.sh <lm75> <logrotate rule>
set -euo pipefail
lm75=$1
rule=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lm75-logrotate.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/log/readings.csv
mkdir "$work/log"
sed "s|/var/log/lm75/readings.csv|$log|" "$rule" >"$work/rule"
grep -q "^$log {" "$work/rule" || { echo "the rule names no /var/log/lm75/readings.csv"; exit 1; }
header=time,celsius,byte1,byte2,acknowledged

# Waits up to 5 s until the path holds a log with its header and at least $1 readings.
await_readings() {
  for _ in $(seq 100); do
    if [ -f "$log" ] && [ "$(head -n 1 "$log")" = "$header" ] &&
       [ "$(wc -l <"$log")" -gt "$1" ]; then
      return 0
    fi
    sleep 0.05
  done
  echo "after 5 s, $log is not a log with $1 readings:"
  ls -l "$work/log"
  [ -f "$log" ] && head -n 3 "$log"
  return 1
}

rotate() {
  if ! said=$(logrotate -f -s "$work/state" "$work/rule" 2>&1) || [ -n "$said" ]; then
    echo "logrotate:"
    echo "$said"
    return 1
  fi
}

"$lm75" --headless --log "$log" </dev/null >"$work/out" 2>&1 &
pid=$!
await_readings 5
rotate
await_readings 3
rotate
await_readings 3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
  echo "lm75 ended with exit status $status:"
  cat "$work/out"
  exit 1
fi

cd "$work/log"
expected="readings.csv readings.csv.1 readings.csv.2.gz"
if [ "$(ls | sort | tr '\n' ' ')" != "$expected " ]; then
  echo "after two rotations the directory holds: $(ls | tr '\n' ' ') (expected $expected)"
  exit 1
fi
gzip -dc readings.csv.2.gz >oldest.csv
failed=0
for file in oldest.csv readings.csv.1 readings.csv; do
  if [ "$(head -n 1 "$file")" != "$header" ]; then
    echo "$file does not start with the header: $(head -n 1 "$file")"
    failed=1
  fi
  if [ -n "$(tail -c 1 "$file")" ]; then
    echo "$file ends in the middle of a line: $(tail -n 1 "$file")"
    failed=1
  fi
done
# One reading per cycle of 90.37 ms, across the files as within them: none lost (a gap of two
# cycles) or written twice (no gap). The times are the host clock's as each transfer ended, which
# a busy machine's scheduling moves by a few ms either way.
cat oldest.csv readings.csv.1 readings.csv | grep -v "^$header\$" | awk -F, '
  {
    if (NF != 5) { print "not a reading: " $0; bad = 1; next }
    t = $1; sub(/^[^T]*T/, "", t)
    ms = ((substr(t, 1, 2) * 60 + substr(t, 4, 2)) * 60 + substr(t, 7, 6)) * 1000
    ms = int(ms + 0.5)
    if (n > 0) {
      step = ms - last
      if (step < 0) step += 86400000
      if (step < 45 || step > 135) {
        print "readings " step " ms apart (one per cycle is about 90): " previous " / " $0
        bad = 1
      }
    }
    last = ms; previous = $0; n++
  }
  END {
    if (n < 11) { print "only " n " readings"; bad = 1 }
    exit bad
  }' || failed=1
exit $failed
