# zlib, libjpeg-turbo and libpng as static libraries for Windows, from the sources of Debian 13
# ("trixie"), which keeps these upstream versions for its whole life with its fixes as
# patches. Each is unpacked into <work>/<package>, installed into the folder <deps>, where
# only the build that asked for it looks, and recorded in <prefix>.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

# static_zlib <work> <deps> <prefix>
static_zlib() {
  local work=$1 deps=$2 prefix=$3
  debian_source trixie zlib '*' "$work/zlib"
  cd "$work/zlib"
  say "building zlib for Windows into $deps"
  # configure takes its cross tools from CHOST; --static builds no zlib1.dll to depend on.
  local configure=(./configure --static --prefix="$deps")
  CHOST=$host CC="$host-gcc-posix" CFLAGS=-O2 "${configure[@]}"
  make -j"$jobs" install
  record_source "$prefix" "$work/zlib"
  record_licences "$prefix" "$work/zlib" LICENSE
  record_options "$prefix" zlib env "CHOST=$host" "CC=$host-gcc-posix" CFLAGS=-O2 "${configure[@]}"
}

# static_libjpeg_turbo <work> <deps> <prefix>
static_libjpeg_turbo() {
  local work=$1 deps=$2 prefix=$3
  debian_source trixie libjpeg-turbo '*' "$work/libjpeg-turbo"
  say "building libjpeg-turbo for Windows into $deps"
  # ImageMagick and Ghostscript use the libjpeg API alone, not TurboJPEG's.
  local configure=(cmake -S "$work/libjpeg-turbo" -B "$work/libjpeg-turbo-build" -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps"
    -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF)
  rm -rf "$work/libjpeg-turbo-build"
  "${configure[@]}"
  cmake --build "$work/libjpeg-turbo-build" --parallel "$jobs"
  cmake --install "$work/libjpeg-turbo-build"
  record_source "$prefix" "$work/libjpeg-turbo"
  record_licences "$prefix" "$work/libjpeg-turbo" LICENSE.md README.ijg
  record_options "$prefix" libjpeg-turbo "${configure[@]}"
}

# static_libpng <work> <deps> <prefix>: after static_zlib.
static_libpng() {
  local work=$1 deps=$2 prefix=$3
  debian_source trixie libpng1.6 '*' "$work/libpng1.6"
  cd "$work/libpng1.6"
  say "building libpng for Windows into $deps"
  local configure=(./configure "--host=$host" --prefix="$deps" --disable-shared --enable-static
    --disable-tests --disable-tools "CC=$host-gcc-posix" CFLAGS=-O2
    "CPPFLAGS=-I$deps/include" "LDFLAGS=-L$deps/lib" "PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig")
  "${configure[@]}"
  make -j"$jobs" install
  record_source "$prefix" "$work/libpng1.6"
  record_licences "$prefix" "$work/libpng1.6" -n libpng LICENSE
  record_options "$prefix" libpng "${configure[@]}"
}
