#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts the real desktop program in a virtual X server with two clips on its
# command line and an empty settings folder, checks that both are listed and
# keeps a screenshot of the window for the README and for reviews.
# usage: smoke-main-window.sh PROGRAM MAKE_CLIP SCREENSHOT_DIR
set -euo pipefail
program=$1 make_clip=$2 shots=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$shots" "$work/home"
# The program in a virtual X server with this test's home and settings.
run_program() {
  HOME="$work/home" KOLMO_CONFIG_DIR="${config:-$work/config}" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1280x900x24" "$program" "$@" 2>&1
}
"$make_clip" "$work/holiday.mp4" --duration 3 --size 320x240 >/dev/null 2>&1
"$make_clip" "$work/birthday party.mp4" --duration 2 --size 640x360 >/dev/null 2>&1
out=$(run_program --screenshot "$shots/main-window.png" --play "$shots/main-window-preview.png" \
  "$work/holiday.mp4" "$work/birthday party.mp4")
echo "$out"
grep -q '^rows: 2$' <<<"$out"
grep -Eq '^pictures: [1-9][0-9]*$' <<<"$out"
test -s "$shots/main-window-preview.png"
grep -q "^row: $work/birthday party.mp4\$" <<<"$out"
test -s "$shots/main-window.png"
echo "screenshot: $shots/main-window.png"

# Two skins from the settings; with the first, the preferences, the first
# file's information and the splash window.
for skin in 2 6; do
  mkdir -p "$work/skin$skin"
  printf '[settings]\nskinIndex=%s\n' "$skin" > "$work/skin$skin/kolmopspvideoconverter.ini"
  extra=()
  if [ "$skin" = 2 ]; then
    extra=(--preferences "$shots/preferences.png" --file-info "$shots/file-info.png" --cover "$shots/splash.png")
  fi
  out=$(config="$work/skin$skin" run_program --screenshot "$shots/main-window-skin-$skin.png" "${extra[@]}" \
    "$work/holiday.mp4" "$work/birthday party.mp4")
  grep -q '^rows: 2$' <<<"$out"
  test -s "$shots/main-window-skin-$skin.png"
done
test -s "$shots/preferences.png" && test -s "$shots/file-info.png" && test -s "$shots/splash.png"

# A batch: the AVI profile chosen in the settings, Ctrl+Return's command, the
# progress window's picture kept, both outputs converted.
mkdir -p "$work/config"
printf '[settings]\nFormatCode=204\nFormatName=AVI Video (*.avi)\nOutPutDir=%s\n' "$work/out" \
  > "$work/config/kolmopspvideoconverter.ini"
"$make_clip" "$work/long.mp4" --duration 8 --size 640x360 >/dev/null 2>&1
out=$(run_program --screenshot "$shots/main-window-after-batch.png" --convert "$shots/progress-window.png" \
  "$work/long.mp4" "$work/holiday.mp4")
echo "$out"
grep -q "^progress: 100% $work/out/long_(new).avi\$" <<<"$out"
grep -q "^progress: 100% $work/out/holiday_(new).avi\$" <<<"$out"
grep -q "^open: file://$work/out\$" <<<"$out"
test -s "$work/out/long_(new).avi" && test -s "$work/out/holiday_(new).avi"
test -s "$shots/progress-window.png"

# The editing dialogs, each opened by its shortcut on the first row, pictured
# once their preview shows the clip.
for dialog in trim crop watermark; do
  out=$(run_program --screenshot "$work/$dialog-main.png" --edit-dialog "$dialog=$shots/$dialog-dialog.png" \
    "$work/birthday party.mp4")
  echo "$out"
  grep -Eq '^dialog pictures: [1-9][0-9]*$' <<<"$out"
  test -s "$shots/$dialog-dialog.png"
  echo "screenshot: $shots/$dialog-dialog.png"
done
