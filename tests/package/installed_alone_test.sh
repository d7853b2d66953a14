#!/usr/bin/env bash
# The Debian package installed where the development packages are not: in a
# mount namespace of its own, /usr, /etc and /var get a writable layer that
# vanishes with it, every file of the installed -dev packages is removed
# (the unversioned links such as libwebp.so, archives) and an empty folder
# hides /usr/include. There the package is installed with dpkg, which
# checks its dependencies, and /usr/bin/imgfill
#   - reports its version and fills the bundled example (pictures from the
#     demo's server, reached as the proxy);
#   - fills a document with -convert: a WebP, a BMP, a TIFF and a JPEG
#     turned by its Exif orientation, each judged against its original;
# and every library it opens at run time (as the dynamic loader reports)
# is named by its SONAME and owned by a package of the package's Depends.
# The system itself is left as it was. Needs root (for the namespace):
# skips otherwise.
# Usage: installed_alone_test.sh BUILD_DIR SOURCE_DIR VERSION CPACK PILLOW_PYTHON
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs in the namespace: WORK DEB PORT. Everything it writes outside WORK
# goes to the layers.
inside() {
  local work=$1 deb=$2 port=$3
  mount -t tmpfs imgfill-layers "$work/layers"
  for dir in usr etc var; do
    mkdir "$work/layers/$dir" "$work/layers/$dir.work"
    mount -t overlay imgfill-$dir -o "lowerdir=/$dir,upperdir=$work/layers/$dir,workdir=$work/layers/$dir.work" "/$dir"
  done
  mount -t tmpfs imgfill-include /usr/include
  # Only what lies in a layer is removed: under /lib, /bin and /sbin only
  # where they lead into /usr (a merged /usr).
  local merged=
  if [ "$(realpath -m /lib)" = /usr/lib ] && [ "$(realpath -m /bin)" = /usr/bin ] &&
     [ "$(realpath -m /sbin)" = /usr/sbin ]; then
    merged=yes
  fi
  inLayer() {
    case $1 in
      /usr/* | /etc/* | /var/*) return 0 ;;
      /lib*/* | /bin/* | /sbin/*) [ -n "$merged" ] ;;
      *) return 1 ;;
    esac
  }
  dpkg-query -L $(dpkg-query -W -f '${binary:Package}\n' | grep -E -- '-dev(:|$)') |
    while IFS= read -r f; do
      if { [ -L "$f" ] || [ -f "$f" ]; } && inLayer "$f"; then printf '%s\0' "$f"; fi
    done | xargs -0 -r rm -f
  ldconfig
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

  local tool=/usr/bin/imgfill out
  out=$("$tool" -version) || fail "imgfill -version exited with $?"
  [[ $out == "imgfill $version" || $out == "imgfill $version+"* ]] || fail "imgfill -version printed '$out'"

  # The loader writes what it opens to ld.PID.
  local run=(env -u HTTPS_PROXY -u https_proxy -u HTTP_PROXY -u ALL_PROXY -u all_proxy
             -u SSL_CERT_FILE -u SSL_CERT_DIR http_proxy="http://127.0.0.1:$port" no_proxy= NO_PROXY=
             LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$tool")
  (cd "$work/demo" && "${run[@]}" -in report.docx >"$work/fill.out" 2>"$work/fill.err") ||
    { cat "$work/fill.err" >&2; fail "imgfill failed on the example"; }
  (cd "$work/convert" && "${run[@]}" -convert -in convert.docx >"$work/convert.out" 2>"$work/convert.err") ||
    { cat "$work/convert.err" >&2; fail "imgfill -convert failed"; }
}

if [ "${1:-}" = --inside ]; then
  version=$5
  inside "$2" "$3" "$4"
  exit 0
fi

build=$1
source=$2
version=$3
cpack=$4
pillow=$5

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root, to install the package in a mount namespace (unshare --mount)"
  exit 77
fi

# Not under /usr, /etc or /var, which the namespace covers.
work=$(mktemp -d /tmp/imgfill-alone.XXXXXX)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A container may keep even root from making mounts.
mkdir "$work/probe"
if ! reason=$(unshare --mount --propagation private sh -c \
       'mount -t tmpfs imgfill-probe "$1" && mkdir "$1/lower" "$1/upper" "$1/work" &&
        mount -t overlay imgfill-probe -o "lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work" "$1/lower"' \
       sh "$work/probe" 2>&1); then
  echo "SKIP: no mount namespace with an overlay here: $reason"
  exit 77
fi

arch=$(dpkg --print-architecture)
"$cpack" -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/pkg/imgfill_${version}_${arch}.deb
[ -f "$deb" ] || fail "no imgfill_${version}_${arch}.deb; cpack wrote: $(ls "$work/pkg")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
declared=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)

# The pictures: the example's and those of the -convert document, from one server.
mkdir "$work/demo" "$work/convert" "$work/pictures" "$work/layers"
cp "$source/examples/report.docx" "$work/demo/"
"$pillow" "$source/tests/package/convert_document.py" make "$work/pictures" || fail "making the pictures failed"
mv "$work/pictures/convert.docx" "$work/convert/"
cp "$source"/examples/pictures/* "$work/pictures/"
python3 "$source/scripts/demo-server.py" "$work/pictures" "$work/port" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
[ -s "$work/port" ] || fail "the demo server wrote no port"

unshare --mount --propagation private bash "$0" --inside "$work" "$deb" "$(cat "$work/port")" "$version" ||
  fail "the package, installed alone, did not work (above)"

# Every library the tool itself opened: its SONAME, in a package of Depends.
opened=$(sed -n 's|.*file=\([^ ]*\) \[[0-9]*\];  dynamically loaded by /usr/bin/imgfill .*|\1|p' "$work"/ld.* | sort -u)
[ -n "$opened" ] || fail "the loader reports no library opened by the tool"
echo "opened at run time: $(echo $opened)"
for name in $opened; do
  # "pkg1:arch, pkg2: /path/of/file" for each file of that name.
  owned=
  while IFS= read -r line; do
    file=${line##*: }
    packages=$(sed 's|: /.*||' <<<"$line" | tr ',' '\n' | sed 's/ //g; s/:.*//')
    soname=$(objdump -p "$file" 2>/dev/null | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "$name" ] || continue
    if grep -qxF -f <(printf '%s\n' $packages) <<<"$declared"; then owned=yes; fi
  done < <(dpkg-query -S "*/$name" 2>/dev/null | grep -v '^diversion')
  [ -n "$owned" ] ||
    fail "$name is opened at run time, but is no SONAME of a library in a package of Depends: $depends"
done

# What the two runs wrote: the example's lines, and the converted pictures.
expected=$'Image download queue: 5\n成功下载的图片数量/总数量：4/5\n输出文件相对路径：docs/report.docx'
[ "$(cat "$work/fill.out")" = "$expected" ] || fail "unexpected output on the example: $(cat "$work/fill.out")"
expected=$'Image download queue: 4\n成功下载的图片数量/总数量：4/4\n输出文件相对路径：docs/convert.docx'
[ "$(cat "$work/convert.out")" = "$expected" ] ||
  fail "unexpected output of -convert: $(cat "$work/convert.out") $(cat "$work/convert.err")"
"$pillow" "$source/tests/package/convert_document.py" check "$work/pictures" "$work/convert/docs/convert.docx" ||
  { cat "$work/convert.err" >&2; fail "a converted picture is wrong (above)"; }

echo "package test passed where only the package is installed: $(basename "$deb")"
