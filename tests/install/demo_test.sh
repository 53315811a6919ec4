#!/usr/bin/env bash
# What scripts/demo relies on, without running the program:
#  - scripts/demo-root makes a root in which the USB disk is mounted (the
#    folder and its mount line), the network file and the calibration
#    script are there, and the upgrade's staging folder is private; run
#    again it keeps what the demo changed there;
#  - a second configure of a build changes nothing the build would redo:
#    the build time is taken only when the program's sources changed.
#
#   demo_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail

src=$1
work=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

root=$work/root
"$src/scripts/demo-root" "$root" || fail "scripts/demo-root failed"
grep -qx '/dev/sda1 /usbdisk vfat rw,relatime 0 0' "$root/proc/mounts" 2>/dev/null ||
  fail "the root's mount table has no USB disk line: $(cat "$root/proc/mounts" 2>&1)"
[ -d "$root/usbdisk" ] || fail "no USB disk folder"
grep -q '^iface eth0 ' "$root/etc/network/interfaces" 2>/dev/null || fail "no network file"
[ -x "$root/opt/tavo/TSCali.sh" ] && cmp -s "$root/opt/tavo/TSCali.sh" "$src/sysadmin/TSCali.sh" ||
  fail "no calibration script in the root"
[ "$(stat -c %a "$root/var/lib/tavo/upgrade" 2>&1)" = 700 ] || fail "the upgrade's staging folder is not private"
echo "written by Apply" >"$root/etc/network/interfaces"
"$src/scripts/demo-root" "$root" || fail "scripts/demo-root failed a second time"
[ "$(cat "$root/etc/network/interfaces")" = "written by Apply" ] || fail "a second demo replaced the network file"

# A build folder of its own, configured twice with time passing between.
build=$work/build
configure() {
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_TESTS=OFF \
    -DTAVO_BUILD_BENCH=OFF >"$work/configure.txt" 2>&1 || { cat "$work/configure.txt" >&2; fail "configure"; }
}
configure
header=$build/sysadmin/generated/sysadmin/build_info.h
cmake --build "$build" --target tavo_build_info >"$work/build.txt" 2>&1 ||
  { cat "$work/build.txt" >&2; fail "the build values' header was not made"; }
grep -Eq '^#define TAVO_BUILD_TIME "[A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"$' "$header" 2>/dev/null ||
  fail "the header holds no build time: $(grep TAVO_BUILD_TIME "$header" 2>&1)"
before=$(stat -c %Y.%N "$header" 2>&1; md5sum <"$header")
sleep 1.1
configure
after=$(stat -c %Y.%N "$header" 2>&1; md5sum <"$header")
[ "$before" = "$after" ] || fail "a second configure rewrote $header"
# (A dry run cannot tell: it takes the check of the sources' globs as a
# change.)
again=$(cmake --build "$build" --target tavo_build_info 2>&1)
case $again in
*"no work to do"*) ;;
*) fail "after a second configure the build redid: $again" ;;
esac
[ "$before" = "$(stat -c %Y.%N "$header" 2>&1; md5sum <"$header")" ] || fail "a second build rewrote $header"

if [ "$failures" -gt 0 ]; then
  echo "demo_test: $failures failure(s)" >&2
  exit 1
fi
echo "demo_test: passed"
