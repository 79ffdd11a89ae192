#!/bin/sh
# Writes the C source of the diagnostic password's digest to standard output.
# $1: ov.cfg. The password is never printed; an empty one leaves diagnostics without authentication.
set -e
cfg=$1
pw=$(LC_ALL=C sed -n -e 's/\r$//' \
    -e '/^[[:space:]]*ZU_DIAG_AUTH_PASSWORD[[:space:]]*:=/{s/^[^=]*=//;s/;.*//;p;q;}' "$cfg" |
    LC_ALL=C sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
digest=
if [ -n "$pw" ]; then
    digest=$(printf '%s' "$pw" | sha256sum | cut -d ' ' -f 1)
fi
printf '#include "diag.h"\n\nconst char g_diag_auth_digest[] = "%s";\n' "$digest"
