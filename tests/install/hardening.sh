#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every program is built hardened: PIE, stack protector, FORTIFY, full RELRO
# and immediate binding, as hardening-check sees them. Control-flow
# protection (-fcf-protection) is not asked for: Debian 12's dpkg-buildflags
# does not add it either.
#
#   hardening.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  hardening-check --nocfprotection "$program" || status=1
done
exit $status
