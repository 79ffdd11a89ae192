#!/usr/bin/env bash
# `cmake --install` into the place an SDK keeps the program, then an unattended build from there.
# The install lays the program at bin/orvanta and a sample orvanta.ini beside it; a second install
# keeps the ini that is there. Runs under the build tree: the installed program must be allowed to run.
# Usage: install_into_sdk.sh CMAKE BUILD_DIR DEMO_SDK
set -euo pipefail
cmake=$1 build=$2 demo=$3

work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
sdk=$work/sdk
cp -a "$demo" "$sdk"
prefix=$sdk/tools/orvanta
rm -rf "$prefix"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.out"
[ -x "$prefix/bin/orvanta" ] || fail "no program at $prefix/bin/orvanta"
cmp -s "$demo/tools/orvanta/bin/orvanta.ini" "$prefix/bin/orvanta.ini" || fail "no sample orvanta.ini installed"

# An ini of one's own stays as it is.
printf '; kept\n' >>"$prefix/bin/orvanta.ini"
cp "$prefix/bin/orvanta.ini" "$work/own.ini"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.out"
cmp -s "$work/own.ini" "$prefix/bin/orvanta.ini" || fail "a second install overwrote orvanta.ini"

set +e
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work" \
    "$prefix/bin/orvanta" -bg -autoexit -product:demo_meter >"$work/run.out" 2>"$work/run.err")
code=$?
set -e
if [ "$code" -ne 0 ]; then
    tail -n 20 "$work/run.out" "$work/run.err" >&2
    fail "the installed program exited with $code"
fi
[ -f "$sdk/Target/delivery/demo_meter_Release/image/demo_meter_CCO.fw" ] || fail "no firmware image built"
echo "installed and built in $sdk"
