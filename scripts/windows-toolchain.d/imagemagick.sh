# ImageMagick for Windows: one static magick.exe, from Debian 13's ("trixie") imagemagick
# source, which keeps this upstream version for its whole life with its fixes as patches. It
# has only what PSD and EPS to JPEG need: the JPEG and zlib delegates (PSD layers may be
# zip-compressed) and PNG, in which Ghostscript handed over an EPS's page before
# eps-page-uncompressed below; left in, as taking it out would change what the package's
# licences and sources list for no gain in speed.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

imagemagick() {
  local im_start=$SECONDS version=7.1.1-43
  # Raised whenever what goes into magick.exe changes, so that a cache built before is
  # built again: 2 added PNG, 3 the English messages, 4 the EPS bounding box (atend), 5 the
  # tone of 32-bit PSD, 6 the flatten of one picture, 7 that flatten where the picture stands
  # and PNG's alpha channel, 8 its opaque and clear pixels taken as they are, 9 the EPS page
  # handed over uncompressed, and Debian's security fixes built for Windows.
  local recipe=9
  local prefix=$cache/imagemagick-$version-mingw64
  if [ -f "$prefix/bin/magick.exe" ] && [ "$(cat "$prefix/RECIPE" 2>/dev/null)" = "$recipe" ]; then
    say "ImageMagick $version for Windows is present in $prefix"
    return
  fi

  local work=$cache/build-imagemagick-$version-mingw64
  local deps=$work/deps stage=$work/stage
  rm -rf "$deps" "$stage"
  mkdir -p "$work" "$stage/bin"
  debian_source trixie imagemagick "${version/-/.}+*" "$work/imagemagick"
  record_source "$stage" "$work/imagemagick"
  record_licences "$stage" "$work/imagemagick" -n ImageMagick LICENSE NOTICE
  static_zlib "$work" "$deps" "$stage"
  static_libjpeg_turbo "$work" "$deps" "$stage"
  static_libpng "$work" "$deps" "$stage"

  # Zero configuration compiles the configuration files in, so magick.exe needs no file
  # beside it. Every delegate that configure would otherwise take from wherever it finds
  # one is turned off by name; pkg-config sees only the delegates built above.
  # Debian's patches to configure.ac and the Makefile.am files (manual pages, links in the
  # documentation, Debian's own policy file, link flags of modules) do not take effect:
  # Debian regenerates the build system, and this build uses upstream's as it is.
  # OpenMP stays off: built with it (GCC's libgomp, static), print-size files were no faster
  # under Wine on two cores, most of them slower (A1 PSD 7.6 s against 8.1 s, A0 PSD 14.9 s
  # against 18.2 s, 20,000-pixel PSB 35.6 s against 44.7 s, A1 EPS 14.2 s against 13.3 s).
  # Measured again with the flatten patch below (A1 posters, two threads against one, five
  # runs alternating): no difference beyond the runs' own spread. What is left to share out
  # is the flatten of an EPS's page, about 6 % of its conversion; reading the PSD or PNG,
  # Ghostscript and the JPEG encoder run on one thread either way. ImageMagick uses one
  # thread less than the PC has cores, so a 4-core PC would gain about 4 % on an EPS and an
  # 8-core one 5 %, a PSD nothing.
  local configure=(./configure
    "--host=$host" --disable-shared --enable-static --without-modules --disable-openmp
    --disable-opencl --disable-installed --enable-zero-configuration --disable-docs
    --disable-dpc --without-magick-plus-plus --without-perl --without-x
    --with-quantum-depth=16 --disable-hdri --with-jpeg --with-zlib --with-png
    --without-autotrace --without-bzlib --without-djvu --without-dmr --without-dps
    --without-fftw --without-flif --without-fontconfig --without-fpx --without-freetype
    --without-gdi32 --without-gslib --without-gvc --without-heic --without-jbig
    --without-jxl --without-lcms --without-lqr --without-lzma --without-openexr
    --without-openjp2 --without-pango --without-raqm --without-raw
    --without-rsvg --without-tiff --without-uhdr --without-webp --without-wmf --without-xml
    --without-zip --without-zstd
    "CC=$host-gcc-posix" "CXX=$host-g++-posix" CFLAGS=-O2 CXXFLAGS=-O2
    "CPPFLAGS=-I$deps/include" "LDFLAGS=-L$deps/lib"
    PKG_CONFIG=pkg-config "PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig" PKG_CONFIG_PATH=
  )
  cd "$work/imagemagick"
  # Our patches, each with its reason and the test that holds it in its header.
  local patch
  for patch in "$parts"/imagemagick-eps-atend.patch "$parts"/imagemagick-psd-32bit-linear.patch \
    "$parts"/imagemagick-flatten-one-picture.patch "$parts"/imagemagick-png-alpha-first.patch \
    "$parts"/imagemagick-eps-page-uncompressed.patch \
    "$parts"/imagemagick-mingw-security-backports.patch; do
    if ! patch -p1 -R -s -f --dry-run <"$patch" >/dev/null; then
      say "applying $patch"
      patch -p1 <"$patch"
    fi
  done
  # Zero configuration compiles in an empty message map, which leaves messages as their tags
  # (ImproperImageHeader where Linux says "improper image header"). The English messages
  # file goes in its place, read by the same code that would read it from a file.
  say "compiling ImageMagick's English messages into MagickCore/locale.c"
  sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/^/    "/' -e 's/$/\\n"/' config/english.xml >"$work/english.c"
  awk -v strings="$work/english.c" '
    skip { if (/;$/) skip = 0; next }
    /^ *\*LocaleMap =$/ {
      print
      while ((getline line <strings) > 0) print line
      print "    ;"
      skip = 1
      next
    }
    { print }' MagickCore/locale.c >MagickCore/locale.c.english
  if ! grep -q 'improper image header' MagickCore/locale.c.english; then
    say "found no message map to replace in MagickCore/locale.c"
    exit 1
  fi
  mv MagickCore/locale.c.english MagickCore/locale.c
  say "configuring ImageMagick $version for Windows in $work/imagemagick"
  "${configure[@]}"
  local built
  built=$(sed -n 's/^#define MagickLibVersionText *"\(.*\)"$/\1/p; s/^#define MagickLibAddendum *"\(.*\)"$/\1/p' \
    MagickCore/version.h | tr -d '\n')
  if [ "$built" != "$version" ]; then
    say "Debian's source is ImageMagick $built, not $version"
    exit 1
  fi
  local delegate
  for delegate in JPEG PNG ZLIB; do
    if ! grep -qsE "^#define (MAGICKCORE_)?${delegate}_DELEGATE 1" config/config.h MagickCore/magick-baseconfig.h; then
      say "configure did not take the $delegate delegate"
      exit 1
    fi
  done

  say "building ImageMagick $version for Windows with $jobs jobs ($(elapsed) so far)"
  # Linked wholly static so magick.exe runs alone on any Windows: libtool hands the linker
  # -static only for its own -all-static, and drops a plain -static.
  local make=(make -j"$jobs" "LDFLAGS=-L$deps/lib -static-libgcc -static-libstdc++ -all-static")
  "${make[@]}"
  check_imports utilities/magick.exe
  record_options "$stage" ImageMagick "${configure[@]}"
  record_options "$stage" ImageMagick "${make[@]}"

  "$host-strip" -o "$stage/bin/magick.exe" utilities/magick.exe
  echo "$built" >"$stage/VERSION"
  echo "$recipe" >"$stage/RECIPE"
  install_stage "$stage" "$prefix" "$cache/imagemagick-*-mingw64"

  cd "$cache"
  say "removing $work"
  rm -rf "$work"
  say "ImageMagick $version for Windows is in $prefix ($(du -sh "$prefix/bin/magick.exe" | cut -f1)), built in $(elapsed "$im_start") from $(tr '\n' ' ' <"$prefix/SOURCES")"
}
