# The MinGW-w64 runtime DLLs that the package ships beside psd2jpg.exe and Qt's DLLs come from
# this machine's Debian packages: libstdc++-6.dll and libgcc_s_seh-1.dll from
# gcc-mingw-w64-x86-64-posix-runtime (source gcc-mingw-w64, which builds them from Debian's
# GCC source), libwinpthread-1.dll from mingw-w64-x86-64-dev (source mingw-w64). Nothing is
# built here: mingw-runtime/ records their licences and their Debian source packages, both a
# package's own and those its Built-Using field names: gcc-mingw-w64 holds only the recipe,
# and the DLLs are GPL object code whose source is GCC's, Debian's gcc-<major>.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

mingw_runtime() {
  local prefix=$cache/mingw-runtime recipe=2
  if [ "$(cat "$prefix/RECIPE" 2>/dev/null)" = "$recipe" ] &&
    [ "$(cat "$prefix/PACKAGES" 2>/dev/null)" = "$(mingw_runtime_packages)" ]; then
    say "the MinGW-w64 runtime's licences and sources are present in $prefix"
    return
  fi

  local work=$cache/build-mingw-runtime stage=$cache/build-mingw-runtime/stage
  rm -rf "$work"
  mkdir -p "$stage"
  local entries entry binary source version wanted=() t
  mapfile -t entries < <(mingw_runtime_packages)
  for entry in "${entries[@]}"; do
    read -r binary source version <<<"$entry"
    say "$binary comes from Debian's $source $version"
    wanted+=("$source $version")
    while read -r source version; do
      say "$binary was built with Debian's $source $version"
      wanted+=("$source $version")
    done < <(built_using "$binary")
  done
  mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')
  for entry in "${wanted[@]}"; do
    read -r source version <<<"$entry"
    t=$SECONDS
    # The mirror may not serve an older release's source whole any more: what it lacks is
    # written down instead, and does not stop the build, since nothing is built from it.
    if (debian_source "$(host_codename)" "$source" "${version#*:}" "$work/$source" "$version") &&
      [ "$(cut -d' ' -f2 "$work/$source/.unpacked")" = "$version" ]; then
      record_source "$stage" "$work/$source"
      say "the source of $source $version is kept, in $(elapsed "$t")"
    else
      say "the source of $source $version could not be had: written into $prefix/SOURCES-MISSING"
      echo "$source $version" >>"$stage/SOURCES-MISSING"
    fi
  done
  touch "$stage/SOURCES"
  mingw_runtime_packages >"$stage/PACKAGES"

  # GCC's runtime library exception, with the GPL it is an exception to, as Debian's copyright
  # file of the runtime package states them.
  mkdir -p "$stage/licenses/gcc-runtime"
  cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$stage/licenses/gcc-runtime/debian-copyright"
  local exception=$stage/licenses/gcc-runtime/RUNTIME-LIBRARY-EXCEPTION
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
    /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright >"$exception"
  if [ "$(tail -n 1 "$exception")" != "requirements of the license of GCC." ]; then
    say "found no whole GCC runtime library exception in Debian's copyright file of the runtime"
    exit 1
  fi
  cp /usr/share/common-licenses/GPL-3 "$stage/licenses/gcc-runtime/GPL-3"
  mkdir -p "$stage/licenses/winpthreads"
  if [ -f "$work/mingw-w64/.unpacked" ]; then
    cp "$work/mingw-w64/mingw-w64-libraries/winpthreads/COPYING" "$stage/licenses/winpthreads/"
  fi
  # Names winpthreads' licence too, and is there when the source is not.
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/winpthreads/debian-copyright"
  echo "$recipe" >"$stage/RECIPE"
  install_stage "$stage" "$prefix" "$prefix"
  rm -rf "$work"
}

# "<binary package> <source package> <source version>" of the packages that hold the DLLs.
mingw_runtime_packages() {
  local p
  for p in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev; do
    dpkg-query -W -f='${Package} ${source:Package} ${source:Version}\n' "$p"
  done
}

# "<source package> <version>" of each source that Debian's binary package $1 names in its
# Built-Using field ("gcc-12 (= 12.2.0-14+deb12u1), ..."): what went into it beside its own.
built_using() {
  dpkg-query -W -f='${Built-Using}\n' "$1" | tr ',' '\n' |
    sed -n 's/^[[:space:]]*\([^[:space:](]*\)[[:space:]]*(=[[:space:]]*\([^)[:space:]]*\)[[:space:]]*).*/\1 \2/p'
}
