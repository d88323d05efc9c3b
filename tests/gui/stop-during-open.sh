#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A pipe whose writer opens it and then goes silent (a few header bytes, or
# nothing) while a program opens it: SIGINT or SIGTERM ends every program
# within moments, with a non-zero status, and a stalled input fails after a
# short time-out. The times are printed; the bound asserted is generous.
# usage: stop-during-open.sh WINDOW CONVERT ENGINE MAKE_CLIP
set -euo pipefail
set -m  # background programs take SIGINT as a terminal's would (not ignored)
window=$1 convert=$2 engine=$3 make_clip=$4
work=$(mktemp -d)
writers=()
cleanup() {
  for pid in "${writers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/out"
ini="$work/config/kolmopspvideoconverter.ini"
fresh_settings() { printf '[settings]\nOutPutDir=%s\nFormatCode=300\n' "$work/out" >"$ini"; }
fresh_settings
"$make_clip" "$work/clip.mkv" --duration 1 --size 160x120 >/dev/null 2>&1
export HOME="$work/home" KOLMO_CONFIG_DIR="$work/config" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen

fifo_count=0
# silent_pipe BYTES: a new pipe whose writer sends the clip's first BYTES
# bytes once a reader opens it, then holds it open without a word.
silent_pipe() {
  fifo_count=$((fifo_count + 1))
  fifo="$work/silent$fifo_count.mkv"
  mkfifo "$fifo"
  (exec >"$fifo"; touch "$fifo.opened"; head -c "$1" "$work/clip.mkv"; exec sleep 60) &
  writers+=($!)
}

# opened_within SECONDS: the program has opened the pipe (its writer got through).
opened_within() {
  local deadline=$(($(now_ms) + $1 * 1000))
  until [ -e "$fifo.opened" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ends_within SECONDS PID: waits for PID to end, at most SECONDS; false if it did not.
ends_within() {
  local deadline=$(($(now_ms) + $1 * 1000))
  while kill -0 "$2" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# stop_case SIGNAL BYTES EXPECTED_STATUS LABEL PROGRAM ARGS... (the pipe is $fifo)
failures=0
stop_case() {
  local sig=$1 bytes=$2 want=$3 label=$4
  shift 4
  silent_pipe "$bytes"
  local args=()
  for a in "$@"; do args+=("${a//@FIFO@/$fifo}"); done
  "${args[@]}" >"$work/log" 2>&1 &
  local pid=$!
  # The stop comes half a second after the program opened the pipe.
  opened_within 20 "$pid" || echo "note $label: the pipe was not opened within 20 s"
  sleep 0.5
  kill -"$sig" "$pid"
  local sent
  sent=$(now_ms)
  if ! ends_within 5 "$pid"; then
    echo "FAIL $label, SIG$sig after $bytes bytes: still running 5 s after the signal"
    kill -KILL "$pid" 2>/dev/null || true
    failures=$((failures + 1))
    return
  fi
  local status=0
  wait "$pid" || status=$?
  local took=$(($(now_ms) - sent))
  if [ "$status" -eq 0 ] || { [ "$want" != any ] && [ "$status" -ne "$want" ]; }; then
    echo "FAIL $label, SIG$sig after $bytes bytes: status $status (expected $want), $took ms"
    sed 's/^/    /' "$work/log"
    failures=$((failures + 1))
    return
  fi
  echo "ok   $label, SIG$sig after $bytes bytes: status $status after $took ms"
}

for sig in INT TERM; do
  for bytes in 0 600; do
    stop_case $sig $bytes 2 "kolmo-engine" "$engine" -i @FIFO@ -y "$work/out/engine.mkv"
    stop_case $sig $bytes 130 "kolmo-convert --info" "$convert" --info @FIFO@
    stop_case $sig $bytes 130 "kolmo-convert" "$convert" --profile 300 --out "$work/out" @FIFO@
    # The window closes as its Exit would (it stores its geometry then; a
    # program killed by the signal would not), with 128 + the signal's number.
    fresh_settings
    stop_case $sig $bytes $((128 + $(kill -l $sig))) "the window" "$window" @FIFO@
    if ! grep -q '^WindowGeometry *=' "$ini"; then
      echo "FAIL the window, SIG$sig after $bytes bytes: it did not close as its Exit would (no geometry stored)"
      failures=$((failures + 1))
    fi
  done
done

# A pipe that stalls without a stop fails after the time-out asked for.
silent_pipe 600
start=$(now_ms)
status=0
timeout -k 5 30 "$engine" -rw_timeout 1000000 -i "$fifo" -y "$work/out/stalled.mkv" >"$work/log" 2>&1 || status=$?
took=$(($(now_ms) - start))
if [ "$status" -eq 1 ] && grep -q 'no data for 1 s' "$work/log"; then
  echo "ok   kolmo-engine -rw_timeout 1 s on a silent pipe: status 1 after $took ms"
else
  echo "FAIL kolmo-engine -rw_timeout 1 s on a silent pipe: status $status after $took ms"
  sed 's/^/    /' "$work/log"
  failures=$((failures + 1))
fi

test -z "$(ls -A "$work/out")" || { echo "FAIL outputs left behind:"; ls -l "$work/out"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "every program ended at the stop"
exit "$failures"
