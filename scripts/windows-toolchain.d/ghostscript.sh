# Ghostscript for Windows: gsdll64.dll, which magick.exe loads (MAGICK_GHOSTSCRIPT_PATH names
# its folder) to render EPS. From Debian's ghostscript source, the newest of Debian 13
# ("trixie") and unstable ("sid") that the mirror serves whole. Debian's source leaves out the
# libraries that upstream's carries, so they come from Debian's sources too: Debian 13's, as
# ImageMagick's, but for FreeType, whose newest of the same releases is taken, because
# Ghostscript's makefile names files that only FreeType 2.14 has (the newer lcms2 of unstable
# does not build with Ghostscript's compiler flags). jbig2dec and OpenJPEG are there only
# because without them configure leaves out Ghostscript's PDF interpreter.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

ghostscript() {
  local gs_start=$SECONDS
  # Raised whenever what goes into gsdll64.dll changes, so that a cache built before is
  # built again: 2 Windows file names, 3 names in UTF-8, 4 the CMYK profile beside the DLL.
  local recipe=4 present
  for present in "$cache"/ghostscript-*-mingw64; do
    if [ -f "$present/bin/gsdll64.dll" ] && [ "$(cat "$present/RECIPE" 2>/dev/null)" = "$recipe" ]; then
      say "Ghostscript $(cat "$present/VERSION") for Windows is present in $present"
      return
    fi
  done

  local work=$cache/build-ghostscript-mingw64
  local deps=$work/deps stage=$work/stage gs=$work/ghostscript
  rm -rf "$deps" "$stage"
  mkdir -p "$work" "$stage/bin"
  debian_source "trixie sid" ghostscript '*' "$gs"
  record_source "$stage" "$gs"
  # LICENSE says which licence covers which part of the source: the AGPL (doc/COPYING) for
  # Ghostscript and its fonts, with exceptions, and Adobe's for the CMaps. Brotli is
  # upstream's copy, which Debian's source keeps.
  record_licences "$stage" "$gs" -n ghostscript LICENSE doc/COPYING
  record_licences "$stage" "$gs/brotli" -n brotli LICENSE

  # Configure builds the libraries it finds in these folders of its own source tree itself.
  local libs=(
    # <Debian source> <folder in Ghostscript's tree> <releases> <licence files>...
    "zlib zlib trixie LICENSE"
    "libpng1.6 libpng trixie LICENSE"
    "lcms2 lcms2 trixie LICENSE"
    "freetype freetype trixie,sid LICENSE.TXT docs/FTL.TXT docs/GPLv2.TXT"
    "jbig2dec jbig2dec trixie COPYING LICENSE"
    "openjpeg2 openjpeg trixie LICENSE"
  )
  local entry lib folder codenames licences
  for entry in "${libs[@]}"; do
    read -r lib folder codenames licences <<<"$entry"
    codenames=${codenames//,/ }
    debian_source "$codenames" "$lib" '*' "$work/$lib"
    record_source "$stage" "$work/$lib"
    # shellcheck disable=SC2086 # a list of files
    record_licences "$stage" "$work/$lib" -n "$folder" $licences
    rm -rf "${gs:?}/$folder"
    cp -a "$work/$lib" "$gs/$folder"
    printf '[%s]\nbuilt by the ghostscript commands below, from the folder %s/ of its tree\n\n' \
      "$folder" "$folder" >>"$stage/BUILD-OPTIONS.txt"
  done
  # Ghostscript's own libjpeg would be IJG's, which Debian has no source of.
  static_libjpeg_turbo "$work" "$deps" "$stage"

  # OpenJPEG's CMake build writes these two headers, which Ghostscript's makefile compiles
  # with; written here the same way, for MinGW-w64's C library. It also lists two headers
  # that OpenJPEG 2.5 no longer has and that no source includes.
  local opj=$gs/openjpeg/src/lib/openjp2 major minor build
  opj_version() { sed -n "s/^set(OPENJPEG_VERSION_$1 \([0-9]*\))$/\1/p" "$gs/openjpeg/CMakeLists.txt"; }
  major=$(opj_version MAJOR) minor=$(opj_version MINOR) build=$(opj_version BUILD)
  sed -e "s/@OPENJPEG_VERSION_MAJOR@/$major/" -e "s/@OPENJPEG_VERSION_MINOR@/$minor/" \
    -e "s/@OPENJPEG_VERSION_BUILD@/$build/" "$opj/opj_config.h.cmake.in" >"$opj/opj_config.h"
  sed -e "s/@PACKAGE_VERSION@/$major.$minor.$build/" \
    -e 's/^#cmakedefine \(OPJ_HAVE_MALLOC_H\|OPJ_HAVE__ALIGNED_MALLOC\)$/#define \1/' \
    -e 's:^#cmakedefine \([A-Za-z_]*\).*:/* #undef \1 */:' \
    "$opj/opj_config_private.h.cmake.in" >"$opj/opj_config_private.h"
  local h
  for h in opj_inttypes.h opj_stdint.h; do
    [ -f "$opj/$h" ] || echo '/* Named by Ghostscript makefile; OpenJPEG 2.5 has no such header. */' >"$opj/$h"
  done

  # Ghostscript's Unix platform layer, which it uses for MinGW-w64 too, calls setenv.
  say "building setenv for Ghostscript into $deps"
  "$host-gcc-posix" -O2 -c "$parts/setenv.c" -o "$work/setenv.o"
  "$host-ar" rcs "$deps/lib/libsetenv.a" "$work/setenv.o"

  # The PostScript resources, fonts and ICC profiles are compiled in, so the DLL needs no
  # file beside it. CCAUX builds the tools that generate code during the build. Everything
  # that would reach outside the DLL (X, CUPS, GTK, fontconfig, D-Bus, libpaper, iconv...)
  # is off, and so are the languages and devices that EPS to PNG does not need. Debian's
  # security fixes to lcms2 declare variables after statements, which Ghostscript's own
  # flags would make an error.
  # shellcheck disable=SC2054 # commas inside an argument
  local configure=(./configure --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" "--host=$host"
    "CC=$host-gcc-posix" CCAUX=gcc "CFLAGS=-O2 -Wno-error=declaration-after-statement"
    "CPPFLAGS=-I$deps/include"
    "LDFLAGS=-L$deps/lib -static -static-libgcc"
    --with-drivers=PNG,JPEG,PBM,BMP,bbox --disable-contrib
    --without-x --disable-cups --without-pdftoraster --disable-gtk --disable-fontconfig
    --disable-dbus --without-libidn --without-libpaper --without-ijs --without-libtiff
    --with-libiconv=no --without-tesseract --without-urf --without-so --without-cal
    --with-pcl=no --with-xps=no --with-gpdl=no)
  cd "$gs"
  # Our patches, each with its reason and the test that holds it in its header.
  local patch
  for patch in "$parts"/ghostscript-windows-file-names.patch \
    "$parts"/ghostscript-windows-unicode-names.patch; do
    if ! patch -p1 -R -s -f --dry-run <"$patch" >/dev/null; then
      say "applying $patch"
      patch -p1 <"$patch"
    fi
  done
  say "configuring Ghostscript for Windows in $gs"
  "${configure[@]}"
  # The PDF interpreter decrypts with RC4, whose module only the pdfwrite device brings in.
  # shellcheck disable=SC2016 # a make variable
  local add_rc4='s|^FEATURE_DEVS=|FEATURE_DEVS=$(GLD)sarc4.dev |'
  sed -i "$add_rc4" Makefile
  # so-only builds the DLL alone: the programs around it do not link statically. The default
  # search path configure writes is a Unix one, /usr/local/share/ghostscript/…, joined with
  # ":"; with the Windows file names of the patch it would be one name, and on Windows those
  # folders would be looked for on the working folder's drive. Everything it would find is
  # compiled in, so the DLL has none.
  local make=(make -j"$jobs" so-only XTRALIBS=-lsetenv GS_LIB_DEFAULT=)
  say "building Ghostscript for Windows with $jobs jobs ($(elapsed) so far)"
  "${make[@]}"
  local dll
  dll=$(find sobin -name 'libgs-*.dll' -type f | head -n 1)
  check_imports "$dll"
  record_options "$stage" ghostscript "${configure[@]}"
  record_options "$stage" ghostscript sed -i "$add_rc4" Makefile
  record_options "$stage" ghostscript "${make[@]}"

  # ImageMagick looks for Ghostscript's DLL under the name of upstream's Windows build.
  "$host-strip" -o "$stage/bin/gsdll64.dll" "$dll"
  # The CMYK profile the DLL draws a CMYK page with (compiled into it), from the same tree: psd2jpg
  # gives it to a CMYK JPEG, which says so what its numbers mean.
  cp "$gs/iccprofiles/default_cmyk.icc" "$stage/bin/default_cmyk.icc"
  local version
  version=$(cut -d' ' -f2 "$gs/.unpacked")
  version=${version#*:}
  version=${version%-*}
  version=${version%%[~+]*}
  echo "$version" >"$stage/VERSION"
  echo "$recipe" >"$stage/RECIPE"
  local prefix=$cache/ghostscript-$version-mingw64
  install_stage "$stage" "$prefix" "$cache/ghostscript-*-mingw64"

  cd "$cache"
  say "removing $work"
  rm -rf "$work"
  say "Ghostscript $version for Windows is in $prefix ($(du -sh "$prefix/bin/gsdll64.dll" | cut -f1)), built in $(elapsed "$gs_start") from $(tr '\n' ' ' <"$prefix/SOURCES")"
}
