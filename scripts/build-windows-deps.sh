#!/usr/bin/env bash
# Builds the static libraries the Windows build links, for 64-bit Windows (MinGW-w64), from
# Debian's own source packages:
#   - libpng and libjpeg-turbo: Debian's JUCE decodes images with the system's libraries instead of
#     bundled copies;
#   - libogg, libvorbis and libFLAC, which the framework's Ogg Vorbis and FLAC codecs call (as they
#     call Debian's on Linux);
#   - libmpg123, libmp3lame and TagLib: the renderer's MP3 decoder and encoder, and its tags;
#   - libopus and FFmpeg's libavformat, libavcodec, libswresample and libavutil: the renderer's M4A (AAC, ALAC),
#     Opus, WMA, WavPack, Monkey's Audio, AIFF-C and CAF, FFmpeg configured with only the
#     demuxers, muxers, decoders and encoders those need.
# zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/build-windows-deps.sh PREFIX TOOLCHAIN_FILE
#
# Installs into PREFIX (a folder in the build tree, never the system's MinGW tree). Once PREFIX
# holds the libraries this does nothing, so rebuilds do not repeat it; remove PREFIX to redo it.
# A finished build is also kept in the user's cache folder (VELMORA_CACHE_DIR, by default
# ~/.cache/velmora), keyed by this script, the toolchain file and the versions of Debian's
# packages of these libraries, so that a fresh clone on the same machine copies it instead of
# building it. VELMORA_DEPS_JOBS sets the compile jobs (default: one per core).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX TOOLCHAIN_FILE" >&2
    exit 2
fi

prefix=$(realpath -m "$1")
toolchain=$(realpath "$2")
stamp="$prefix/velmora-windows-deps.done"
jobs=${VELMORA_DEPS_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
sources=(libpng1.6 libjpeg-turbo libogg libvorbis flac mpg123 lame taglib opus ffmpeg)
# The Debian packages whose versions say which sources apt-get would fetch.
versioned=(libpng-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev libflac-dev libmpg123-dev libmp3lame-dev
    libtag1-dev libopus0 libavformat-dev)

key=$( { cat "$0" "$toolchain"; dpkg-query -W -f='${Version}\n' "${versioned[@]}" 2>/dev/null; } | sha256sum | cut -c1-16)
keyfile="$prefix/velmora-windows-deps.key"

# A PREFIX made by another version of this script, or from other sources, is made again.
if [ -f "$stamp" ] && [ "$(cat "$keyfile" 2>/dev/null)" = "$key" ]; then
    echo "windows-deps: using the libraries built before in $prefix ($(cat "$stamp"))"
    exit 0
fi

cache="${VELMORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}/windows-deps/$key"

if [ -f "$cache/velmora-windows-deps.done" ]; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    cp -a "$cache" "$prefix"
    echo "$key" > "$keyfile"
    echo "windows-deps: copied the libraries built before from $cache ($(cat "$stamp"))"
    exit 0
fi

work="$prefix.src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
# pkg-config finds the libraries built here, never the build machine's.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"

# Debian's sources with Debian's patches applied (needs a deb-src entry; see install-deps.sh).
echo "windows-deps: fetching the sources of ${sources[*]}"
fetch() { apt-get source -qq "${sources[@]}" > source.log 2>&1; }

# Package lists older than the deb-src entry know no sources yet: refresh them once (as root).
if ! fetch && ! { [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch; }; then
    cat source.log >&2
    exit 1
fi

# The unpacked source folder of a package, e.g. libpng1.6-1.6.39.
source_of() {
    local dir
    dir=$(find . -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
    [ -n "$dir" ] || { echo "windows-deps: the source package $1 did not unpack as expected" >&2; exit 1; }
    echo "${dir#./}"
}

# Runs a step with its output in NAME.log, shown (the end of it) only when it fails.
logged() {
    local log=$1.log
    shift
    "$@" >> "$log" 2>&1 || { tail -n 40 "$log" >&2; echo "windows-deps: $* failed" >&2; exit 1; }
}

# MinGW's zlib is offered both as libz.a and as the import library of zlib1.dll: take the static one.
zlib=(-DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include)

cmake_build() { # NAME SOURCE CMAKE-OPTIONS...
    local name=$1 src=$2
    shift 2
    echo "windows-deps: building $src"
    logged "$name" cmake -S "$src" -B "$name-build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
        -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" -DCMAKE_PREFIX_PATH=/ -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$triple" \
        -DBUILD_SHARED_LIBS=OFF "$@"
    logged "$name" cmake --build "$name-build" -j "$jobs"
    logged "$name" cmake --install "$name-build"
}

autotools_build() { # NAME SOURCE MAKE-TARGET CONFIGURE-OPTIONS...
    local name=$1 src=$2 target=$3
    shift 3
    echo "windows-deps: building $src"
    mkdir -p "$name-build"
    (cd "$name-build" && logged "../$name" "../$src/configure" --host=$triple --prefix="$prefix" \
        --enable-static --disable-shared CC=$triple-gcc-posix CXX=$triple-g++-posix "$@")
    logged "$name" make -C "$name-build" -j "$jobs" ${target:+"$target"}
}

png_src=$(source_of libpng1.6)
cmake_build png "$png_src" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

jpeg_src=$(source_of libjpeg-turbo)
cmake_build jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=OFF
# Debian's libjpeg-dev also ships the internal header, which JUCE's JPEG loader includes.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# JUCE includes jpeglib.h inside a namespace of its own, after the Windows headers, and with GCC
# names jpeglibNamespace::boolean. jconfig.h skips its typedef of boolean once the Windows headers
# have declared theirs: declare it always (the same type, unsigned char, which C++ lets a typedef
# repeat).
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: JUCE needs boolean in the namespace it includes this in */|' "$prefix/include/jconfig.h"
grep -q '^#if 1 /\* always' "$prefix/include/jconfig.h" || { echo "windows-deps: jconfig.h not as expected" >&2; exit 1; }

ogg_src=$(source_of libogg)
cmake_build ogg "$ogg_src" -DINSTALL_DOCS=OFF
cmake_build vorbis "$(source_of libvorbis)" -DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a"
cmake_build flac "$(source_of flac)" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=OFF
# Debian's TagLib takes utfcpp from the system (libutfcpp-dev, headers only, which serve any target).
cmake_build taglib "$(source_of taglib)" "${zlib[@]}" -DBUILD_BINDINGS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-isystem /usr/include/utf8cpp"

# libmpg123 alone (not the player), with the portable decoder; libmp3lame alone (not the program).
autotools_build mpg123 "$(source_of mpg123)" "src/libmpg123/libmpg123.la" --with-cpu=generic_fpu \
    --with-audio=dummy --with-default-audio=dummy --enable-modules=no --enable-network=no --disable-lfs-alias
mkdir -p "$prefix/lib" "$prefix/include"
cp mpg123-build/src/libmpg123/.libs/libmpg123.a "$prefix/lib/"
cp mpg123-build/src/libmpg123/mpg123.h "$(source_of mpg123)/src/libmpg123/fmt123.h" "$prefix/include/"
autotools_build lame "$(source_of lame)" "" --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks
logged lame make -C lame-build/libmp3lame install
logged lame make -C lame-build/include install
# libopus (its CMake files are incomplete in the 1.3.1 release), without _FORTIFY_SOURCE, whose
# checks MinGW provides only in libssp.
autotools_build opus "$(source_of opus)" "" --disable-doc --disable-extra-programs --disable-stack-protector \
    CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
logged opus make -C opus-build install

# FFmpeg: the containers and codecs the renderer reads and writes, nothing else (no programs, no
# devices, filters, scalers, network or hardware APIs, and no assembly, which would need nasm: the
# C paths), with libopus for Opus output and libswresample, which FFmpeg's Opus decoder (the one
# the Linux build decodes with) needs.
ffmpeg_src=$(source_of ffmpeg)
join() { local IFS=,; echo "$*"; }
demuxers=(mov ogg asf wv ape aiff caf)
muxers=(ipod mp4 ogg opus wv aiff caf)
decoders=(aac alac opus wmav1 wmav2 wmapro wmalossless ape wavpack
    pcm_s8 pcm_u8 pcm_s16be pcm_s16le pcm_s24be pcm_s24le pcm_s32be pcm_s32le pcm_f32be pcm_f32le pcm_f64be pcm_f64le
    pcm_alaw pcm_mulaw adpcm_ima_qt)
encoders=(aac alac libopus wavpack pcm_s16be pcm_s16le pcm_s24be pcm_s24le pcm_s32be pcm_s32le pcm_f32be pcm_f32le
    pcm_f64be pcm_f64le pcm_alaw pcm_mulaw)
echo "windows-deps: building $ffmpeg_src"
mkdir -p ffmpeg-build
(cd ffmpeg-build && logged ../ffmpeg "../$ffmpeg_src/configure" \
    --prefix="$prefix" --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=$triple- \
    --cc=$triple-gcc-posix --cxx=$triple-g++-posix --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug --disable-autodetect \
    --disable-network --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
    --disable-everything --disable-x86asm --enable-zlib --enable-libopus \
    --extra-cflags="-I/usr/$triple/include" --extra-ldflags="-L/usr/$triple/lib" \
    --enable-demuxer="$(join "${demuxers[@]}")" --enable-muxer="$(join "${muxers[@]}")" \
    --enable-decoder="$(join "${decoders[@]}")" --enable-encoder="$(join "${encoders[@]}")" \
    --enable-parser=aac,opus)
# configure leaves out, without a word, a component whose dependencies are missing: check them all.
for component in "${demuxers[@]/%/_demuxer}" "${muxers[@]/%/_muxer}" "${decoders[@]/%/_decoder}" "${encoders[@]/%/_encoder}"; do
    grep -q "^#define CONFIG_${component^^} 1" ffmpeg-build/config_components.h \
        || { echo "windows-deps: FFmpeg was configured without $component" >&2; exit 1; }
done
logged ffmpeg make -C ffmpeg-build -j "$jobs"
logged ffmpeg make -C ffmpeg-build install

for file in lib/libpng16.a lib/libjpeg.a include/jpegint.h lib/libogg.a lib/libvorbis.a lib/libvorbisenc.a \
    lib/libvorbisfile.a lib/libFLAC.a lib/libtag.a lib/libopus.a lib/libmpg123.a lib/libmp3lame.a \
    lib/libavformat.a lib/libavcodec.a lib/libswresample.a lib/libavutil.a; do
    [ -f "$prefix/$file" ] || { echo "windows-deps: $file was not installed" >&2; exit 1; }
done

for package in "${sources[@]}"; do echo -n "$(source_of "$package") "; done | sed 's/ $//' > "$stamp"
echo "$key" > "$keyfile"
cd /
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
