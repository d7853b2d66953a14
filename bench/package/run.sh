#!/usr/bin/env bash
# The package benchmark: prints figures and ratios, asserts nothing.
#
#   bench/package/run.sh [BUILD_DIR] [MEDIA_MEGABYTES]
#
# Builds package_bench in BUILD_DIR (default build-bench, configured with
# -DIMGFILL_BENCH=ON), writes the large inputs into a temporary folder and
# compares:
#   1. open+save of a package with 150 MB of media against `cp` of the file
#      plus pugixml's own parse+print of its document part (target <= 2x),
#      and the peak memory against the input size (target <= 1.3x + 30 MB);
#   2. parse+write of a 3,000-paragraph document part with our options and
#      writer against pugixml's parse+print (target < 2x).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
megabytes=${2:-150}

cmake -S . -B "$build" -G Ninja -DIMGFILL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" package_bench >/dev/null
bench=$(find "$build" -name package_bench -type f -perm -u+x | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/package/make_inputs.py "$work" "$megabytes"
python3 - "$work" <<'PY'
import sys, zipfile, os
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, "media.docx")) as z:
    open(os.path.join(d, "media-document.xml"), "wb").write(z.read("word/document.xml"))
PY
python3 -c "
import struct, zlib, sys
raw = b''.join(b'\x00' + b'\x20\x40\x80' * 300 for _ in range(200))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 300, 200, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open('$work/picture.png', 'wb').write(png)
"

seconds() { # best of five wall-clock runs of the command
  local best=
  for _ in 1 2 3 4 5; do
    local start end t
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

input="$work/media.docx"
size=$(stat -c %s "$input")
cat "$input" >/dev/null  # warm the page cache for every contender

cp_s=$(seconds cp "$input" "$work/copy.docx")
# The same safe replace that save does: write beside, rename over.
cpmv_s=$(seconds bash -c "cp '$input' '$work/copy.tmp' && mv '$work/copy.tmp' '$work/copy.docx'")
pugi_s=$("$bench" pugixml "$work/media-document.xml" 5 | cut -d' ' -f1)
rt_s=$(seconds "$bench" roundtrip "$input" "$work/out.docx" "$work/picture.png" 3)
# Each step's best of five runs: the machine may be shared.
steps=$(for _ in 1 2 3 4 5; do "$bench" roundtrip "$input" "$work/out.docx" "$work/picture.png" 3; done |
        awk 'NR == 1 || $2 < o {o = $2} NR == 1 || $6 < s {s = $6} NR == 1 || $8 < v {v = $8}
             END {print o, s, v}')
fresh=$(for _ in 1 2 3 4 5; do rm -f "$work/new.docx"; "$bench" roundtrip "$input" "$work/new.docx" "$work/picture.png" 3; done |
        awk 'NR == 1 || $6 < s {s = $6} END {print s}')
open_s=$(echo "$steps" | awk '{print $1}')
save_s=$(echo "$steps" | awk '{print $2}')
verify_s=$(echo "$steps" | awk '{print $3}')
peak_kb=$( { /usr/bin/time -v "$bench" roundtrip "$input" "$work/out.docx" "$work/picture.png" 3 >/dev/null; } 2>&1 |
           awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')

echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== package with ${megabytes} MB of media ($(echo "$size / 1048576" | bc -l | xargs printf '%.1f') MB file)"
printf 'cp of the file:                 %.3f s\n' "$cp_s"
printf 'cp, then mv over the old copy:  %.3f s\n' "$cpmv_s"
printf 'pugixml parse+print of part:    %.4f s\n' "$pugi_s"
printf 'open:                           %.3f s\n' "$open_s"
printf 'save over the old output:       %.3f s   (3 pictures added)\n' "$save_s"
printf 'save to a new path:             %.3f s\n' "$fresh"
printf 'verify (streamed from disk):    %.3f s\n' "$verify_s"
printf 'open+add+save+verify (process): %.3f s\n' "$rt_s"
openSave=$(echo "$open_s + $save_s" | bc -l)
printf 'ratio open+save / (cp + pugixml):          %.2f   (target <= 2)\n' \
  "$(echo "$openSave / ($cp_s + $pugi_s)" | bc -l)"
printf 'ratio open+save(new path) / (cp + pugixml):%.2f\n' \
  "$(echo "($open_s + $fresh) / ($cp_s + $pugi_s)" | bc -l)"
printf 'ratio open+save / (cp+mv + pugixml):       %.2f\n' "$(echo "$openSave / ($cpmv_s + $pugi_s)" | bc -l)"
printf 'ratio whole process / (cp + pugixml):      %.2f\n' "$(echo "$rt_s / ($cp_s + $pugi_s)" | bc -l)"
printf 'peak memory:                    %.1f MB\n' "$(echo "$peak_kb / 1024" | bc -l)"
printf 'ratio peak / (1.3 x input + 30 MB):        %.2f   (target <= 1)\n' \
  "$(echo "($peak_kb * 1024) / (1.3 * $size + 30 * 1048576)" | bc -l)"

echo "== 3,000-paragraph document part ($(stat -c %s "$work/paragraphs.xml") bytes)"
ours=$("$bench" ours "$work/paragraphs.xml" 20 | cut -d' ' -f1)
pugi=$("$bench" pugixml "$work/paragraphs.xml" 20 | cut -d' ' -f1)
printf 'pugixml parse+print:            %.4f s\n' "$pugi"
printf 'our parse+write:                %.4f s\n' "$ours"
printf 'ratio ours / pugixml:                      %.2f   (target < 2)\n' "$(echo "$ours / $pugi" | bc -l)"
steps=$("$bench" roundtrip "$work/paragraphs.docx" "$work/paragraphs-out.docx")
printf 'whole package open / save:      %s / %s s\n' "$(echo "$steps" | awk '{print $2}')" "$(echo "$steps" | awk '{print $6}')"
