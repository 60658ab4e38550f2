#!/usr/bin/env bash
# Installs the Debian 12 packages Velmora's entry points need, by group. Idempotent; what is
# missing is installed as root.
#   install-deps.sh [GROUP ...]   the groups' packages; without a group, every group's
#
#   demo      build the plug-in (VST3, LV2), the renderer and the tools, and run the demo
#   test      build and run the test suites (beside demo, bench and windows: make test builds all)
#   windows   cross-build the 64-bit Windows module and programs, and run them under Wine
#   bench     build and run the benchmarks, with the peers they compare against
#   sanitize  the instrumented builds (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer,
#             ThreadSanitizer)
#   format    the formatting check of the sources
#   web       build the browser page (emscripten, Node.js and npm) and test it in headless Chromium
# A new group is one more array below and one more line in groupNames.
set -euo pipefail

demo=(
    # toolchain
    build-essential cmake pkg-config
    # applies the project's patches to JUCE's VST3 and LV2 clients at configure time
    patch
    # JUCE 7 with its CMake package and juceaide, and the system libraries its modules use
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # the renderer's MP3 decoder and encoder, and the tags it carries over
    libmpg123-dev libmp3lame-dev libtag1-dev
    # the renderer's M4A (AAC, ALAC), Opus, WMA, WavPack, Monkey's Audio, AIFF-C and CAF: FFmpeg's libraries
    libavformat-dev libavcodec-dev libavutil-dev
)

test=(
    git ccache
    googletest libgtest-dev libgmock-dev
    # the editor tests press keys and move the mouse through the X server (XTest)
    libxtst-dev
    # command-line codecs the tests use to write and read files independently of the renderer
    lame mpg123 flac vorbis-tools ffmpeg opus-tools
    fonts-dejavu-core
    # a virtual display for the editor tests
    xvfb xauth
    # LV2 hosts and checks the project did not write: lv2ls, lv2info, lv2_validate (with sord_validate),
    # and lilv itself for the tests' own host
    lilv-utils lv2-dev sordi liblilv-dev
    # system-wide retuning through PipeWire: the command (Python 3), and the private headless session
    # its test runs (D-Bus, PipeWire with pw-cat and pw-record, WirePlumber)
    python3 dbus-daemon pipewire pipewire-bin wireplumber
)

windows=(
    # MinGW-w64 (posix threads), its zlib, the tools that unpack and build Debian's sources of the
    # Windows libraries (scripts/build-windows-deps.sh; utfcpp's headers for TagLib), and Wine to run
    # the Windows programs
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev dpkg-dev libutfcpp-dev wine64
)

bench=(
    libbenchmark-dev
    # benchmark peers (the plug-in never links them)
    libfftw3-dev librubberband-dev libsoundtouch-dev
)

sanitize=(
    # clang with its sanitizer and libFuzzer runtimes
    clang-14 libclang-rt-14-dev
)

format=(
    clang-format-14
)

web=(
    # the engine compiled to WebAssembly by emscripten; the page tested in headless Chromium, its
    # test library made and read back by independent coders (ffmpeg and ffprobe, opusenc and
    # opusinfo, lame, flac with metaflac, vorbis-tools)
    emscripten chromium ffmpeg opus-tools lame flac vorbis-tools
)

# Node.js and npm for the page's build and tests: Debian's, unless a Node with its npm is already
# on PATH (a newer Node from elsewhere provides npm itself, and Debian's npm would conflict with it).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    web+=(nodejs npm)
fi

groupNames=(demo test windows bench sanitize format web)

if [ $# -eq 0 ]; then
    set -- "${groupNames[@]}"
fi

packages=()
for group in "$@"; do
    if [[ ! " ${groupNames[*]} " =~ " $group " ]]; then
        echo "install-deps: no group '$group'; the groups are: ${groupNames[*]}" >&2
        exit 2
    fi

    declare -n members="$group"
    packages+=("${members[@]}")
    unset -n members
done

# scripts/build-windows-deps.sh builds the Windows libraries from Debian's source packages:
# apt-get source needs a deb-src entry, kept in a file of its own.
source_list=/etc/apt/sources.list.d/velmora-deb-src.sources
needs_source_list=false
[[ " $* " =~ " windows " ]] && [ ! -f "$source_list" ] && needs_source_list=true

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && ! $needs_source_list; then
    echo "install-deps: everything for $* is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    $needs_source_list && missing+=("the deb-src entry $source_list")
    echo "install-deps: missing for $*: ${missing[*]}; run this script as root" >&2
    exit 1
fi

if $needs_source_list; then
    echo "install-deps: adding Debian's bookworm sources in $source_list"
    cat > "$source_list" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq

if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
