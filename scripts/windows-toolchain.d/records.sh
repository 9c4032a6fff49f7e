# What each prefix records of how it was made, so that the package can hand on the licence
# and the exact source of everything in it: licenses/<component>/, SOURCES, BUILD-OPTIONS.txt.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

# Copies the licence files $3... of the unpacked source $2 into $1/licenses/<component $4>,
# with Debian's copyright file of that source, which names the licence of every file in it;
# the component is named after the folder unless given with -n.
#   record_licences <prefix> <srcdir> [-n <component>] <file>...
record_licences() {
  local prefix=$1 srcdir=$2 component f
  shift 2
  component=$(basename "$srcdir")
  if [ "${1:-}" = -n ]; then
    component=$2
    shift 2
  fi
  mkdir -p "$prefix/licenses/$component"
  for f in "$@"; do
    cp "$srcdir/$f" "$prefix/licenses/$component/"
  done
  if [ -f "$srcdir/debian/copyright" ]; then
    cp "$srcdir/debian/copyright" "$prefix/licenses/$component/debian-copyright"
  fi
}

# Adds the Debian source package unpacked in $2 to $1/SOURCES.
record_source() {
  cat "$2/.unpacked" >>"$1/SOURCES"
}

# Adds a command as run, one quoted word after the other, under the component's name $2.
#   record_options <prefix> <component> <command> <argument>...
record_options() {
  local prefix=$1 component=$2
  shift 2
  {
    echo "[$component]"
    printf '%q ' "$@" | sed 's/ $//'
    echo
    echo
  } >>"$prefix/BUILD-OPTIONS.txt"
}

# Stops unless the Windows program or DLL $1 imports only DLLs that every Windows has.
check_imports() {
  local imports foreign
  imports=$("$host-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p')
  foreign=$(grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|ws2_32|urlmon|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' \
    <<<"$imports" || true)
  if [ -n "$foreign" ]; then
    say "$(basename "$1") imports $(tr '\n' ' ' <<<"$foreign")which Windows does not have"
    exit 1
  fi
  say "$(basename "$1") imports only $(tr '\n' ' ' <<<"$imports")"
}

# Moves the staging folder $1 into place as $2 and removes every other prefix matching the
# glob $3, which it replaces: an interrupted install never looks like a complete one, and the
# build scripts, which take the one prefix of each kind, find this one.
install_stage() {
  local stage=$1 prefix=$2 glob=$3 other
  if [ -e "$prefix" ]; then
    say "removing the earlier $prefix"
    rm -rf "$prefix"
  fi
  say "installing $prefix"
  mv "$stage" "$prefix"
  for other in $glob; do
    if [ -e "$other" ] && [ "$other" != "$prefix" ]; then
      say "removing $other, which $prefix replaces"
      rm -rf "$other"
    fi
  done
}
