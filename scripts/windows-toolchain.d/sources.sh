# Debian's source packages: where they are read from, how they are unpacked, and the copy of
# each one built that the cache keeps in debian-sources/<package>_<version>/ (the .dsc and
# every file it lists), which goes into the package's sources.
# shellcheck shell=bash
# Sourced by windows-toolchain, whose main sets cache, kept, parts, run_tmp, host, jobs and
# toolchain, and runs with set -e, which stops on a failed cd.
# shellcheck disable=SC2154,SC2164

# The archive's and the security archive's URIs are those this machine's apt uses, read from
# its one-line .list files and its deb822 .sources files alike.
apt_source_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)

# One "<URI> <suite>" line per enabled deb or deb-src entry.
apt_entries() {
  local f
  for f in "${apt_source_files[@]}"; do
    [ -f "$f" ] || continue
    case $f in
    *.sources)
      # Stanzas are separated by blank lines, comments are whole lines, and a field may go
      # on over indented lines.
      sed '/^[[:space:]]*#/d' "$f" | awk -v RS= '
        {
          types = uris = suites = ""; enabled = "yes"; field = ""
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            line = lines[i]
            if (line ~ /^[A-Za-z-]+:/) {
              field = tolower(substr(line, 1, index(line, ":") - 1))
              line = substr(line, index(line, ":") + 1)
            }
            if (field == "types") types = types " " line
            else if (field == "uris") uris = uris " " line
            else if (field == "suites") suites = suites " " line
            else if (field == "enabled") enabled = line
          }
          gsub(/[[:space:]]/, "", enabled)
          if (tolower(enabled) == "no" || types !~ /(^|[[:space:]])deb(-src)?([[:space:]]|$)/) next
          nu = split(uris, u); ns = split(suites, s)
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
        }'
      ;;
    *)
      # deb [options] URI suite components...
      sed 's/#.*//' "$f" | awk '
        $1 == "deb" || $1 == "deb-src" {
          i = 2
          if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
          print $i, $(i + 1)
        }'
      ;;
    esac
  done
}

# Sets mirror and security, or stops naming the files it looked in.
read_apt_sources() {
  local entries
  entries=$(apt_entries | grep -E '^(https?|file)://' || true)
  mirror=$(awk '$2 !~ /-security$|\/updates$/ { print $1; exit }' <<<"$entries")
  security=$(awk '$2 ~ /-security$|\/updates$/ { print $1; exit }' <<<"$entries")
  mirror=${mirror%/}
  security=${security%/}
  if [ -z "$mirror" ] || [ -z "$security" ]; then
    say "found no http(s) or file URI of a Debian ${mirror:+security }archive in this machine's apt sources;"
    say "looked in: ${apt_source_files[*]}"
    exit 1
  fi
}

# A release's archive keyring holds the keys of the next release too.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# Unpacks Debian's source of package $2, with Debian's patches, into $4, from the releases
# (codenames) listed in $1: version $5 if given and served whole, else the newest version whose
# upstream part matches the glob $3 and whose files are served. Writes "<package> <version>"
# into $4/.unpacked. A source is found in one of three ways, tried in this order: a copy kept
# by an earlier run, the archive's listed versions, the pool's unlisted ones.
debian_source() {
  local codenames=$1 package=$2 pattern=$3 srcdir=$4 preferred=${5:-}
  if [ -f "$srcdir/.unpacked" ]; then
    return
  fi
  [ -n "${mirror:-}" ] || read_apt_sources
  # Shared with the steps below, which bash lets see the locals of their caller.
  local apt_options=() sources versions=() unlisted=() download=$run_tmp/download-$package
  read_source_indexes "$codenames"
  list_source_versions "$package" "$pattern" "$preferred"
  local way
  for way in kept_source listed_source unlisted_source; do
    "$way" "$package" "$srcdir"
    if [ -f "$srcdir/.unpacked" ]; then
      return
    fi
  done
  say "no source of $package matching $pattern could be had from $mirror"
  exit 1
}

# Sets apt_options to read the source indexes of the releases $1 from a private sources list
# in $run_tmp, so the system's apt configuration stays as it is; reads them once per run.
read_source_indexes() {
  local codenames=$1
  local apt_dir=$run_tmp/apt-${codenames// /-}
  apt_options=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
  if [ ! -f "$apt_dir/.read" ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local codename
    for codename in $codenames; do
      echo "deb-src [signed-by=$keyring] $mirror $codename main"
      # Unstable has neither updates nor security suites.
      if [ "$codename" != sid ]; then
        echo "deb-src [signed-by=$keyring] $mirror $codename-updates main"
        echo "deb-src [signed-by=$keyring] $security $codename-security main"
      fi
    done >"$apt_dir/sources.list"
    say "reading the source lists of $codenames from $mirror and $security into $apt_dir"
    apt-get "${apt_options[@]}" update
    touch "$apt_dir/.read"
  fi
}

# Sets sources to the indexes' entries of package $1; versions to its listed versions whose
# upstream part matches the glob $2, newest first, with $3 before them when it is given and
# not the newest; unlisted to the earlier stable updates of the newest that no index lists.
list_source_versions() {
  local package=$1 pattern=$2 preferred=$3 v
  sources=$(apt-cache "${apt_options[@]}" showsrc --only-source "$package")
  # shellcheck disable=SC2013 # versions have no spaces
  for v in $(sed -n 's/^Version: //p' <<<"$sources" | sort -urV); do
    # shellcheck disable=SC2254 # a glob on purpose
    case ${v#*:} in $pattern) versions+=("$v") ;; esac
  done
  if [ ${#versions[@]} = 0 ]; then
    say "$codenames list no version of $package matching $pattern"
    exit 1
  fi
  local newest=${versions[0]}
  if [ -n "$preferred" ] && [ "$preferred" != "$newest" ]; then
    versions=("$preferred" "${versions[@]}")
  fi

  # Stable updates are numbered +deb13u1, +deb13u2...: when the mirror lacks the files of
  # the listed ones, the pool may still hold an earlier one that no index lists any more.
  local n
  if [[ $newest =~ ^(.*)\+deb([0-9]+)u([0-9]+)$ ]]; then
    for ((n = BASH_REMATCH[3] - 1; n >= 0; n--)); do
      v=${BASH_REMATCH[1]}+deb${BASH_REMATCH[2]}u$n
      if [ "$n" = 0 ]; then
        v=${BASH_REMATCH[1]}
      fi
      printf '%s\n' "${versions[@]}" | grep -qxF "$v" || unlisted+=("$v")
    done
  fi
}

# First way: a version kept by an earlier run, taken as it is.
kept_source() {
  local package=$1 srcdir=$2 v dsc
  for v in "${versions[@]}" "${unlisted[@]}"; do
    dsc=$kept/${package}_${v#*:}/${package}_${v#*:}.dsc
    if [ -f "$dsc" ]; then
      unpack_source "$package" "$v" "$dsc" "$srcdir"
      return
    fi
  done
}

# Second way: a listed version from the archive, into $download. apt checks every file it
# fetches against the signed index. The mirror does not serve every file of every version it
# lists, .dsc files least of all: a missing .dsc is written from the index, which gives the
# same checksums, less the line of the .dsc itself.
listed_source() {
  local package=$1 srcdir=$2 v dsc entry files f
  mkdir -p "$download"
  cd "$download"
  for v in "${versions[@]}"; do
    dsc=${package}_${v#*:}.dsc
    say "downloading the source of $package $v into $download"
    apt-get "${apt_options[@]}" source --download-only "$package=$v" || say "not all of $package $v is served"
    if [ ! -f "$dsc" ]; then
      entry=$(awk -v v="$v" -v RS= 'index($0, "\nVersion: " v "\n") { print; exit }' <<<"$sources")
      if [ -z "$entry" ]; then
        continue
      fi
      say "writing $dsc from the index"
      sed -e 's/^Package:/Source:/' -e '/ [^ ]*\.dsc$/d' <<<"$entry" >"$dsc"
      # The security archive's index gives SHA-256 sums alone, but dpkg-source wants the
      # MD5 sums of the Files field: those of the files apt fetched, checked by SHA-256.
      if ! grep -q '^Files:' "$dsc"; then
        files=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc")
        echo "Files:" >>"$dsc"
        for f in $files; do
          if [ -f "$f" ]; then
            echo " $(md5sum <"$f" | cut -d' ' -f1) $(stat -c %s "$f") $f" >>"$dsc"
          fi
        done
      fi
    fi
    if unpack_source "$package" "$v" "$dsc" "$srcdir"; then
      return
    fi
  done
}

# Third way: an unlisted version from the pool, into $download; its .dsc must bear the
# signature of a Debian developer.
unlisted_source() {
  local package=$1 srcdir=$2 v dsc f
  local pool=$mirror/pool/main/${package:0:1}/$package
  if [[ $package == lib* ]]; then
    pool=$mirror/pool/main/${package:0:4}/$package
  fi
  mkdir -p "$download"
  cd "$download"
  for v in "${unlisted[@]}"; do
    dsc=${package}_${v#*:}.dsc
    say "looking for $package $v in $pool"
    fetch "$pool/$dsc" || continue
    for f in $(dsc_files "$dsc"); do
      fetch "$pool/$f" || true
    done
    if unpack_source "$package" "$v" "$dsc" "$srcdir" --require-valid-signature; then
      return
    fi
  done
}

# The files a .dsc lists.
dsc_files() {
  sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$1"
}

# Unpacks $3 (a .dsc) of package $1 version $2 into $4, with dpkg-source's further options,
# and keeps the .dsc and its files in $kept unless they are there.
unpack_source() {
  local package=$1 version=$2 dsc=$3 srcdir=$4
  shift 4
  rm -rf "$srcdir"
  mkdir -p "$(dirname "$srcdir")"
  say "unpacking $dsc with Debian's patches into $srcdir"
  dpkg-source "$@" -x "$dsc" "$srcdir" || return 1
  echo "$package $version" >"$srcdir/.unpacked"
  local keep=$kept/${package}_${version#*:} from f
  if [ ! -d "$keep" ]; then
    from=$(dirname "$dsc")
    say "keeping the source package in $keep"
    rm -rf "$keep.part"
    mkdir -p "$keep.part"
    cp "$dsc" "$keep.part/"
    for f in $(dsc_files "$dsc"); do
      cp "$from/$f" "$keep.part/"
    done
    mv "$keep.part" "$keep"
  fi
}

# A file of the pool, into the current folder unless it is there already.
fetch() {
  local name=${1##*/}
  [ -f "$name" ] || { curl -fsS -o "$name.part" "$1" && mv "$name.part" "$name"; }
}

# Removes the kept source packages that no SOURCES file of the cache names any more.
prune_sources() {
  local dir name needed
  needed=$(cat "$cache"/*/SOURCES 2>/dev/null | awk '{ v = $2; sub(/^[0-9]+:/, "", v); print $1 "_" v }')
  for dir in "$kept"/*/; do
    [ -d "$dir" ] || continue
    name=$(basename "$dir")
    if ! grep -qxF "$name" <<<"$needed"; then
      say "removing $dir, which nothing in the cache is built from"
      rm -rf "$dir"
    fi
  done
}
