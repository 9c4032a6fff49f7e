#!/usr/bin/env python3
"""Lays the licences of everything in the Windows package into its licenses folder and writes
THIRD-PARTY.txt (Japanese, then English) from what the package holds and what the toolchain
cache recorded of each prefix: VERSION, SOURCES (Debian source package and version, one a
line) and licenses/<component>/. A source package that a component shipped as Debian built it
names in its Built-Using field (GCC's, for the runtime DLLs) is that component's source too.
Nothing here names a version: a new toolchain gives a new list. Every .exe, .dll and .icc in the package must be claimed by a component, and every licence
folder of a prefix must be one this script knows, or nothing is written.

   third_party.py --package DIR --version V --commit C --project-licence LICENSE
                  --prefix KIND=DIR...   (KIND: qt, imagemagick, ghostscript, mingw-runtime)"""

import argparse
import fnmatch
import pathlib
import re
import shutil
import subprocess
import sys


class Component:
    def __init__(self, name, licences, licence_en, licence_ja, use_en, use_ja, files=()):
        self.name = name
        self.licences = licences  # its folder under licenses
        self.licence_en = licence_en
        self.licence_ja = licence_ja
        self.use_en = use_en
        self.use_ja = use_ja
        self.files = list(files)  # its own binaries, when its prefix has none of its own


AGPL_EN = "GNU Affero General Public License version 3 (AGPL-3.0)"
AGPL_JA = "GNU Affero 一般公衆利用許諾書 第 3 版（AGPL-3.0）"

# What the package says of each Debian source package the toolchain may build from. A source
# package that is not here stops the build: its licence has to be read before it ships.
KNOWN = {
    "qt6-base": Component(
        "Qt", "qt",
        "GNU Lesser General Public License version 3 (LGPL-3.0); the code of other projects "
        "inside Qt under the licences in licenses\\qt\\3rdparty",
        "GNU 劣等一般公衆利用許諾書 第 3 版（LGPL-3.0）。Qt に含まれる他のプロジェクトの"
        "コードは licenses\\qt\\3rdparty のライセンス",
        "the window: widgets, drawing, and working with Windows",
        "ウィンドウ（部品・描画・Windows との連携）"),
    "imagemagick": Component(
        "ImageMagick", "ImageMagick", "ImageMagick License", "ImageMagick ライセンス",
        "the converter: reads PSD and EPS, writes JPEG",
        "変換プログラム（PSD・EPS を読み込み、JPEG を書き出す）"),
    "libjpeg-turbo": Component(
        "libjpeg-turbo", "libjpeg-turbo",
        "IJG License, Modified (3-clause) BSD License and zlib License",
        "IJG ライセンス・修正 BSD ライセンス（3 条項）・zlib ライセンス",
        "reading and writing JPEG", "JPEG の読み書き"),
    "zlib": Component(
        "zlib", "zlib", "zlib License", "zlib ライセンス",
        "compressed data (PSD layers, PNG, PostScript)",
        "圧縮データ（PSD のレイヤー、PNG、PostScript）"),
    "libpng1.6": Component(
        "libpng", "libpng", "PNG Reference Library License version 2",
        "PNG Reference Library License 第 2 版",
        "PNG, in which Ghostscript hands the pages of an EPS to ImageMagick",
        "PNG（Ghostscript が EPS のページを ImageMagick に渡す形式）"),
    "ghostscript": Component(
        "Ghostscript", "ghostscript",
        AGPL_EN + "; the parts that LICENSE names under theirs",
        AGPL_JA + "。LICENSE に記載の部分はそれぞれのライセンス",
        "reading EPS: runs the PostScript inside it for ImageMagick",
        "EPS の読み込み（中の PostScript を ImageMagick のために実行する）"),
    "lcms2": Component(
        "Little CMS", "lcms2", "MIT License", "MIT ライセンス",
        "colour management inside Ghostscript", "Ghostscript 内の色管理"),
    "freetype": Component(
        "FreeType", "freetype", "FreeType License (FTL), the first of FreeType's two licences",
        "FreeType ライセンス（FTL。FreeType の 2 つのライセンスのうち FTL を選択）",
        "drawing fonts inside Ghostscript", "Ghostscript 内のフォント描画"),
    "jbig2dec": Component(
        "jbig2dec", "jbig2dec", AGPL_EN, AGPL_JA,
        "JBIG2 images inside Ghostscript", "Ghostscript 内の JBIG2 画像"),
    "openjpeg2": Component(
        "OpenJPEG", "openjpeg", "BSD 2-clause License", "BSD ライセンス（2 条項）",
        "JPEG 2000 images inside Ghostscript", "Ghostscript 内の JPEG 2000 画像"),
    # The MinGW-w64 runtime: Debian's own builds, shipped as they are.
    "gcc-mingw-w64": Component(
        "GCC runtime libraries (MinGW-w64)", "gcc-runtime",
        "GNU General Public License version 3 (GPL-3.0) with the GCC Runtime Library "
        "Exception 3.1",
        "GNU 一般公衆利用許諾書 第 3 版（GPL-3.0）と GCC ランタイムライブラリ例外 3.1",
        "the C++ runtime of psd2jpg and Qt", "psd2jpg と Qt の C++ ランタイム",
        files=["libstdc++-*.dll", "libgcc_s_*.dll"]),
    "mingw-w64": Component(
        "winpthreads (MinGW-w64)", "winpthreads",
        "MIT License, with the other notices in its COPYING",
        "MIT ライセンス（ほかの表示は COPYING に記載）",
        "threads for the C++ runtime", "C++ ランタイムのスレッド",
        files=["libwinpthread-*.dll"]),
}

# Code that comes inside another component's Debian source, with a licence folder of its own.
INSIDE_SOURCE = {
    "brotli": Component(
        "Brotli", "brotli", "MIT License", "MIT ライセンス",
        "Brotli compression inside Ghostscript", "Ghostscript 内の Brotli 圧縮"),
}

# Where each prefix's binaries are in the package; the first SOURCES line of the prefix is the
# component those binaries are, the rest are built into them.
PREFIX_FILES = {
    "qt": ["Qt6*.dll", "platforms/*.dll", "styles/*.dll", "imageformats/*.dll",
           "iconengines/*.dll", "tls/*.dll", "networkinformation/*.dll"],
    "imagemagick": ["bin/magick.exe"],
    "ghostscript": ["bin/ghostscript/*.dll", "bin/ghostscript/*.exe", "bin/ghostscript/*.icc"],
    "mingw-runtime": [],
}

# What must belong to a component: programs, DLLs and the colour profiles that go with them.
SHIPPED_SUFFIXES = (".exe", ".dll", ".icc")

PSD2JPG = Component("psd2jpg", "psd2jpg", "MIT License", "MIT ライセンス",
                    "this program", "このプログラム本体")


def credits(folder):
    """Statements that some licences want in the documentation of a binary: the IJG's for
    code of libjpeg, the FreeType Project's for FreeType, with the latest year its copyright
    lines name. Read from the component's own licence texts, not Debian's summaries."""
    texts = [p.read_text(errors="replace") for p in sorted(folder.rglob("*"))
             if p.is_file() and p.name != "debian-copyright"]
    text = "\n".join(texts)
    found = []
    if re.search(r"Independent\s+JPEG\s+Group", text):
        found.append("This software is based in part on the work of the Independent JPEG Group.")
    if "The FreeType Project LICENSE" in text:
        lines = text.splitlines()
        years = [int(y) for i, line in enumerate(lines) if "David Turner" in line
                 for y in re.findall(r"\b(?:19|20)\d\d\b", lines[i - 1] + " " + line)]
        year = f" {max(years)}" if years else ""
        found.append(f"Portions of this software are copyright \u00a9{year} The FreeType "
                     "Project (www.freetype.org). All rights reserved.")
    return found


def fail(message):
    sys.exit(f"third_party.py: {message}")


def upstream(debian_version):
    """7.1.1.43+dfsg1-1 -> 7.1.1.43; 1:2.1.5-4 -> 2.1.5; 1:1.3.dfsg+really1.3.1-1 -> 1.3.1."""
    v = debian_version.split(":", 1)[-1]
    v = v.rsplit("-", 1)[0] if "-" in v else v
    v = v.split("+really")[-1]
    return re.split(r"[+~]|\.dfsg", v)[0]


def read_sources(prefix):
    """The prefix's Debian sources as (package, version, kept): kept is False for those in
    SOURCES-MISSING, which the toolchain could not fetch and the sources zip lacks. A package
    KNOWN does not hold must be one that a shipped Debian build names in Built-Using, which
    main checks."""
    path = prefix / "SOURCES"
    if not path.is_file():
        fail(f"{path} is missing: the toolchain cache does not say which Debian sources "
             f"{prefix.name} was built from (scripts/windows-toolchain writes it)")
    entries = []
    for name, kept in (("SOURCES", True), ("SOURCES-MISSING", False)):
        if not (prefix / name).is_file():
            continue
        for line in (prefix / name).read_text().splitlines():
            if line.strip():
                package, version = line.split()[:2]
                entries.append((package, version, kept))
    if not entries:
        fail(f"{path} is empty")
    return entries


def copy_licences(source, target):
    """Copies a licence folder, refusing to let two different texts share one name."""
    if not source.is_dir() or not any(p.is_file() for p in source.rglob("*")):
        fail(f"{source} holds no licence text")
    for file in sorted(p for p in source.rglob("*") if p.is_file()):
        dest = target / file.relative_to(source)
        if dest.exists() and dest.read_bytes() != file.read_bytes():
            fail(f"{file} differs from the {dest.name} already in {target}")
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(file, dest)


def built_using(patterns):
    """For a binary Debian ships as built: its package, version and the sources it was built
    with beside its own, as [(source, version)] from its Built-Using field, read from this
    machine's dpkg."""
    dirs = sorted(pathlib.Path("/usr/lib/gcc/x86_64-w64-mingw32").glob("*-posix"))
    dirs.append(pathlib.Path("/usr/x86_64-w64-mingw32/lib"))
    for d in dirs:
        for path in sorted(d.glob(patterns[0])):
            found = subprocess.run(["dpkg-query", "-S", str(path)], capture_output=True, text=True)
            if found.returncode:
                continue
            binary = found.stdout.split(":")[0]
            fields = subprocess.run(
                ["dpkg-query", "-W", "-f=${Version}\t${Built-Using}", binary],
                check=True, capture_output=True, text=True).stdout.split("\t")
            using = re.findall(r"([^\s,(]+)\s*\(=\s*([^\s)]+)\s*\)", fields[1])
            return binary, fields[0], using
    return None, None, []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--package", required=True, type=pathlib.Path,
                    help="the installed package's folder")
    ap.add_argument("--version", required=True)
    ap.add_argument("--commit", required=True)
    ap.add_argument("--project-licence", required=True, type=pathlib.Path)
    ap.add_argument("--prefix", action="append", default=[], metavar="KIND=DIR",
                    help="a prefix of the toolchain cache")
    args = ap.parse_args()
    package = args.package
    licenses = package / "licenses"
    if licenses.exists():
        shutil.rmtree(licenses)
    top = f"psd2jpg-{args.version}-sources"
    script = f"{top}\\psd2jpg-{args.version}\\scripts\\windows-toolchain"

    binaries = sorted(p.relative_to(package).as_posix() for p in package.rglob("*")
                      if p.is_file() and p.suffix.lower() in SHIPPED_SUFFIXES)
    claimed = set()

    def claim(patterns):
        files = [b for b in binaries if any(fnmatch.fnmatch(b, p) for p in patterns)]
        claimed.update(files)
        return files

    (licenses / "psd2jpg").mkdir(parents=True)
    shutil.copyfile(args.project_licence, licenses / "psd2jpg" / "LICENSE")
    # (component, version shown, files, inside, source_en, source_ja)
    entries = [(PSD2JPG, args.version, claim(["psd2jpg.exe"]), [],
                f"{top}\\psd2jpg-{args.version}\\ (commit {args.commit})",
                f"{top}\\psd2jpg-{args.version}\\（コミット {args.commit}）")]

    # One entry per Debian source and version, though two prefixes may both build it in.
    built = {}
    # Sources that no component of KNOWN is, each with the SOURCES file that names it and
    # whether it is kept: each must be what a shipped Debian build was built with.
    built_with = {}
    for named_prefix in args.prefix:
        kind, _, directory = named_prefix.partition("=")
        if kind not in PREFIX_FILES:
            fail(f"unknown prefix kind {kind}")
        prefix = pathlib.Path(directory)
        sources = read_sources(prefix)
        own = claim(PREFIX_FILES[kind])
        if PREFIX_FILES[kind] and not own:
            fail(f"the package holds none of {', '.join(PREFIX_FILES[kind])} from {prefix}")
        # A colour profile is the first source's data: no library is built into it.
        own_built = [f for f in own if f.lower().endswith((".exe", ".dll"))]
        options = None
        if (prefix / "BUILD-OPTIONS.txt").is_file():
            options = f"build\\{kind}\\BUILD-OPTIONS.txt"
        folders = set()
        for i, (source, debian_version, kept) in enumerate(sources):
            if source not in KNOWN:
                built_with[(source, debian_version)] = (prefix / "SOURCES", kept)
                continue
            component = KNOWN[source]
            folders.add(component.licences)
            copy_licences(prefix / "licenses" / component.licences, licenses / component.licences)
            entry = built.setdefault((component, source, debian_version), {
                "shown": upstream(debian_version), "files": [], "inside": [],
                "options": options, "kept": kept})
            if component.files:
                entry["files"] += claim(component.files)
            elif i == 0:
                entry["files"] += own
                if (prefix / "VERSION").is_file():
                    entry["shown"] = (prefix / "VERSION").read_text().split()[0]
            else:
                entry["inside"] += own_built
        for folder in sorted(p.name for p in (prefix / "licenses").iterdir() if p.is_dir()):
            if folder in folders:
                continue
            if folder not in INSIDE_SOURCE:
                fail(f"{prefix}/licenses/{folder} belongs to no Debian source in its SOURCES and "
                     f"is not in INSIDE_SOURCE: read its licence and add it")
            copy_licences(prefix / "licenses" / folder, licenses / folder)
            source, debian_version, kept = sources[0]
            entry = built.setdefault((INSIDE_SOURCE[folder], source, debian_version), {
                "shown": "", "files": [], "inside": [], "options": options, "kept": kept})
            entry["inside"] += own_built

    def where(source, debian_version):
        return f"{top}\\debian\\{source}_{debian_version.split(':', 1)[-1]}\\"

    used = set()
    for (component, source, debian_version), entry in built.items():
        if component.files:
            # Debian's build, shipped as it is: its source, and what that was built with.
            binary, binary_version, using = built_using(component.files)
            entry["shown"] = upstream(binary_version) if binary_version else entry["shown"]
            if entry["kept"]:
                en = f"Debian's source package {source} {debian_version}, in {where(source, debian_version)}"
                ja = f"Debian のソースパッケージ {source} {debian_version}（{where(source, debian_version)}）"
            else:
                en = (f"Debian's source package {source} {debian_version}, which Debian's "
                      f"archive no longer served whole when this package was built: not in "
                      f"{top}.zip")
                ja = (f"Debian のソースパッケージ {source} {debian_version}（このパッケージの"
                      f"作成時に Debian のアーカイブから完全には入手できなかったため、{top}.zip "
                      f"には含まれていません）")
            if binary:
                en += f"; the DLLs are Debian's package {binary} {binary_version} as built"
                ja += f"。DLL は Debian のパッケージ {binary} {binary_version} のまま"
            for used_source, used_version in using:
                if (used_source, used_version) not in built_with:
                    fail(f"{binary} was built with Debian's source {used_source} {used_version}, "
                         f"which no SOURCES or SOURCES-MISSING of the toolchain cache names: "
                         f"run scripts/windows-toolchain, which keeps it")
                used.add((used_source, used_version))
                if built_with[(used_source, used_version)][1]:
                    en += (f", from Debian's source package {used_source} {used_version}, in "
                           f"{where(used_source, used_version)}")
                    ja += (f"、元のソースは Debian のソースパッケージ {used_source} {used_version}"
                           f"（{where(used_source, used_version)}）")
                else:
                    en += (f", from Debian's source package {used_source} {used_version}, which "
                           f"Debian's archive did not serve whole: not in {top}.zip")
                    ja += (f"、元のソースは Debian のソースパッケージ {used_source} {used_version}"
                           f"（Debian のアーカイブから完全には入手できず、{top}.zip には含まれていません）")
        else:
            en = (f"Debian's source package {source} {debian_version}, in "
                  f"{where(source, debian_version)}; built by {script}")
            ja = (f"Debian のソースパッケージ {source} {debian_version}"
                  f"（{where(source, debian_version)}）。ビルドは {script}")
            if component in INSIDE_SOURCE.values():
                en = f"inside {en}"
                ja = f"{ja}（その中に含まれる）"
            if entry["options"]:
                en += f" with the options in {top}\\{entry['options']}"
                ja += f"、設定は {top}\\{entry['options']}"
        win = lambda files: [f.replace("/", "\\") for f in files]
        entries.append((component, entry["shown"], win(entry["files"]),
                        win(sorted(set(entry["inside"]))), en, ja))

    for (source, debian_version), (sources_file, _) in sorted(built_with.items()):
        if (source, debian_version) not in used:
            fail(f"{sources_file} names {source}, which packaging/windows/third_party.py does "
                 f"not know and no shipped Debian build was built with: read its licence and "
                 f"add it to KNOWN")

    unclaimed = [b for b in binaries if b not in claimed]
    if unclaimed:
        fail(f"no component claims {', '.join(unclaimed)}: say in third_party.py what it is "
             f"and ship its licence")

    entries = [e + (credits(licenses / e[0].licences),) for e in entries]
    write(package / "THIRD-PARTY.txt", args.version, top, entries)


def write(path, version, sources_zip, entries):
    ja = [
        f"psd2jpg {version} に含まれるソフトウェアとライセンス",
        "=" * 48,
        "",
        "このパッケージ（zip またはインストーラー）には、psd2jpg 本体と次のソフトウェアが",
        "含まれています。各ライセンスの全文は licenses フォルダにあります。",
        "",
        f"ソースコード：{sources_zip}.zip がこのパッケージのソースです。psd2jpg 自身の",
        "ソース、Windows 用にビルドした各ソフトウェアの Debian ソースパッケージ（.dsc と",
        "そこに記載されたファイル）、ビルドに使ったスクリプトと設定が入っています。",
        "Qt の LGPL と Ghostscript の AGPL が求める「対応するソースコード」はこの zip です。",
        "パッケージと一緒に受け取っていない場合は、このパッケージを渡した相手（配布元）に",
        "請求できます。",
        "",
    ]
    en = [
        f"Software in psd2jpg {version} and its licences",
        "=" * 48,
        "",
        "This package (the zip or the installer) holds psd2jpg and the software below. The",
        "full text of each licence is in the licenses folder.",
        "",
        f"Source code: {sources_zip}.zip is the source of this package: psd2jpg's own",
        "source, the Debian source package (the .dsc and the files it lists) of everything",
        "built here for Windows, and the script and options it was built with. It is the",
        "corresponding source that Qt's LGPL and Ghostscript's AGPL ask for. If it did not",
        "come with this package, it can be asked for from whoever handed the package on.",
        "",
    ]
    for component, shown, files, inside, source_en, source_ja, notices in entries:
        ja += [f"■ {component.name} {shown}".rstrip(),
               f"  用途：{component.use_ja}",
               f"  ライセンス：{component.licence_ja}",
               f"  全文：licenses\\{component.licences}\\"]
        en += [f"* {component.name} {shown}".rstrip(),
               f"  For:      {component.use_en}",
               f"  Licence:  {component.licence_en}",
               f"  Texts:    licenses\\{component.licences}\\"]
        if files:
            ja.append(f"  ファイル：{', '.join(files)}")
            en.append(f"  Files:    {', '.join(files)}")
        if inside:
            ja.append(f"  組み込み先：{', '.join(inside)}")
            en.append(f"  Inside:   {', '.join(inside)}")
        ja += [f"  ソース：{source_ja}"]
        en += [f"  Source:   {source_en}"]
        for notice in notices:
            ja.append(f"  表記：{notice}")
            en.append(f"  Notice:   {notice}")
        ja.append("")
        en.append("")
    text = "\r\n".join(ja + ["", ""] + en) + "\r\n"
    path.write_text("\ufeff" + text, encoding="utf-8", newline="")


if __name__ == "__main__":
    main()
