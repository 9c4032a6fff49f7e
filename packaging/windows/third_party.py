#!/usr/bin/env python3
"""Lays the licences of everything in the Windows package into its licenses folder and writes
THIRD-PARTY.txt (Japanese, then English) from what the package holds and what the toolchain
cache recorded: each prefix's VERSION and SOURCES (Debian source package and version, one a
line) and its licenses folder. Nothing here names a version: a new toolchain gives a new list.

Every .exe and .dll in the package must be claimed by a component, or nothing is written."""

import argparse
import fnmatch
import pathlib
import re
import shutil
import subprocess
import sys


class Component:
    def __init__(self, name, licences, licence_en, licence_ja, use_en, use_ja):
        self.name = name
        self.licences = licences  # folder under licenses
        self.licence_en = licence_en
        self.licence_ja = licence_ja
        self.use_en = use_en
        self.use_ja = use_ja


# What the package says of each Debian source package the toolchain may build from. A source
# package that is not here stops the build: its licence has to be read before it ships.
KNOWN = {
    "qt6-base": Component(
        "Qt", "qt",
        "GNU Lesser General Public License version 3 (LGPL-3.0); the code of other projects "
        "inside Qt under the licences listed in licenses\\qt",
        "GNU 劣等一般公衆利用許諾書 第 3 版（LGPL-3.0）。Qt に含まれる他のプロジェクトの"
        "コードは licenses\\qt に記載のライセンス",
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
        "GNU Affero General Public License version 3 (AGPL-3.0)",
        "GNU Affero 一般公衆利用許諾書 第 3 版（AGPL-3.0）",
        "reading EPS: runs the PostScript inside it for ImageMagick",
        "EPS の読み込み（中の PostScript を ImageMagick のために実行する）"),
    "lcms2": Component(
        "Little CMS", "lcms2", "MIT License", "MIT ライセンス",
        "colour management inside Ghostscript", "Ghostscript 内の色管理"),
    "freetype": Component(
        "FreeType", "freetype", "FreeType License (FTL)", "FreeType ライセンス（FTL）",
        "drawing fonts inside Ghostscript", "Ghostscript 内のフォント描画"),
    "jbig2dec": Component(
        "jbig2dec", "jbig2dec",
        "GNU Affero General Public License version 3 (AGPL-3.0)",
        "GNU Affero 一般公衆利用許諾書 第 3 版（AGPL-3.0）",
        "JBIG2 images inside Ghostscript", "Ghostscript 内の JBIG2 画像"),
    "openjpeg2": Component(
        "OpenJPEG", "openjpeg", "BSD 2-clause License", "BSD ライセンス（2 条項）",
        "JPEG 2000 images inside Ghostscript", "Ghostscript 内の JPEG 2000 画像"),
}

# Where each prefix of the toolchain cache puts its binaries in the package; the first
# SOURCES line of a prefix is the component those binaries are, the rest are inside them.
PREFIX_FILES = {
    "qt": ["Qt6*.dll", "platforms/*.dll", "styles/*.dll", "imageformats/*.dll",
           "iconengines/*.dll", "tls/*.dll", "networkinformation/*.dll"],
    "imagemagick": ["bin/magick.exe"],
    "ghostscript": ["bin/ghostscript/*.dll", "bin/ghostscript/*.exe"],
}

# The MinGW-w64 runtime comes from Debian's own packages of the cross compiler.
RUNTIME = [
    ("gcc", ["libstdc++-*.dll", "libgcc_s_*.dll"], Component(
        "GCC runtime libraries (MinGW-w64)", "gcc-runtime",
        "GNU General Public License version 3 (GPL-3.0) with the GCC Runtime Library "
        "Exception 3.1",
        "GNU 一般公衆利用許諾書 第 3 版（GPL-3.0）と GCC ランタイムライブラリ例外 3.1",
        "the C++ runtime of psd2jpg and Qt", "psd2jpg と Qt の C++ ランタイム")),
    ("winpthreads", ["libwinpthread-*.dll"], Component(
        "winpthreads (MinGW-w64)", "winpthreads",
        "MIT License and the other notices in licenses\\winpthreads",
        "MIT ライセンスほか（licenses\\winpthreads に記載）",
        "threads for the C++ runtime", "C++ ランタイムのスレッド")),
]

PSD2JPG = Component("psd2jpg", "psd2jpg", "MIT License", "MIT ライセンス",
                    "this program", "このプログラム本体")


def fail(message):
    sys.exit(f"third_party.py: {message}")


def upstream(debian_version):
    """7.1.1.43+dfsg1-1 -> 7.1.1.43; 1:2.1.5-4 -> 2.1.5; 1:1.3.dfsg+really1.3.1-1 -> 1.3.1."""
    v = debian_version.split(":", 1)[-1]
    v = v.rsplit("-", 1)[0] if "-" in v else v
    v = v.split("+really")[-1]
    return re.split(r"[+~]|\.dfsg", v)[0]


def read_sources(prefix):
    path = prefix / "SOURCES"
    if not path.is_file():
        fail(f"{path} is missing: the toolchain cache does not say which Debian sources "
             f"{prefix.name} was built from (scripts/windows-toolchain writes it)")
    entries = []
    for line in path.read_text().splitlines():
        if line.strip():
            package, version = line.split()[:2]
            if package not in KNOWN:
                fail(f"{path} names {package}, which packaging/windows/third_party.py does "
                     f"not know: read its licence and add it to KNOWN")
            entries.append((package, version))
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


def owning_package(pattern):
    """The Debian binary package (with its version) and source package (with its version)
    that installed a runtime DLL."""
    dirs = sorted(pathlib.Path("/usr/lib/gcc/x86_64-w64-mingw32").glob("*-posix"))
    dirs.append(pathlib.Path("/usr/x86_64-w64-mingw32/lib"))
    for d in dirs:
        for path in sorted(d.glob(pattern)):
            binary = subprocess.run(["dpkg-query", "-S", str(path)], check=True,
                                    capture_output=True, text=True).stdout.split(":")[0]
            fields = subprocess.run(
                ["dpkg-query", "-W", "-f=${Version} ${source:Package} ${source:Version}", binary],
                check=True, capture_output=True, text=True).stdout.split()
            return binary, fields[0], fields[1], fields[2]
    fail(f"no {pattern} in {', '.join(map(str, dirs))}")


def runtime_licences(key, binary, target):
    """The runtime's notices as its Debian packages install them: Debian's copyright file,
    and for GCC the exception it reproduces with the GPL-3.0 text the exception refers to."""
    target.mkdir(parents=True, exist_ok=True)
    doc = pathlib.Path("/usr/share/doc") / binary / "copyright"
    if not doc.is_file():
        # The runtime package's copyright may live in the package it depends on for docs.
        doc = next(pathlib.Path("/usr/share/doc").glob(
            "gcc-mingw-w64-base/copyright" if key == "gcc" else "mingw-w64-common/copyright"))
    text = doc.read_text()
    shutil.copyfile(doc, target / "copyright (Debian)")
    if key == "gcc":
        match = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION\n.*?^2\. No Weakening of GCC "
                          r"Copyleft\.\n\n.*?\n\n", text, re.S | re.M)
        if not match:
            fail(f"{doc} does not reproduce the GCC Runtime Library Exception")
        (target / "COPYING.RUNTIME").write_text(match.group(0).rstrip() + "\n")
        shutil.copyfile("/usr/share/common-licenses/GPL-3", target / "COPYING3")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--package", required=True, type=pathlib.Path,
                    help="the installed package's folder")
    ap.add_argument("--version", required=True)
    ap.add_argument("--commit", required=True)
    ap.add_argument("--project-licence", required=True, type=pathlib.Path)
    ap.add_argument("--prefix", action="append", default=[], metavar="KIND=DIR",
                    help="a prefix of the toolchain cache: qt, imagemagick or ghostscript")
    args = ap.parse_args()
    package = args.package
    licenses = package / "licenses"
    if licenses.exists():
        shutil.rmtree(licenses)
    sources_zip = f"psd2jpg-{args.version}-sources"

    binaries = sorted(str(p.relative_to(package)) for p in package.rglob("*")
                      if p.is_file() and p.suffix.lower() in (".exe", ".dll"))
    claimed = {}

    def claim(patterns):
        files = [b for b in binaries if any(fnmatch.fnmatch(b, p) for p in patterns)]
        for f in files:
            claimed[f] = True
        return [f.replace("/", "\\") for f in files]

    # (component, version shown, files, inside, source_en, source_ja)
    entries = []
    (licenses / "psd2jpg").mkdir(parents=True)
    shutil.copyfile(args.project_licence, licenses / "psd2jpg" / "LICENSE")
    entries.append((PSD2JPG, args.version, claim(["psd2jpg.exe"]), [],
                    f"{sources_zip}\\psd2jpg-{args.version}\\ (commit {args.commit})",
                    f"{sources_zip}\\psd2jpg-{args.version}\\（コミット {args.commit}）"))

    # One entry per Debian source and version, though two prefixes may both link it in.
    built = {}
    for spec in args.prefix:
        kind, _, directory = spec.partition("=")
        if kind not in PREFIX_FILES:
            fail(f"unknown prefix kind {kind}")
        prefix = pathlib.Path(directory)
        sources = read_sources(prefix)
        files = claim(PREFIX_FILES[kind])
        if not files:
            fail(f"the package holds none of {', '.join(PREFIX_FILES[kind])} from {prefix}")
        options = None
        if (prefix / "BUILD-OPTIONS.txt").is_file():
            options = f"build\\{kind}\\BUILD-OPTIONS.txt"
        for i, (source, debian_version) in enumerate(sources):
            component = KNOWN[source]
            copy_licences(prefix / "licenses" / component.licences, licenses / component.licences)
            entry = built.setdefault((source, debian_version), {
                "shown": upstream(debian_version), "files": [], "inside": [], "options": options})
            if i == 0:
                entry["files"] += files
                if (prefix / "VERSION").is_file():
                    entry["shown"] = (prefix / "VERSION").read_text().split()[0]
            else:
                entry["inside"] += files

    for (source, debian_version), entry in built.items():
        folder = f"{source}_{debian_version.split(':', 1)[-1]}"
        script = f"{sources_zip}\\psd2jpg-{args.version}\\scripts\\windows-toolchain"
        en = (f"Debian's source package {source} {debian_version}, in {sources_zip}\\debian\\"
              f"{folder}\\; built by {script}")
        ja = (f"Debian のソースパッケージ {source} {debian_version}（{sources_zip}\\debian\\"
              f"{folder}\\）。ビルドは {script}")
        if entry["options"]:
            en += f" with the options in {sources_zip}\\{entry['options']}"
            ja += f"、設定は {sources_zip}\\{entry['options']}"
        entries.append((KNOWN[source], entry["shown"], entry["files"],
                        sorted(set(entry["inside"])), en, ja))

    for key, patterns, component in RUNTIME:
        files = claim(patterns)
        if not files:
            continue
        binary, binary_version, source, debian_version = owning_package(patterns[0])
        runtime_licences(key, binary, licenses / component.licences)
        entries.append((component, upstream(binary_version), files, [],
                        f"Debian's source package {source} {debian_version} (Debian's own "
                        f"build, package {binary}), from Debian's archive",
                        f"Debian のソースパッケージ {source} {debian_version}（Debian の"
                        f"パッケージ {binary} をそのまま同梱。Debian のアーカイブから入手できます）"))

    unclaimed = [b for b in binaries if b not in claimed]
    if unclaimed:
        fail(f"no component claims {', '.join(unclaimed)}: say in third_party.py what it is "
             f"and ship its licence")

    write(package / "THIRD-PARTY.txt", args.version, sources_zip, entries)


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
    for component, shown, files, inside, source_en, source_ja in entries:
        ja += [f"■ {component.name} {shown}",
               f"  用途：{component.use_ja}",
               f"  ライセンス：{component.licence_ja}",
               f"  全文：licenses\\{component.licences}\\"]
        en += [f"* {component.name} {shown}",
               f"  For:      {component.use_en}",
               f"  Licence:  {component.licence_en}",
               f"  Texts:    licenses\\{component.licences}\\"]
        if files:
            ja.append(f"  ファイル：{', '.join(files)}")
            en.append(f"  Files:    {', '.join(files)}")
        if inside:
            ja.append(f"  組み込み先：{', '.join(inside)}")
            en.append(f"  Inside:   {', '.join(inside)}")
        ja += [f"  ソース：{source_ja}", ""]
        en += [f"  Source:   {source_en}", ""]
    text = "\r\n".join(ja + ["", ""] + en) + "\r\n"
    path.write_text("\ufeff" + text, encoding="utf-8", newline="")


if __name__ == "__main__":
    main()
