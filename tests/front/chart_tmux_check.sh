#!/bin/bash
# Manual check of the live chart in a real terminal emulator (tmux): builds a small program that
# shows a 40-column status screen through front::Terminal and feeds it a temperature ramp as
# readings (about 11 a second, 20 °C to 30 °C in four minutes, now and then one without
# acknowledge), drives it in a detached tmux session and checks what tmux shows; it also counts
# the bytes that go to the terminal for each update. Needs tmux and python3; not part of the
# unit tests.
#
#   tests/front/chart_tmux_check.sh [source dir]
set -u
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d /tmp/chart-tmux.XXXXXX)
session=chart-check-$$
failures=0

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 2; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 2; }

cat >"$work/demo.cpp" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "front/terminal.h"

namespace {

void put(sim::Memory& m, int row, const std::string& bytes, uint8_t attribute) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint32_t cell = 0xB8000 + 2 * (row * 40 + static_cast<uint32_t>(i));
    m.write8(cell, static_cast<uint8_t>(bytes[i]));
    m.write8(cell + 1, attribute);
  }
}

struct Monitor {
  front::Terminal& terminal;
  sim::Memory m;
  int n = 0, ack_errors = 0, second = -1, in_second = 0, rate = 0;

  explicit Monitor(front::Terminal& t) : terminal(t) {
    m.write8(sim::bda::kVideoMode, 1);
    m.write16(sim::bda::kVideoColumns, 40);
    m.write16(sim::bda::kCursorShape, 0x2000);
    put(m, 1, " Temperaturmessung          >>qel'02<<", 0x07);
    put(m, 3, " LM75  <->  i2c-BUS  <->  Parallelport", 0x07);
  }
  void cycle() {
    const uint64_t ns = uint64_t(n) * 90'900'000;
    const double seconds = ns / 1e9;
    const int half = static_cast<int>(40 + 20 * (seconds < 240 ? seconds / 240 : 1.0));
    sim::Reading r{sim::ns_to_ticks(ns), static_cast<uint8_t>(half >> 1),
                   static_cast<uint8_t>((half & 1) << 7), n % 97 != 96};
    if (!r.acknowledged) {
      r.byte1 = r.byte2 = 255;
      ++ack_errors;
    }
    terminal.add_reading(r);
    if (static_cast<int>(seconds) != second) {
      rate = in_second;
      in_second = 0;
      second = static_cast<int>(seconds);
    }
    ++in_second;
    char line[64];
    snprintf(line, sizeof line, " Temperatur           = %3d.%d\xF8" "C ",
             r.acknowledged ? half / 2 : -1, r.acknowledged && half % 2 ? 5 : 0);
    put(m, 8, line, 0x0F);
    snprintf(line, sizeof line, " Daten-Byte 1         = %3d", r.byte1);
    put(m, 11, line, 0x07);
    snprintf(line, sizeof line, " Daten-Byte 2         = %3d", r.byte2);
    put(m, 13, line, 0x07);
    snprintf(line, sizeof line, " Acknowledge vom LM75 =%4d Fehler", ack_errors);
    put(m, 15, line, 0x07);
    snprintf(line, sizeof line, " Messungen/Sek        = %3d", rate);
    put(m, 17, line, 0x07);
    terminal.draw(m);
    ++n;
  }
};

}  // namespace

// demo LOG [nochart]: 200 s of readings at once; then each 'm' runs 550 more cycles (50 s),
// drawn one by one, and 'q' ends.
int main(int argc, char** argv) {
  FILE* log = fopen(argv[1], "w");
  {
    front::Terminal terminal("Any key ends the measurement.");
    terminal.set_chart_enabled(!(argc > 2 && strcmp(argv[2], "nochart") == 0));
    Monitor monitor(terminal);
    for (int i = 0; i < 2200; ++i) monitor.cycle();
    fprintf(log, "filled\n");
    fflush(log);
    for (bool quit = false; !quit;) {
      for (uint16_t key : terminal.read_keys(100)) {
        if ((key & 0xFF) == 'q') quit = true;
        if ((key & 0xFF) != 'm') continue;
        for (int i = 0; i < 550; ++i) {
          monitor.cycle();
          usleep(2000);
        }
        fprintf(log, "measured 550\n");
        fflush(log);
      }
      terminal.draw(monitor.m);
    }
  }
  fclose(log);
  return 0;
}
EOF

cat >"$work/ramp.py" <<'EOF'
# Reads a tmux capture of the 100-column screen: the chart beside the 40-column PC screen.
# Prints what is wrong with it, nothing when it shows a rising ramp between its labels.
import re, sys
rows = open(sys.argv[1], encoding="utf-8").read().split("\n")
left = 41          # the chart's first column (counting from 0)
plot_left = left + 9
faults = []
if not rows[0][left:].startswith("Temperature now: "):
    faults.append("no chart header in row 1: %r" % rows[0])
labels = {}
for r in range(3, 23):
    m = re.match(r" *(-?\d+\.\d)°C┤", rows[r][left:left + 9])
    if m:
        labels[r] = float(m.group(1))
if len(labels) != 2:
    faults.append("labels: %r" % labels)
else:
    (top_row, high), (bottom_row, low) = sorted(labels.items())
    if not high > low:
        faults.append("the upper label %s is not above the lower %s" % (high, low))
    # Dot rows from the top of the plot, for each column of dots.
    bits = [(0x01, 0x08), (0x02, 0x10), (0x04, 0x20), (0x40, 0x80)]
    columns = {}
    for r in range(3, 23):
        for c, ch in enumerate(rows[r][plot_left:]):
            code = ord(ch) - 0x2800
            if not 0 < code < 256:
                continue
            for y in range(4):
                for x in range(2):
                    if code & bits[y][x]:
                        columns.setdefault(2 * c + x, []).append((r - 3) * 4 + y)
    if len(columns) < 40:
        faults.append("only %d columns of dots" % len(columns))
    tops = [min(columns[c]) for c in sorted(columns)]
    if any(b > a for a, b in zip(tops, tops[1:])):
        faults.append("the line does not only rise: %r" % tops)
    if min(min(v) for v in columns.values()) < (top_row - 3) * 4:
        faults.append("dots above the upper label")
    if max(max(v) for v in columns.values()) > (bottom_row - 3) * 4 + 3:
        faults.append("dots below the lower label")
    if tops and tops[0] <= tops[-1]:
        faults.append("the ramp does not rise from left to right")
print("; ".join(faults))
EOF

g++ -std=c++20 -O1 -Wall -Wextra -Werror -I"$src" "$work/demo.cpp" "$src"/front/*.cpp \
  "$src/sim/cp437.cpp" "$src/sim/keys.cpp" -lncursesw -o "$work/demo" || exit 2

check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
pane() { tmux capture-pane -t "$session" -p "$@"; }
wait_for() {  # wait_for <text>: up to 5 s for the pane to show it
  for _ in $(seq 50); do pane | grep -qF -- "$1" && return 0; sleep 0.1; done
  return 1
}
wait_log() {  # wait_log <text>: up to 10 s for the demo's log to say it
  for _ in $(seq 100); do grep -qF -- "$1" "$work/log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
beside_pc_blank() {  # columns 41 to the right edge of rows 1 to 25 are blank
  [ -z "$(pane | sed -n 1,25p | cut -c41- | tr -d ' \n')" ]
}

run_session() {  # run_session <locale> <demo arguments>
  local locale=$1
  shift
  tmux kill-session -t "$session" 2>/dev/null
  rm -f "$work/log"
  tmux new-session -d -s "$session" -x 100 -y 30 \
    "env -u LC_ALL LANG=$locale TERM=tmux-256color bash --norc --noprofile"
  tmux set-option -t "$session" window-size manual >/dev/null
  tmux send-keys -t "$session" "PS1='prompt$ '; clear" Enter
  wait_for 'prompt$' || return 1
  tmux send-keys -t "$session" "$work/demo $work/log $*; echo DEMO-ENDED" Enter
  wait_log filled
  sleep 0.3
}

measure_bytes() {  # measure_bytes <label>: bytes to the terminal for 550 updates
  rm -f "$work/bytes"
  tmux pipe-pane -t "$session" -o "cat >$work/bytes"
  sleep 0.2
  tmux send-keys -t "$session" m
  for _ in $(seq 100); do [ "$(grep -c measured "$work/log")" -ge "$2" ] && break; sleep 0.1; done
  sleep 0.3
  tmux pipe-pane -t "$session"
  local bytes
  bytes=$(wc -c <"$work/bytes")
  echo "     $1: $bytes bytes for 550 updates, $(python3 -c "print(round($bytes / 550, 1))") an update"
  bytes_per_update=$((bytes / 550))
}

run_session C.UTF-8
pane >"$work/screen"
check "the chart beside the PC screen shows a rising ramp between its labels" \
  bash -c "[ -z \"\$(python3 $work/ramp.py $work/screen)\" ] || { python3 $work/ramp.py $work/screen; false; }"
check "the PC screen is untouched" bash -c "sed -n 2p $work/screen | grep -q \"^ Temperaturmessung          >>qel'02<<   Readings\""
check "the chart counts the readings without acknowledge" wait_for "Readings without ACK: 22"
check "the info line is under row 25" \
  bash -c "sed -n 26p $work/screen | grep -qx 'Any key ends the measurement. *'"
check "the window spans five minutes" bash -c "sed -n 25p $work/screen | grep -qE '^ {50}-5:00 +now *$'"

tmux resize-window -t "$session" -x 79 -y 30
sleep 0.5
check "at 79x30 the chart is gone" beside_pc_blank
check "at 79x30 the PC screen stays" wait_for " Temperatur           =  28.0°C"
tmux resize-window -t "$session" -x 100 -y 30
check "at 100x30 the chart is back" wait_for "Temperature now: 28.0°C"

measure_bytes "with the chart" 1
with_chart=$bytes_per_update
check "under 150 bytes an update with the chart" [ "$with_chart" -lt 150 ]
check "the ramp has gone on to 30 °C" wait_for "30.0°C┤"
tmux send-keys -t "$session" q
check "the demo ends" wait_for "DEMO-ENDED"

run_session C.UTF-8 nochart
check "with the chart switched off nothing stands beside the PC screen" beside_pc_blank
measure_bytes "without the chart" 1
tmux send-keys -t "$session" q
wait_for "DEMO-ENDED" >/dev/null

run_session C
check "plain characters under the C locale" wait_for "Temperature now: 28.0 C"
check "an ASCII axis" bash -c "tmux capture-pane -t $session -p | sed -n 24p | grep -qE '^ {49}\+-{50}$'"
# Braille cells, U+2800 to U+28FF, in UTF-8.
check "no braille" bash -c "! tmux capture-pane -t $session -p | LC_ALL=C grep -q \$'\\xe2[\\xa0-\\xa3]'"
tmux send-keys -t "$session" q
wait_for "DEMO-ENDED" >/dev/null

tmux kill-session -t "$session" 2>/dev/null
rm -rf "$work"
echo "$failures failure(s)"
[ "$failures" = 0 ]
