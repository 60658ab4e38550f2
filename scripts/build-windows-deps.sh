#!/usr/bin/env bash
# Builds static libpng and libjpeg-turbo for 64-bit Windows (MinGW-w64) from Debian's own source
# packages, for the Windows build of the plug-in: Debian's JUCE decodes images with the system's
# libraries instead of bundled copies. zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/build-windows-deps.sh PREFIX TOOLCHAIN_FILE
#
# Installs into PREFIX (a folder in the build tree, never the system's MinGW tree). Once PREFIX
# holds both libraries this does nothing, so rebuilds do not repeat it; remove PREFIX to redo it.
# A finished build is also kept in the user's cache folder (VELMORA_CACHE_DIR, by default
# ~/.cache/velmora), keyed by this script, the toolchain file and the versions of Debian's
# libpng and libjpeg, so that a fresh clone on the same machine copies it instead of building it.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX TOOLCHAIN_FILE" >&2
    exit 2
fi

prefix=$(realpath -m "$1")
toolchain=$(realpath "$2")
stamp="$prefix/velmora-windows-deps.done"
jobs=$(nproc)

if [ -f "$stamp" ]; then
    echo "windows-deps: using the libraries built before in $prefix ($(cat "$stamp"))"
    exit 0
fi

key=$( { cat "$0" "$toolchain"; dpkg-query -W -f='${Version}\n' libpng-dev libjpeg62-turbo-dev 2>/dev/null; } | sha256sum | cut -c1-16)
cache="${VELMORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}/windows-deps/$key"

if [ -f "$cache/velmora-windows-deps.done" ]; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    cp -a "$cache" "$prefix"
    echo "windows-deps: copied the libraries built before from $cache ($(cat "$stamp"))"
    exit 0
fi

work="$prefix.src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"

# Debian's sources with Debian's patches applied (needs a deb-src entry; see install-deps.sh).
echo "windows-deps: fetching the sources of libpng1.6 and libjpeg-turbo"
fetch() { apt-get source -qq libpng1.6 libjpeg-turbo > source.log 2>&1; }

# Package lists older than the deb-src entry know no sources yet: refresh them once (as root).
if ! fetch && ! { [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch; }; then
    cat source.log >&2
    exit 1
fi

png_src=$(find . -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
jpeg_src=$(find . -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)

if [ -z "$png_src" ] || [ -z "$jpeg_src" ]; then
    echo "windows-deps: the source packages did not unpack as expected" >&2
    exit 1
fi

common=(
    -G "Unix Makefiles"
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
    -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include"
)

# MinGW's zlib is offered both as libz.a and as the import library of zlib1.dll: take the static one.
zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

echo "windows-deps: building $png_src"
cmake -S "$png_src" -B png-build "${common[@]}" "${zlib[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF > png.log 2>&1 \
    && cmake --build png-build -j "$jobs" >> png.log 2>&1 \
    && cmake --install png-build >> png.log 2>&1 || { tail -n 40 png.log >&2; exit 1; }

echo "windows-deps: building $jpeg_src"
cmake -S "$jpeg_src" -B jpeg-build "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=OFF > jpeg.log 2>&1 \
    && cmake --build jpeg-build -j "$jobs" >> jpeg.log 2>&1 \
    && cmake --install jpeg-build >> jpeg.log 2>&1 || { tail -n 40 jpeg.log >&2; exit 1; }
# Debian's libjpeg-dev also ships the internal header, which JUCE's JPEG loader includes.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# JUCE includes jpeglib.h inside a namespace of its own, after the Windows headers, and with GCC
# names jpeglibNamespace::boolean. jconfig.h skips its typedef of boolean once the Windows headers
# have declared theirs: declare it always (the same type, unsigned char, which C++ lets a typedef
# repeat).
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: JUCE needs boolean in the namespace it includes this in */|' "$prefix/include/jconfig.h"
grep -q '^#if 1 /\* always' "$prefix/include/jconfig.h" || { echo "windows-deps: jconfig.h not as expected" >&2; exit 1; }

for file in lib/libpng16.a lib/libjpeg.a include/jpegint.h; do
    [ -f "$prefix/$file" ] || { echo "windows-deps: $file was not installed" >&2; exit 1; }
done

echo "${png_src#./} ${jpeg_src#./}" > "$stamp"
rm -rf "$work"
echo "windows-deps: installed $(cat "$stamp") into $prefix"

# Kept for the next clone; a copy that fails to land is simply not kept.
mkdir -p "$(dirname "$cache")"
partial="$cache.partial.$$"
if cp -a "$prefix" "$partial" 2>/dev/null && mv -T "$partial" "$cache" 2>/dev/null; then
    echo "windows-deps: kept a copy in $cache"
else
    rm -rf "$partial"
fi
