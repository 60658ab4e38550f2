#!/usr/bin/env bash
# Installs what building, testing and benchmarking Velmora needs on Debian 12. Idempotent; run as root.
set -euo pipefail

packages=(
    # toolchain and test frameworks
    build-essential cmake pkg-config git ccache
    # applies the project's patch to JUCE's LV2 client at configure time
    patch
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # JUCE 7 with its CMake package and juceaide, and the system libraries its modules use
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev libgl-dev libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # the renderer's MP3 decoder and encoder, and the tags it carries over
    libmpg123-dev libmp3lame-dev libtag1-dev
    # command-line codecs the tests use to write and read files independently of the renderer
    lame mpg123 flac vorbis-tools
    fonts-dejavu-core
    # a virtual display for the editor tests
    xvfb xauth
    # LV2 hosts and checks the project did not write: lv2ls, lv2info, lv2_validate (with sord_validate),
    # and lilv itself for the tests' own host
    lilv-utils lv2-dev sordi liblilv-dev
    # system-wide retuning through PipeWire: the command (Python 3), and the private headless session
    # its test runs (D-Bus, PipeWire with pw-cat and pw-record, WirePlumber)
    python3 dbus-daemon pipewire pipewire-bin wireplumber
    # clang with its sanitizer and libFuzzer runtimes, for the instrumented builds
    clang-14 libclang-rt-14-dev
    # the formatting check of the sources
    clang-format-14
    # benchmark peers (the plug-in never links them)
    libfftw3-dev librubberband-dev libsoundtouch-dev
    # the Windows build: MinGW-w64 (posix threads), its zlib, the tools that unpack Debian's
    # sources of libpng and libjpeg-turbo, and Wine to run the Windows programs in the tests
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev dpkg-dev wine64
    # the browser page: the engine compiled to WebAssembly by emscripten, the page tested in
    # headless Chromium, its test library made and read back by independent coders (ffmpeg and
    # ffprobe, opusenc and opusinfo; lame, flac with metaflac and vorbis-tools are above)
    emscripten chromium ffmpeg opus-tools
)

# Node.js and npm for the page's build and tests: Debian's, unless a Node with its npm is already
# on PATH (a newer Node from elsewhere provides npm itself, and Debian's npm would conflict with it).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi

# scripts/build-windows-deps.sh builds libpng and libjpeg-turbo from Debian's source packages:
# apt-get source needs a deb-src entry, kept in a file of its own.
source_list=/etc/apt/sources.list.d/velmora-deb-src.sources

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ -f "$source_list" ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    [ -f "$source_list" ] || missing+=("the deb-src entry $source_list")
    echo "install-deps: missing: ${missing[*]}; run this script as root" >&2
    exit 1
fi

if [ ! -f "$source_list" ]; then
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
