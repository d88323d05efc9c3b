#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian packages with dpkg-buildpackage (packaging/build-deb),
# checks their metadata and contents, runs lintian --pedantic (no error, no
# warning) and hardening-check on every program, then unpacks kolmo-cli
# alone (dpkg-deb -x into a temporary root) and converts a clip with it;
# renders the packaged manual pages and asks the bash completion for a
# profile code.
#
# A second full build of the project with the distribution's flags: it
# runs only when KOLMO_TEST_DEB=1, and is skipped (77) otherwise.
#
#   debian-packages.sh SOURCE_DIR BUILD_DIR MAKE_CLIP_PROGRAM
set -euo pipefail
source=$1
build=$2
make_clip=$3
if [ "${KOLMO_TEST_DEB:-0}" != 1 ]; then
  echo "skipped: set KOLMO_TEST_DEB=1 to build and check the Debian packages (a second full build)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

out=$build/deb
"$source/packaging/build-deb" "$out" > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; fail "dpkg-buildpackage failed"; }
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
cli=$out/kolmo-cli_${version}_$arch.deb
gui=$out/kolmo_${version}_$arch.deb
for f in "$cli" "$gui" "$out/kolmo-cli-dbgsym_${version}_$arch.deb" "$out/kolmo-dbgsym_${version}_$arch.deb"; do
  [ -s "$f" ] || [ -s "${f%.deb}.ddeb" ] || fail "$(basename "$f") was not made"
done
for deb in "$cli" "$gui"; do
  ar t "$deb" | grep -qx 'data.tar.xz' || fail "$(basename "$deb") is not compressed with xz"
  dpkg-deb -f "$deb" Homepage | grep -q . || fail "$(basename "$deb") has no Homepage"
done
grep -q "kolmo-cli (= $version)" <<< "$(dpkg-deb -f "$gui" Depends)" || fail "kolmo does not depend on kolmo-cli $version"
cli_depends=$(dpkg-deb -f "$cli" Depends)
grep -q libavcodec59 <<< "$cli_depends" || fail "kolmo-cli's Depends lacks libavcodec59: $cli_depends"
! grep -Eq 'libqt6(gui|widgets)6' <<< "$cli_depends" || fail "kolmo-cli depends on Qt Gui or Widgets: $cli_depends"

contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
contents "$cli" > "$work/cli.txt"
contents "$gui" > "$work/gui.txt"
for f in ./usr/bin/kolmo-convert ./usr/bin/kolmo-engine ./usr/share/kolmo/kolmopspformat.ini \
         ./usr/share/kolmo/kolmovideoformat.ini ./usr/share/kolmo/skin/videocover.svg \
         ./usr/share/man/man1/kolmo-convert.1.gz ./usr/share/man/man1/kolmo-engine.1.gz \
         ./usr/share/bash-completion/completions/kolmo-convert ./usr/share/zsh/vendor-completions/_kolmo-convert \
         ./usr/share/doc/kolmo-cli/copyright ./usr/share/doc/kolmo-cli/changelog.Debian.gz; do
  grep -qx -- "$f" "$work/cli.txt" || fail "$f is not in kolmo-cli"
done
for f in ./usr/bin/kolmo-video-converter ./usr/share/man/man1/kolmo-video-converter.1.gz \
         ./usr/share/applications/org.kolmo.VideoConverter.desktop \
         ./usr/share/metainfo/org.kolmo.VideoConverter.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.kolmo.VideoConverter.svg \
         ./usr/share/icons/hicolor/48x48/apps/org.kolmo.VideoConverter.png ./usr/share/doc/kolmo/copyright; do
  grep -qx -- "$f" "$work/gui.txt" || fail "$f is not in kolmo"
done
! grep -q 'kolmo-video-converter' "$work/cli.txt" || fail "the desktop application landed in kolmo-cli"
! cat "$work/cli.txt" "$work/gui.txt" | grep -q 'kolmo-render-icon\|kolmo-make-clip\|/test_' || fail "build or test tools were packaged"

lintian --pedantic --fail-on error,warning --no-tag-display-limit "$out/kolmo_${version}_$arch.changes" \
  > "$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian reports errors or warnings"; }
cat "$work/lintian.txt"

root=$work/root
for deb in "$cli" "$gui"; do dpkg-deb -x "$deb" "$work/all"; done
"$source/tests/install/hardening.sh" "$work"/all/usr/bin/* || fail "a packaged program is not hardened"
"$source/tests/install/manual-pages.sh" "$work/all/usr/share/man/man1" kolmo-convert kolmo-engine kolmo-video-converter

# kolmo-cli alone, without the desktop package.
dpkg-deb -x "$cli" "$root"
mkdir -p "$work/home"
run() {
  env -u KOLMO_DATA_DIR HOME="$work/home" KOLMO_CONFIG_DIR="$work/config" XDG_STATE_HOME="$work/state" "$@"
}
! ldd "$root/usr/bin/kolmo-convert" | grep -E 'libQt6(Gui|Widgets)' || fail "kolmo-convert loads a Qt GUI library"
[ "$(run "$root/usr/bin/kolmo-convert" --version)" = "kolmo-convert ${version%-*}" ] || fail "kolmo-convert --version"
"$make_clip" "$work/clip.mp4" --duration 1 --size 160x120 > /dev/null
run "$root/usr/bin/kolmo-convert" --profile 204 --out "$work/out" "$work/clip.mp4" > "$work/convert.log" 2>&1 \
  || { cat "$work/convert.log"; fail "kolmo-cli's converter failed"; }
[ -s "$work/out/clip_(new).avi" ] || fail "kolmo-cli's converter wrote no clip_(new).avi"

offered=$(run env PATH="$root/usr/bin:$PATH" bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_WORDS=(kolmo-convert --edition general --profile "")
  COMP_CWORD=4
  COMP_LINE="kolmo-convert --edition general --profile "
  COMP_POINT=${#COMP_LINE}
  _kolmo_convert kolmo-convert "" --profile
  printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/kolmo-convert")
grep -qx 404 <<< "$offered" || fail "bash completion offered no profile code 404 after --profile: $offered"
zsh -n "$root/usr/share/zsh/vendor-completions/_kolmo-convert" || fail "the zsh completion does not parse"
echo "packages $(basename "$cli") and $(basename "$gui"): lintian clean, hardened, kolmo-cli alone converted a clip"
