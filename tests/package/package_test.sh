#!/usr/bin/env bash
# The tool as users install it. From this build tree:
#   - `cpack -G DEB` makes imgfill_<version>_<arch>.deb, whose dependencies
#     name the package of every shared library the tool links, and libcurl;
#   - unpacked with dpkg-deb into a fresh folder, its imgfill reports the
#     version, its manual page renders without a warning, and it fills the
#     bundled example from the demo's picture server;
#   - `cmake --install --prefix` puts the same files in place.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION CPACK
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# man-db may read the page as its own user when run by root.
chmod 755 "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The version line: "imgfill VERSION", plus the commit when the sources
# are a git checkout of their own.
checkVersion() {
  local tool=$1 out
  out=$("$tool" -version) || fail "$tool -version exited with $?"
  local pattern="^imgfill ${version//./\\.}(\+[0-9a-f]{12}(\.dirty)?)?$"
  [[ $out =~ $pattern ]] || fail "$tool -version printed '$out'"
  local top
  if top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) &&
     [ "$(realpath "$top")" = "$(realpath "$source")" ]; then
    [[ $out == "imgfill $version+"* ]] || fail "a build from a git checkout names no commit: '$out'"
  fi
}

# --- the package ---------------------------------------------------------
arch=$(dpkg --print-architecture)
if ! "$cpack" -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
deb=$work/pkg/imgfill_${version}_${arch}.deb
[ -f "$deb" ] || fail "no imgfill_${version}_${arch}.deb; cpack wrote: $(ls "$work/pkg")"

[ "$(dpkg-deb -f "$deb" Package)" = imgfill ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Package names of the Depends field, without versions or alternatives.
declared=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)

dpkg-deb -x "$deb" "$work/root"
tool=$work/root/usr/bin/imgfill
for f in usr/bin/imgfill usr/share/man/man1/imgfill.1.gz usr/share/doc/imgfill/README.md; do
  [ -f "$work/root/$f" ] || fail "the package holds no /$f"
done

# Every shared library the tool needs directly comes from a package the
# package depends on, found here from the files the dynamic loader picks.
while read -r soname; do
  # "pkg1:arch, pkg2: /path/of/file" per file that matches.
  owners=$(dpkg-query -S "*/$soname" 2>/dev/null | grep -v '^diversion' | sed 's|: /.*||' |
           tr ',' '\n' | sed 's/ //g; s/:.*//' | sort -u)
  [ -n "$owners" ] || fail "no installed package holds $soname"
  grep -qxF -f <(printf '%s\n' $owners) <<<"$declared" ||
    fail "$soname (from $(echo $owners)) is not among the dependencies: $depends"
done < <(objdump -p "$tool" | awk '$1 == "NEEDED" { print $2 }')
# Downloads go through libcurl, linked or opened on demand: named either way.
grep -qx 'libcurl4' <<<"$declared" || fail "libcurl4 is not among the dependencies: $depends"

# A library the tool uses but does not link is linked into it from its
# archive: its source package, at the version installed here, is named in
# Static-Built-Using, and nothing else is.
builtUsing=$(dpkg-deb -f "$deb" Static-Built-Using)
echo "Static-Built-Using: $builtUsing"
needed=$(objdump -p "$tool" | awk '$1 == "NEEDED" { print $2 }')
embedded=()
for library in 'libstdc++' libpugixml libre2 libdeflate libz; do
  grep -q "^$library\.so\." <<<"$needed" && continue
  # The source of the runtime package is that of the archive too.
  owner=$(dpkg-query -S "*/$library.so.[0-9]*" 2>/dev/null | grep -v '^diversion' | head -1 | sed 's/[:,].*//')
  [ -n "$owner" ] || fail "no installed package holds $library.so.*"
  embedded+=("$(dpkg-query -W -f '${source:Package} (= ${source:Version})' "$owner")")
done
expected=$(printf '%s\n' "${embedded[@]}" | sed '/^$/d' | sort -u)
actual=$(tr ',' '\n' <<<"$builtUsing" | sed 's/^ *//; s/ *$//; /^$/d' | sort -u)
[ "$actual" = "$expected" ] ||
  fail "Static-Built-Using is '$builtUsing', expected the sources of what is embedded: $(echo $expected)"

checkVersion "$tool"

# The manual page renders, and groff has nothing to warn about.
page=$work/root/usr/share/man/man1/imgfill.1.gz
if ! LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=80 MAN_DISABLE_SECCOMP=1 \
     man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"; then
  cat "$work/man.err" >&2
  fail "man -l failed"
fi
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l warned"; }
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES; do
  grep -qx "$heading" "$work/man.txt" || fail "the rendered page has no $heading section"
done
grep -q '\[图:LINK\]' "$work/man.txt" || fail "the rendered page lost the placeholder syntax"

# The unpacked tool fills the bundled example (pictures from the demo server,
# reached as the proxy; one picture of the example does not exist).
mkdir "$work/demo"
cp "$source/examples/report.docx" "$work/demo/"
python3 "$source/scripts/demo-server.py" "$source/examples/pictures" "$work/port" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
[ -s "$work/port" ] || fail "the demo server wrote no port"
port=$(cat "$work/port")
(cd "$work/demo" &&
 env -u HTTPS_PROXY -u https_proxy -u HTTP_PROXY -u ALL_PROXY -u all_proxy -u SSL_CERT_FILE -u SSL_CERT_DIR \
   http_proxy="http://127.0.0.1:$port" no_proxy= NO_PROXY= \
   "$tool" -in report.docx >"$work/fill.out" 2>"$work/fill.err") ||
  { cat "$work/fill.err" >&2; fail "the unpacked tool failed on the example"; }
expected=$'Image download queue: 5\n成功下载的图片数量/总数量：4/5\n输出文件相对路径：docs/report.docx'
[ "$(cat "$work/fill.out")" = "$expected" ] || fail "unexpected output: $(cat "$work/fill.out")"
# Five pictures: the chart stands twice, the missing one is dropped.
pictures=$(python3 -c 'import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode().count("<wp:inline"))' \
  "$work/demo/docs/report.docx")
[ "$pictures" = 5 ] || fail "the filled example holds $pictures pictures, not 5"

# --- cmake --install -----------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/imgfill share/man/man1/imgfill.1.gz share/doc/imgfill/README.md; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install put no $f"
done
checkVersion "$work/prefix/bin/imgfill"
cmp -s "$work/prefix/share/man/man1/imgfill.1.gz" "$page" || fail "the installed page differs from the packaged one"

echo "package test passed: $(basename "$deb")"
