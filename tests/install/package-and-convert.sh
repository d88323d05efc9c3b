#!/usr/bin/env bash
# Builds the Debian package, checks its contents and metadata, runs lintian,
# unpacks it into a temporary folder and converts a clip with the unpacked
# kolmo-convert; renders each manual page and asks the bash completion for a
# profile code.
#
#   package-and-convert.sh BUILD_DIR MAKE_CLIP_PROGRAM gui|nogui
set -euo pipefail
build=$1
make_clip=$2
with_gui=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/deb/kolmo_*.deb)
[ -s "${debs[0]}" ] || fail "no package was made"
deb=${debs[0]}

dpkg-deb -f "$deb" Package | grep -qx kolmo || fail "the package is not named kolmo"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavcodec59 libavformat59 libsdl2; do
  grep -q "$lib" <<< "$depends" || fail "Depends lacks $lib (read off the programs): $depends"
done
[ "$with_gui" = nogui ] || grep -q libqt6widgets6 <<< "$depends" || fail "Depends lacks Qt Widgets: $depends"

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents.txt"
expected=(./usr/bin/kolmo-convert ./usr/bin/kolmo-engine ./usr/share/kolmo/kolmopspformat.ini
          ./usr/share/kolmo/kolmovideoformat.ini ./usr/share/kolmo/skin/videocover.svg
          ./usr/share/man/man1/kolmo-convert.1.gz ./usr/share/man/man1/kolmo-engine.1.gz
          ./usr/share/bash-completion/completions/kolmo-convert ./usr/share/zsh/vendor-completions/_kolmo-convert
          ./usr/share/doc/kolmo/copyright ./usr/share/doc/kolmo/changelog.gz)
if [ "$with_gui" = gui ]; then
  expected+=(./usr/bin/kolmo-video-converter ./usr/share/man/man1/kolmo-video-converter.1.gz
             ./usr/share/applications/org.kolmo.VideoConverter.desktop
             ./usr/share/metainfo/org.kolmo.VideoConverter.metainfo.xml
             ./usr/share/icons/hicolor/scalable/apps/org.kolmo.VideoConverter.svg
             ./usr/share/icons/hicolor/48x48/apps/org.kolmo.VideoConverter.png)
fi
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$work/contents.txt" || fail "$f is not in the package"
done
! grep -q 'kolmo-render-icon\|kolmo-make-clip\|/test_' "$work/contents.txt" || fail "build or test tools were packaged"

lintian --fail-on error --no-tag-display-limit "$deb" > "$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian reports errors"; }

root=$work/root
dpkg-deb -x "$deb" "$root"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null | grep -q '^OPTIONS\|^DESCRIPTION' || fail "$(basename "$page") is empty"
done

mkdir -p "$work/home"
run() {
  env -u KOLMO_DATA_DIR HOME="$work/home" KOLMO_CONFIG_DIR="$work/config" XDG_STATE_HOME="$work/state" "$@"
}
"$make_clip" "$work/clip.mp4" --duration 1 --size 160x120 > /dev/null
run "$root/usr/bin/kolmo-convert" --profile 204 --out "$work/out" "$work/clip.mp4" > "$work/convert.log" 2>&1 \
  || { cat "$work/convert.log"; fail "the unpacked converter failed"; }
[ -s "$work/out/clip_(new).avi" ] || fail "the unpacked converter wrote no clip_(new).avi"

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
echo "packaged $(basename "$deb"): $(wc -l < "$work/contents.txt") entries, lintian clean, converted a clip"
