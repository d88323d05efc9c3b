#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# An encoder whose teardown never returns (the test library blocks mpeg4's)
# ends every front end with the file failed and its output removed: the
# desktop program's batch, kolmo-convert's and kolmo-engine's run.
# usage: hung-teardown.sh WINDOW CONVERT ENGINE MAKE_CLIP BLOCKER
set -euo pipefail
window=$1 convert=$2 engine=$3 make_clip=$4 blocker=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/out"
printf '[settings]\nOutPutDir=%s\nFormatCode=204\n' "$work/out" >"$work/config/kolmopspvideoconverter.ini"
"$make_clip" "$work/clip.mp4" --duration 1 --size 160x120 >/dev/null 2>&1
blocked() {
  HOME="$work/home" KOLMO_CONFIG_DIR="$work/config" SDL_AUDIODRIVER=dummy \
    LD_PRELOAD="$blocker" KOLMO_TEST_BLOCK_TEARDOWN=mpeg4 timeout -k 5 60 "$@" 2>&1
}
no_output() { test -z "$(ls -A "$work/out")" || { ls -l "$work/out"; exit 1; }; }

status=0
out=$(blocked "$convert" --profile 204 --out "$work/out" "$work/clip.mp4") || status=$?
echo "$out"
test "$status" -eq 1
grep -q 'clip.mp4  FAILED       The conversion did not end' <<<"$out"
no_output

status=0
out=$(blocked "$engine" -i "$work/clip.mp4" -an -vcodec mpeg4 "$work/out/engine.avi") || status=$?
echo "$out"
test "$status" -eq 1
grep -q 'The conversion does not end' <<<"$out"
no_output

out=$(QT_QPA_PLATFORM=offscreen blocked "$window" --measure-batch "$work/clip.mp4")
echo "$out"
grep -q '^batch of 0 files' <<<"$out"
no_output
echo "every front end ended"
