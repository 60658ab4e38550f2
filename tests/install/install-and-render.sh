#!/usr/bin/env bash
# Installs with the Makefile's own install step into a temporary HOME and PREFIX, then, from a
# folder outside the build tree, renders a 440 Hz tone with the installed velmora-render and
# measures it; checks that the program loaded the bundle installed in ~/.vst3 (without it the
# render fails and names that bundle) and that --plugin still decides over the default.
#   install-and-render.sh SOURCE_DIR BUILD_DIR DEMO_SIGNAL_PROGRAM
set -euo pipefail
source=$1 build=$2 demoSignal=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home prefix=$scratch/prefix elsewhere=$scratch/elsewhere
mkdir -p "$home" "$elsewhere"

fail() { echo "install test: $*" >&2; exit 1; }

# The copying alone: the build is the one under test. This runs inside `make test`, whose job
# server is not this make's.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL HOME="$home" \
    make -C "$source" --no-print-directory install-files BUILD="$build" PREFIX="$prefix"

renderer=$prefix/bin/velmora-render
[ -x "$renderer" ] || fail "no $renderer"
[ -f "$home/.vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so" ] || fail "no VST3 bundle in ~/.vst3"
[ -f "$home/.lv2/Velmora.lv2/manifest.ttl" ] || fail "no LV2 bundle in ~/.lv2"

cd "$elsewhere"
"$demoSignal" "$elsewhere" > /dev/null
export HOME=$home

"$renderer" tone-440.wav tone-440-velmora.wav > /dev/null
analysis=$("$renderer" --analyse tone-440-velmora.wav)
frequency=$(sed -n 's/.*dominant frequency \([0-9.]*\) Hz.*/\1/p' <<< "$analysis")
[ -n "$frequency" ] || fail "no frequency in: $analysis"
awk -v f="$frequency" 'BEGIN { exit ! (f > 443.95 && f < 444.03) }' || fail "the render measures $frequency Hz, not 443.99"

# --plugin decides over the default.
if "$renderer" --plugin "$scratch/none.vst3" tone-440.wav other.wav 2> error.txt; then
    fail "a render with --plugin naming no plug-in succeeded"
fi
grep -q "$scratch/none.vst3" error.txt || fail "the error does not name the --plugin bundle: $(cat error.txt)"

# Without the bundle in ~/.vst3 (and none installed for the whole system) there is nothing to load:
# the program never reached for the build tree's.
if [ ! -e /usr/local/lib/vst3/Velmora.vst3 ] && [ ! -e /usr/lib/vst3/Velmora.vst3 ]; then
    rm -rf "$home/.vst3/Velmora.vst3"

    if "$renderer" tone-440.wav again.wav 2> error.txt; then
        fail "the installed program rendered without an installed plug-in"
    fi

    grep -q "$home/.vst3/Velmora.vst3" error.txt || fail "the error does not name ~/.vst3/Velmora.vst3: $(cat error.txt)"
fi

echo "installed into $prefix and $home; the installed renderer gives $frequency Hz for 440 Hz"
