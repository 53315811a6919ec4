#!/usr/bin/env bash
# Start-up of the program as the cabinet's package installs it, beside an
# empty GTK window (bench/startup_bench, run on the unpacked package's
# /opt/tavo instead of build/runtime):
#
#   bench/installed_startup.sh [BUILD_DIR]
#
# The package is built with scripts/package and unpacked into
# BUILD_DIR/installed-root; the build's stand-in printer library goes into
# its lib/, as on a demo machine without the maker's library.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
deb=$("$here/scripts/package" "$build" | tail -n 1)
cmake --build "$build" --target startup_bench empty_window >/dev/null
root=$build/installed-root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/opt/tavo/lib"
cp -P "$build"/runtime/libp95d.so.1* "$root/opt/tavo/lib/"
. "$here/scripts/xvfb"
tavo_start_xvfb
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
TAVO_RUNTIME_DIR=$root/opt/tavo TAVO_BENCH_DIR=$build/bench "$build/bench/startup_bench"
