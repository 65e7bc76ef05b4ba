#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What every start of the program loads: no library that only a feature loads when first used
# (libssh, with the OpenSSL and Kerberos it brings, comes at the first publish). Read from the
# dynamic loader, so a library pulled in by another one counts too.
#
#   startup_libraries.sh KORVEL
set -euo pipefail
loaded=$(ldd "${1:?usage: startup_libraries.sh KORVEL}")
if found=$(grep -E 'lib(ssh|crypto|ssl|krb5|gssapi_krb5)\.' <<<"$loaded"); then
  echo "FAIL (startup_libraries): every start loads what Publish loads itself:" >&2
  echo "$found" >&2
  exit 1
fi
echo "PASS (startup_libraries)"
