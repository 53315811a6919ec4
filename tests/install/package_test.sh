#!/usr/bin/env bash
# The cabinet's package, built by scripts/package and checked as Debian
# and the machine would take it: its files are exactly what the install
# rules lay out, lintian finds no error, sudo accepts the drop-in, systemd
# the units, and the USB disk script mounts real file systems on loop
# devices (as root; skipped with a message otherwise).
#
#   package_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail

src=$1
build=$2
work=$3
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A check that cannot run here: named, collected by scripts/test
# (TAVO_TEST_SKIP_LOG), and the test ends as skipped (77) unless it failed.
# "[host] " begins the reason of a limit of the machine itself, one that no
# user's rights lift (root's run lets only those through).
skipped=0
skip() {
  echo "SKIP: $*"
  skipped=$((skipped + 1))
  if [ -n "${TAVO_TEST_SKIP_LOG:-}" ]; then echo "package_test: $*" >>"$TAVO_TEST_SKIP_LOG"; fi
}

rm -rf "$work"
mkdir -p "$work"
# The mount points must be reachable by the program's user, which the
# build tree (under a private temporary folder, say) need not be.
mounts=$(mktemp -d /tmp/tavo-package-test.XXXXXX)
chmod 0755 "$mounts"
trap 'rm -rf "$work" "$mounts"' EXIT

deb=$("$src/scripts/package" "$build" "$work/out" | tail -n 1)
if [ ! -f "$deb" ]; then
  echo "FAIL: scripts/package made no package" >&2
  exit 1
fi
case $(basename "$deb") in
tavo_*_amd64.deb) ;;
*) fail "package name $(basename "$deb")" ;;
esac

# The package's files against the install rules, both components.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/tavo >/dev/null
DESTDIR=$stage cmake --install "$build" --prefix /opt/tavo --component cabinet >/dev/null
(cd "$stage" && find . ! -type d | sort) >"$work/rules.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/package.txt"
if ! diff -u "$work/rules.txt" "$work/package.txt"; then
  fail "the package's files differ from the install rules"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
mode=$(stat -c %a "$root/etc/sudoers.d/tavo")
[ "$mode" = 440 ] || fail "sudoers drop-in has mode $mode"
# The root helpers: root's programs beside the scripts root runs, allowed
# with no arguments, and no variable of the caller's kept for them.
for helper in usbdisk-mount set-interfaces store-calibration install-upgrade apply-update; do
  line=$(dpkg-deb -c "$deb" | awk -v p="./usr/lib/tavo/$helper" '$6 == p')
  case $line in
  -rwxr-xr-x\ root/root\ *) ;;
  *) fail "/usr/lib/tavo/$helper is not root's program: ${line:-missing}" ;;
  esac
done
for helper in store-calibration install-upgrade apply-update; do
  grep -q "/usr/lib/tavo/$helper \"\"" "$root/etc/sudoers.d/tavo" ||
    fail "the sudoers drop-in does not allow $helper with no arguments"
done
if grep -Eq 'env_keep|!env_reset|setenv|SETENV|TAVO_ROOT *=' "$root/etc/sudoers.d/tavo"; then
  fail "the sudoers drop-in lets the caller's environment through"
fi
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q 'install -d -o tavo -g tavo -m 0700 /var/lib/tavo/upgrade' ||
  fail "postinst does not make the upgrade's staging folder"
if ! dpkg-deb -f "$deb" Depends | grep -q 'libgtk2.0-0'; then
  fail "Depends lacks the libraries of the program: $(dpkg-deb -f "$deb" Depends)"
fi
for conffile in /etc/lighttpd/hash.sh /etc/lighttpd/tavo-share.conf /etc/sudoers.d/tavo; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx "$conffile" || fail "$conffile is not a conffile"
done

# The web server runs as root on the package's configuration, the shipped
# file as it is: nothing of /opt/tavo, whose tree an upgrade archive brings.
dropin=$root/lib/systemd/system/lighttpd.service.d/tavo.conf
grep -q ' -f /etc/lighttpd/tavo-share.conf$' "$dropin" ||
  fail "the web server's drop-in does not name the cabinet's configuration"
if grep -q '^[^#]*/opt/tavo' "$dropin"; then
  fail "the web server's drop-in names a file of /opt/tavo: $(grep '^[^#]*/opt/tavo' "$dropin")"
fi
line=$(dpkg-deb -c "$deb" | awk '$6 == "./etc/lighttpd/tavo-share.conf"')
case $line in
-rw-r--r--\ root/root\ *) ;;
*) fail "/etc/lighttpd/tavo-share.conf is not root's file: ${line:-missing}" ;;
esac
cmp -s "$root/etc/lighttpd/tavo-share.conf" "$src/settings/web/lighttpd-tavo.conf" ||
  fail "/etc/lighttpd/tavo-share.conf is not settings/web/lighttpd-tavo.conf"
[ ! -e "$root/opt/tavo/web/lighttpd-tavo.conf" ] || fail "the web server's configuration is still in /opt/tavo/web"

if command -v lintian >/dev/null; then
  lintian "$deb" >"$work/lintian.txt" 2>&1
  if grep '^E:' "$work/lintian.txt"; then
    fail "lintian reports errors"
  fi
else
  fail "lintian is missing (scripts/setup installs it)"
fi

# Debian's hardening of every program and library of the package (lintian's
# hardening tags, informational ones included), the copyright file's
# notice, and the reboot's package among the dependencies.
if command -v lintian >/dev/null; then
  lintian -I "$deb" >"$work/lintian-info.txt" 2>&1
  if grep -E ': (hardening-[a-z-]+|copyright-without-copyright-notice)( |$)' "$work/lintian-info.txt"; then
    fail "lintian finds binaries without Debian's hardening or a copyright file without its notice"
  fi
fi
# "SSH password default"'s helper: root's program, allowed with no arguments.
line=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/tavo/restore-passwords"')
case $line in
-rwxr-xr-x\ root/root\ *) ;;
*) fail "/usr/lib/tavo/restore-passwords is not root's program: ${line:-missing}" ;;
esac
grep -q '/usr/lib/tavo/restore-passwords ""' "$root/etc/sudoers.d/tavo" ||
  fail "the sudoers drop-in does not allow restore-passwords with no arguments"
if grep -q '/usr/bin/cp' "$root/etc/sudoers.d/tavo"; then
  fail "the sudoers drop-in still lets the factory account files be copied over the machine's"
fi
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx systemd-sysv ||
  fail "Depends lacks systemd-sysv (the program runs /usr/sbin/reboot): $(dpkg-deb -f "$deb" Depends)"

if command -v visudo >/dev/null; then
  visudo -c -f "$root/etc/sudoers.d/tavo" >/dev/null || fail "visudo refuses the drop-in"
else
  fail "visudo is missing (scripts/setup installs sudo)"
fi

# systemd reads the units from a root holding the package and the
# machine's own units (the targets and lighttpd's unit they name).
if command -v systemd-analyze >/dev/null && [ -d /lib/systemd/system ]; then
  cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
  # The programs lighttpd's own unit runs, beside our drop-in.
  for program in /usr/sbin/lighttpd /bin/kill; do
    mkdir -p "$root$(dirname "$program")" && cp "$program" "$root$program" 2>/dev/null
  done
  units=(tavo-kiosk.service tavo-usbdisk@sdb1.service)
  [ -x "$root/usr/sbin/lighttpd" ] && units+=(lighttpd.service)
  if ! out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --root="$root" "${units[@]}" 2>&1) || [ -n "$out" ]; then
    echo "$out" >&2
    fail "systemd-analyze verify: ${units[*]}"
  fi
else
  skip "systemd-analyze is not usable here: the units are not verified"
fi

# The USB disk script on loop devices: each file system mounted writable for
# a plain user, a second disk left alone while the first is mounted, the
# unmount of the second leaving the first, the first's unmount freeing the
# mount point.
usb_case() {
  local fs=$1 mkfs=$2
  local image=$work/$fs.img second=$work/$fs-second.img point=$mounts/usbdisk-$fs
  if ! command -v "$mkfs" >/dev/null; then
    skip "$mkfs is missing: no $fs disk"
    return
  fi
  if ! grep -qw "$fs" /proc/filesystems; then
    skip "[host] this kernel mounts no $fs here: no $fs disk"
    return
  fi
  truncate -s 40M "$image" "$second"
  "$mkfs" "$image" >/dev/null 2>&1 && "$mkfs" "$second" >/dev/null 2>&1 || { fail "$mkfs"; return; }
  local dev dev2
  dev=$(losetup -f --show "$image") || { skip "no loop device: no $fs disk"; return; }
  dev2=$(losetup -f --show "$second") || { losetup -d "$dev"; skip "no second loop device"; return; }
  export TAVO_USBDISK_MOUNT_POINT=$point TAVO_USBDISK_USER=nobody
  local script=$root/usr/lib/tavo/usbdisk-mount
  if ! "$script" mount "$dev"; then
    fail "$fs: not mounted"
  else
    [ "$(findmnt -n -o FSTYPE --mountpoint "$point")" = "$fs" ] || fail "$fs: mount point holds $(findmnt -n -o SOURCE,FSTYPE --mountpoint "$point")"
    runuser -u nobody -- sh -c "mkdir '$point/folder' && echo copied >'$point/folder/a.tif'" || fail "$fs: not writable by the program's user"
    "$script" mount "$dev2" >/dev/null || fail "$fs: a second disk made the script fail"
    [ "$(findmnt -n -o SOURCE --mountpoint "$point" | wc -l)" = 1 ] || fail "$fs: the second disk was mounted over the first"
    "$script" unmount "$dev2" || fail "$fs: the second disk's unmount failed"
    [ "$(findmnt -n -o SOURCE --mountpoint "$point")" = "$dev" ] || fail "$fs: the second disk's unmount took the first"
    "$script" unmount "$dev" || fail "$fs: unmount failed"
    findmnt --mountpoint "$point" >/dev/null && { fail "$fs: still mounted"; umount -l "$point"; }
  fi
  # What was written reached the disk.
  if "$script" mount "$dev" >/dev/null; then
    [ "$(cat "$point/folder/a.tif" 2>/dev/null)" = copied ] || fail "$fs: the file written is gone after a remount"
    "$script" unmount "$dev"
  fi
  unset TAVO_USBDISK_MOUNT_POINT TAVO_USBDISK_USER
  losetup -d "$dev" "$dev2"
}

if [ "$(id -u)" -ne 0 ]; then
  skip "not root: the USB disk script is not run on loop devices"
else
  usb_case vfat mkfs.vfat
  usb_case exfat mkfs.exfat
  usb_case ext4 mkfs.ext4
  # A file system the cabinet does not read is refused with its name.
  image=$work/other.img
  truncate -s 8M "$image"
  if dev=$(losetup -f --show "$image"); then
    TAVO_USBDISK_MOUNT_POINT=$mounts/usbdisk-other TAVO_USBDISK_USER=nobody \
      "$root/usr/lib/tavo/usbdisk-mount" mount "$dev" 2>"$work/refused.txt" && fail "an empty disk was mounted"
    grep -q 'is not read here' "$work/refused.txt" || fail "refusal message: $(cat "$work/refused.txt")"
    losetup -d "$dev"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "package_test: $failures failure(s)" >&2
  exit 1
fi
if [ "$skipped" -ne 0 ]; then
  echo "package_test: passed, $skipped check(s) skipped"
  exit 77
fi
echo "package_test: passed"
