#!/bin/bash
# Manual check of the terminal front end in a real terminal emulator (tmux): builds a small
# program that shows a 40-column PC screen through front::Terminal, drives it in a detached
# tmux session and checks what tmux shows. Needs tmux; not part of the unit tests.
#
#   tests/front/terminal_tmux_check.sh [source dir]
set -u
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d -t front-tmux.XXXXXX)
trap 'rm -rf "$work"' EXIT
session=front-check-$$
failures=0

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 2; }

cat >"$work/demo.cpp" <<'EOF'
#include <stdio.h>

#include <string>

#include "front/terminal.h"

// Writes a string of CP437 bytes into the 40-column colour text buffer.
static void put(sim::Memory& m, int row, int column, const std::string& bytes, uint8_t attribute) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint32_t cell = 0xB8000 + 2 * (row * 40 + column + static_cast<uint32_t>(i));
    m.write8(cell, static_cast<uint8_t>(bytes[i]));
    m.write8(cell + 1, attribute);
  }
}

int main(int argc, char** argv) {
  const bool cursor = argc > 2 && std::string(argv[2]) == "cursor";
  FILE* log = fopen(argv[1], "w");
  {
    front::Terminal terminal("virtual PC - any key ends the measurement");
    sim::Memory m;
    m.write8(sim::bda::kVideoMode, 1);
    m.write16(sim::bda::kVideoColumns, 40);
    m.write16(sim::bda::kCursorShape, cursor ? 0x0607 : 0x2000);
    m.write16(sim::bda::kCursorPositions, 10 << 8 | 5);
    for (int row = 0; row < 25; ++row) put(m, row, 0, std::string(40, ' '), 0x17);
    put(m, 1, 2, "\xC9" + std::string(20, '\xCD') + "\xBB", 0x1B);
    put(m, 2, 2, "\xBA Temperatur: 23.5\xF8" "C \xBA", 0x1E);
    put(m, 3, 2, "\xC8" + std::string(20, '\xCD') + "\xBC", 0x1B);
    put(m, 5, 2, "red on grey", 0x74);
    put(m, 6, 2, "blinking", 0x8F);
    terminal.draw(m);
    for (int polls = 0;; ++polls) {
      bool quit = false;
      for (uint16_t key : terminal.read_keys(100)) {
        fprintf(log, "%04x\n", key);
        fflush(log);
        if ((key & 0xFF) == 'q') quit = true;
      }
      if (quit) break;
      put(m, 8, 2, "polls " + std::to_string(polls), 0x1A);
      terminal.draw(m);
    }
  }
  fclose(log);
  return 0;
}
EOF

[ -f "$src/sim/bios/keys.cpp" ] || { echo "sim/bios/keys.cpp missing"; exit 2; }
g++ -std=c++20 -Wall -Wextra -Werror -I"$src" "$work/demo.cpp" "$src"/front/*.cpp \
  "$src/sim/bios/cp437.cpp" "$src/sim/bios/keys.cpp" -lncursesw -o "$work/demo" || exit 2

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

run_session() {  # run_session <columns> <rows> <demo arguments>
  local columns=$1 rows=$2
  shift 2
  tmux kill-session -t "$session" 2>/dev/null
  tmux new-session -d -s "$session" -x "$columns" -y "$rows" \
    "env -u LC_ALL LANG=C.UTF-8 TERM=tmux-256color bash --norc --noprofile"
  tmux set-option -t "$session" window-size manual >/dev/null
  tmux send-keys -t "$session" "PS1='prompt$ '; clear" Enter
  wait_for 'prompt$' || return 1
  tmux send-keys -t "$session" \
    "stty -a >$work/before; $work/demo $work/keys $*; stty -a >$work/after; echo DEMO-ENDED" Enter
}

run_session 80 30
check "the screen is drawn" wait_for "Temperatur: 23.5°C"
check "box drawing shown as Unicode" wait_for "╔════════════════════╗"
check "the info line is below the 25 rows" \
  bash -c "tmux capture-pane -t $session -p | sed -n 26p | grep -qF 'virtual PC - any key ends'"
check "40 columns are not stretched" \
  bash -c "tmux capture-pane -t $session -N -p | sed -n 3p | grep -qE '^  ║ Temperatur: 23.5°C ║ {56}$'"
# tmux shows colours it was sent as SGR codes: bright yellow 93 on blue 44, red 31 on grey 47.
check "yellow on blue" bash -c "tmux capture-pane -t $session -e -p | grep -F 'Temperatur' | grep -qE '\[(93|38;5;11)m|93;44m|;93m'"
check "red on light grey" bash -c "tmux capture-pane -t $session -e -p | grep -F 'red on grey' | grep -qE '31m|;31;|\[31;'"
check "the hidden PC cursor is hidden" \
  bash -c "[ \"\$(tmux display -p -t $session '#{cursor_flag}')\" = 0 ]"

tmux resize-window -t "$session" -x 30 -y 20
check "too-small message" wait_for "Terminal too small: 40 columns"
check "too-small message names the size" wait_for "and 20 rows here (enlarge it,"
tmux resize-window -t "$session" -x 80 -y 24
check "a window short of rows only names the rows" wait_for "Terminal too small: 26 rows needed, 24 here"
tmux resize-window -t "$session" -x 80 -y 30
check "the screen comes back when the terminal grows" wait_for "Temperatur: 23.5°C"
# Grown in both directions from a size too small, and from the smallest that fits: the pane
# as at a start at the new size (compared below), nothing of the old picture left.
steady() { pane | sed -E 's/polls [0-9]+ */polls N /'; }
for from in "80 24" "80 26"; do
  read -r columns rows <<<"$from"
  tmux resize-window -t "$session" -x "$columns" -y "$rows"
  sleep 0.5
  tmux resize-window -t "$session" -x 100 -y 30
  wait_for "Temperatur: 23.5°C" >/dev/null
  sleep 0.3
  steady >"$work/grown-from-${columns}x$rows"
done
tmux resize-window -t "$session" -x 80 -y 30

tmux send-keys -t "$session" C-c
sleep 0.3
tmux send-keys -t "$session" Up F1 ä q
check "the program ended through its own key" wait_for "DEMO-ENDED"
check "Ctrl+C, Up, F1, ä and q arrived as keys" \
  bash -c "[ \"\$(tr '\n' ' ' <$work/keys)\" = '2e03 4800 3b00 0084 1071 ' ]"
check "tty modes as before" cmp -s "$work/before" "$work/after"
check "the shell prompt is back, clean" \
  bash -c "tmux capture-pane -t $session -p | grep -v '^$' | tail -1 | grep -qx 'prompt\\$ *'"
check "no leftover colour at the prompt" \
  bash -c "! tmux capture-pane -t $session -e -p | grep -F 'prompt' | tail -1 | grep -qE '\[(3|4|9)[0-9]m'"
check "the cursor is visible again" bash -c "[ \"\$(tmux display -p -t $session '#{cursor_flag}')\" = 1 ]"

run_session 100 30
wait_for "Temperatur: 23.5°C" >/dev/null
sleep 0.3
steady >"$work/fresh"
for grown in "$work"/grown-from-*; do
  check "${grown##*/} to 100x30 shows what a start at 100x30 does" cmp -s "$grown" "$work/fresh"
done
tmux send-keys -t "$session" q
wait_for "DEMO-ENDED" >/dev/null

run_session 80 30 cursor
wait_for "Temperatur: 23.5°C" >/dev/null
check "a visible PC cursor is shown at its place" \
  bash -c "[ \"\$(tmux display -p -t $session '#{cursor_flag} #{cursor_x} #{cursor_y}')\" = '1 5 10' ]"
tmux send-keys -t "$session" q
wait_for "DEMO-ENDED" >/dev/null

tmux kill-session -t "$session" 2>/dev/null
rm -rf "$work"
echo "$failures failure(s)"
[ "$failures" = 0 ]
