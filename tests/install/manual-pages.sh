#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages of the build: each renders without a warning, has a
# synopsis, options and examples, shows no parser wording, names the other
# pages (and not itself) under SEE ALSO; the engine's lists its whole option
# vocabulary, every name described.
#
#   manual-pages.sh MAN_DIR PROGRAM...
set -euo pipefail
dir=$1
shift
fail() { echo "manual page test: $*" >&2; exit 1; }

for program in "$@"; do
  page=$dir/$program.1.gz
  [ -s "$page" ] || fail "no page $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null)
  for section in SYNOPSIS OPTIONS EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<< "$text" || fail "$program.1 has no $section"
  done
  # The parsers' own wording of types and checks ("FLOAT:FLOAT in [0.01 - 1e+06]").
  ! grep -Eq '(INT|FLOAT|TEXT|UINT):|in \[[^]]* - [^]]*\]' <<< "$text" || fail "$program.1 shows parser text: $(grep -E '(INT|FLOAT|TEXT|UINT):|in \[' <<< "$text" | head -3)"
  see_also=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' <<< "$text")
  ! grep -q "$program(1)" <<< "$see_also" || fail "$program.1 names itself under SEE ALSO"
  for other in "$@"; do
    [ "$other" = "$program" ] || grep -q "$other(1)" <<< "$see_also" || fail "$program.1 does not name $other(1)"
  done
done

engine=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dir/kolmo-engine.1.gz" 2> /dev/null)
for option in -vcodec -acodec -ss -t -map -vf -burnsubs -threads -vpre; do
  grep -Eq "^ +$option( |$)" <<< "$engine" || fail "kolmo-engine.1 does not list $option"
done
! grep -q "Other options" <<< "$engine" || fail "kolmo-engine.1 lists options of the engine's table without a description"
echo "manual pages of $*: clean"
