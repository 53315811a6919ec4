#!/usr/bin/env bash
# The file list's preview on large pictures: time and peak resident memory
# of one preview, each in its own process, as the list decodes it now
# ("new") beside the whole-file decode it used before ("whole"):
#   a 6000 x 8000 JPEG photo, a 60000 x 60000 PNG (a few MB on disk), and a
#   JPEG whose header claims 65000 x 65000.
# The whole-file decode of the two large ones asks for 10 to 13 GB; it runs
# only with TAVO_BENCH_WHOLE_LARGE=1, on a machine that has the memory.
#   bench/preview.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
measure=build/bench/preview_measure
[ -x "$measure" ] || cmake --build build --target preview_measure >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$measure" make-jpeg "$work/photo.jpeg" 6000 8000
"$measure" make-png "$work/huge.png" 60000 60000
# The photo's frame header patched to claim 65000 x 65000 (FF C0, length,
# precision, then height and width).
python3 - "$work/photo.jpeg" "$work/claims.jpeg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read()[:4096])
at = data.find(b'\xff\xc0')
data[at + 5:at + 9] = (65000).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(bytes(data))
PY
ls -l "$work" >&2

for file in photo.jpeg huge.png claims.jpeg; do
  echo "== $file"
  for _ in $(seq "$rounds"); do
    "$measure" new "$work/$file"
    if [ "$file" = photo.jpeg ] || [ "${TAVO_BENCH_WHOLE_LARGE:-0}" = 1 ]; then
      "$measure" whole "$work/$file"
    fi
  done
done
