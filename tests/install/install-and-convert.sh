#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a temporary prefix and runs the installed converter
# from there, away from the build folder: it has to find its profiles under
# <prefix>/share/kolmo, list them and convert a clip.
#
#   install-and-convert.sh BUILD_DIR MAKE_CLIP_PROGRAM gui|nogui
set -euo pipefail
build=$1
make_clip=$2
with_gui=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

expected=(bin/kolmo-convert bin/kolmo-engine share/kolmo/kolmopspformat.ini share/kolmo/kolmovideoformat.ini
          share/kolmo/skin/videocover.svg share/kolmo/skin/pspvideocover.svg)
if [ "$with_gui" = gui ]; then
  expected+=(bin/kolmo-video-converter
             share/applications/org.kolmo.VideoConverter.desktop
             share/metainfo/org.kolmo.VideoConverter.metainfo.xml
             share/icons/hicolor/scalable/apps/org.kolmo.VideoConverter.svg)
  for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.kolmo.VideoConverter.png")
  done
fi
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || fail "$f was not installed"
done
# Nothing of the build or the tests comes along.
[ ! -e "$prefix/bin/kolmo-render-icon" ] || fail "the icon tool was installed"
[ ! -e "$prefix/bin/kolmopspformat.ini" ] || fail "profile data landed beside the programs"

# A clean user: own home, settings and state folders, no data folder override.
mkdir -p "$work/home"
run() {
  env -u KOLMO_DATA_DIR HOME="$work/home" KOLMO_CONFIG_DIR="$work/config" XDG_STATE_HOME="$work/state" "$@"
}

run "$prefix/bin/kolmo-convert" --list-profiles > "$work/profiles.txt" || fail "--list-profiles failed"
grep -q "MP3 MPEG Layer-3 Audio" "$work/profiles.txt" || fail "the profile list lacks the MP3 profile"
grep -q "^404 .*AV1 WebM Video" "$work/profiles.txt" || fail "the profile list lacks profile 404"

"$make_clip" "$work/clip.mp4" --duration 1 --size 160x120 > /dev/null
run "$prefix/bin/kolmo-convert" --profile 204 --out "$work/out" "$work/clip.mp4" > "$work/convert.log" 2>&1 \
  || { cat "$work/convert.log"; fail "the installed converter failed"; }
[ -s "$work/out/clip_(new).avi" ] || { ls -l "$work/out" || true; fail "no output clip_(new).avi"; }

logs=("$work"/state/kolmo/logs/*.log)
[ ${#logs[@]} -eq 1 ] && [ -s "${logs[0]}" ] || fail "no conversion log under the state folder"
grep -q "Source: $work/clip.mp4" "${logs[0]}" || fail "the log does not name its source"
echo "installed into $prefix: listed $(($(wc -l < "$work/profiles.txt") - 1)) profiles and converted a clip"
