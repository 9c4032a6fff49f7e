# Qt for Windows, from Debian's own qt6-base source of the host Qt's version (Debian 12
# "bookworm" here), because a cross-built Qt must match the host Qt whose moc, rcc and uic it
# uses. Its zlib, libpng, libjpeg, FreeType, HarfBuzz and PCRE2 are the copies in Qt's source.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

qt() {
  local source_package source_version upstream prefix work srcdir
  source_package=$(dpkg-query -W -f='${source:Package}' qt6-base-dev)
  source_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
  upstream=${source_version#*:}
  upstream=${upstream%%+*}
  upstream=${upstream%%-*}
  prefix=$cache/qt-$upstream-mingw64
  work=$cache/build-qt-$upstream-mingw64
  srcdir=$work/source

  # Debian's source leaves out src/3rdparty/wintab, which tablet events need; Direct2D stays
  # on, because without it the windows platform plugin does not link. pkg-config would
  # answer with the Linux host's libraries. Debian keeps the host Qt's CMake packages in
  # /usr/lib/<multiarch>/cmake, not in /usr/lib/cmake where Qt looks unless told; the
  # installed Qt records the folder, so projects built against it find moc and uic as well.
  local configure_args=(
    -xplatform win32-g++ -qt-host-path /usr -prefix "$prefix"
    -release -shared -opensource -confirm-license -nomake examples -nomake tests
    -no-pkg-config -no-opengl -no-dbus -no-icu
    -no-feature-tabletevent -no-feature-sql -no-feature-network -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-vulkan
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    "-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"
  )

  if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    if [ -f "$prefix/SOURCES" ] && [ -d "$prefix/licenses/qt" ] && [ -f "$prefix/BUILD-OPTIONS.txt" ]; then
      say "Qt $upstream for Windows is present in $prefix"
      return
    fi
    # A prefix built before it recorded its licences and source gets them from the source
    # it was built from, without building it again.
    say "Qt $upstream for Windows is present in $prefix, without its licences and source: adding them"
    debian_source "$(host_codename)" "$source_package" "${upstream}[+~-]*" "$srcdir" "$source_version"
    qt_records "$prefix" "$srcdir" "${configure_args[@]}"
    cd "$cache"
    say "removing $work"
    rm -rf "$work"
    return
  fi

  local qt_start=$SECONDS
  mkdir -p "$work"
  debian_source "$(host_codename)" "$source_package" "${upstream}[+~-]*" "$srcdir" "$source_version"

  # A build folder is resumed only when it was configured, completely, with these options.
  local build=$work/build
  local stamp=$build/.configured
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${configure_args[*]}" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    cd "$build"
    say "configuring Qt $upstream for Windows in $build"
    "$srcdir/configure" "${configure_args[@]}"
    printf '%s' "${configure_args[*]}" >"$stamp"
  fi

  cd "$build"
  say "building Qt $upstream for Windows in $build with $jobs jobs ($(elapsed) so far)"
  cmake --build . --parallel "$jobs"

  local stage=$work/stage
  rm -rf "$stage"
  say "installing Qt $upstream for Windows into $stage$prefix"
  DESTDIR=$stage cmake --install .
  qt_records "$stage$prefix" "$srcdir" "${configure_args[@]}"
  mkdir -p "$(dirname "$prefix")"
  install_stage "$stage$prefix" "$prefix" "$cache/qt-*-mingw64"

  cd "$cache"
  say "removing $work"
  rm -rf "$work"
  say "Qt $upstream for Windows is in $prefix ($(du -sh "$prefix" | cut -f1)), built in $(elapsed "$qt_start")"
}

# The host's own release, which has the host Qt's version.
host_codename() {
  (. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
}

# qt_records <prefix> <srcdir> <configure argument>...: Qt's licence texts and notes, and
# those of the third-party code in its source, which are all that its licences ask for.
qt_records() {
  local prefix=$1 srcdir=$2 dir f
  shift 2
  rm -rf "$prefix/licenses/qt" "$prefix/SOURCES" "$prefix/BUILD-OPTIONS.txt"
  record_licences "$prefix" "$srcdir" -n qt
  cp "$srcdir"/LICENSES/* "$prefix/licenses/qt/"
  for dir in "$srcdir"/src/3rdparty/*/; do
    for f in "$dir"*; do
      case ${f##*/} in
      LICEN[CS]E* | COPYING* | COPYRIGHT* | *-license.txt | *-LICENSE.txt | *_LICENSE | qt_attribution.json)
        mkdir -p "$prefix/licenses/qt/3rdparty/$(basename "$dir")"
        cp "$f" "$prefix/licenses/qt/3rdparty/$(basename "$dir")/"
        ;;
      esac
    done
  done
  record_source "$prefix" "$srcdir"
  record_options "$prefix" qt configure "$@"
}
