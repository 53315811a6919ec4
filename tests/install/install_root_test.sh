#!/usr/bin/env bash
# The cabinet's package as a technician installs it on a plain Debian 12
# machine: a throwaway bookworm root made with debootstrap (minbase, from
# this machine's Debian mirror), the package installed there with its
# dependencies through apt, the maintainer scripts' work checked, the
# program started from /opt/tavo as the user tavo on a private Xvfb, its
# main window found and closed, and the package purged again. On the way,
# the program's user tries to become root through the upgrade's helpers
# (and must fail at each step), and the cabinet is upgraded from an archive
# signed with the build's development key before the program is started.
#
#   install_root_test.sh SOURCE_DIR BUILD_DIR WORK_DIR X_WINDOW PROBE TIFF_SONAME PRINTER_DIR
#
# X_WINDOW is the test's X helper (install_x_window), PROBE the dialog
# probe module, TIFF_SONAME the libtiff the writers load by name,
# PRINTER_DIR the folder of the build's stand-in printer library. The
# debootstrap result is kept in WORK_DIR/cache (rebuilt after a week or
# when the mirror changes); everything else is made anew each run.
#
# TAVO_DEBIAN_MIRROR=URL takes another Debian mirror (its bookworm and
# bookworm-updates) instead of this machine's.
#
# Exit status 77 (skipped, with a message) when not root, when the mirror
# cannot be reached or when this machine cannot mount in a root; any other
# failure fails the test.
set -euo pipefail

readonly kSkip=77
readonly kSuite=bookworm
readonly kCacheDays=7

# ---- In the private mount namespace (the script runs itself there) ----
#
# Every mount the test makes lives in a mount namespace of its own, so no
# mount of /proc, /sys or the X socket folder can outlive the test in the
# build tree, whatever ends it.

in_namespace_failures=0
ns_fail() {
  echo "FAIL: $*" >&2
  in_namespace_failures=$((in_namespace_failures + 1))
}
ns_die() {
  echo "FAIL: $*" >&2
  exit 1
}
in_root() {
  chroot "$root" "$@"
}
# A step that waits on the network or on dpkg, bounded.
bounded() {
  local seconds=$1
  shift
  timeout --kill-after=10 "$seconds" "$@"
}
now() {
  date +%s
}

# Mounts what a Debian root needs to install packages and run a program.
mount_root() {
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  # Pseudo-terminals of its own, for apt and dpkg.
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  # The X server's sockets, read-only. No device of this machine is bound
  # in: the root's /dev holds debootstrap's few nodes, so there is no
  # camera and no serial line.
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount -o remount,bind,ro "$root/tmp/.X11-unix"
}

# The Debian archives of this machine's configuration, for the root.
write_sources() {
  : >"$root/etc/apt/sources.list"
  local line
  while read -r line; do
    echo "deb $line" >>"$root/etc/apt/sources.list"
  done < <(printf '%s\n' "$TAVO_IRT_ARCHIVES" | sed '/^$/d')
}

# Processes left running in the root (none should be); ended by their ids.
end_root_processes() {
  local p pids=()
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then
      pids+=("${p#/proc/}")
    fi
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  echo "install_root_test: ending processes left in the root: ${pids[*]}" >&2
  kill -TERM "${pids[@]}" 2>/dev/null || true
  sleep 1
  kill -KILL "${pids[@]}" 2>/dev/null || true
  return 1
}

# "SSH password default" as the program runs it: restore-passwords as tavo
# through sudo, with no arguments only. Root's password changed and an
# account made after the install: root's field comes back from the factory
# copy, every other line of both files stays as it was; sudo no longer
# lets tavo copy a file over the machine's account files.
check_factory_passwords() {
  local factory before_shadow before_passwd status
  in_root useradd --system --shell /usr/sbin/nologin tavo-later >/dev/null 2>&1 || { ns_fail "useradd in the root"; return; }
  echo 'root:$6$changed$AfterTheInstall' | in_root chpasswd -e || { ns_fail "chpasswd in the root"; return; }
  factory=$(awk -F: '$1 == "root" {print $2}' "$root/opt/tavo/shadow")
  before_shadow=$(grep -v '^root:' "$root/etc/shadow")
  before_passwd=$(cat "$root/etc/passwd")
  status=0
  in_root runuser -u tavo -- sudo -n /usr/lib/tavo/restore-passwords >"$work/restore-passwords.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || ns_fail "restore-passwords failed (status $status): $(cat "$work/restore-passwords.txt")"
  [ "$(awk -F: '$1 == "root" {print $2}' "$root/etc/shadow")" = "$factory" ] ||
    ns_fail "root's password is not the factory's after restore-passwords"
  [ "$(grep -v '^root:' "$root/etc/shadow")" = "$before_shadow" ] ||
    ns_fail "restore-passwords changed another account's shadow line"
  [ "$(cat "$root/etc/passwd")" = "$before_passwd" ] || ns_fail "restore-passwords changed /etc/passwd"
  grep -q '^tavo-later:' "$root/etc/passwd" || ns_fail "restore-passwords removed the account made since"
  if in_root runuser -u tavo -- sudo -n -l /usr/lib/tavo/restore-passwords /etc >/dev/null 2>&1; then
    ns_fail "sudo grants tavo /usr/lib/tavo/restore-passwords with an argument"
  fi
  if in_root runuser -u tavo -- sudo -n -l /usr/bin/cp /opt/tavo/shadow /etc/ >/dev/null 2>&1; then
    ns_fail "sudo still grants tavo the copy of /opt/tavo/shadow over /etc/shadow"
  fi
  in_root userdel tavo-later >/dev/null 2>&1 || true
}

# What a minimal Debian lacks and the package brings or sets: the reboot
# the program runs (systemd-sysv), and the web share's factory login, set
# by postinst before any Save of the settings window.
check_first_web_login() {
  local owner expected
  [ -x "$root/usr/sbin/reboot" ] || ns_fail "/usr/sbin/reboot is missing after the install"
  owner=$(in_root stat -c '%F %U:%G %a' /etc/lighttpd/tavo.htdigest 2>&1) || true
  [ "$owner" = "regular file root:www-data 640" ] || ns_fail "/etc/lighttpd/tavo.htdigest: $owner"
  expected="XELTA:XELTA:$(printf '%s' 'XELTA:XELTA:6089' | md5sum | cut -d ' ' -f 1)"
  [ "$(cat "$root/etc/lighttpd/tavo.htdigest" 2>/dev/null)" = "$expected" ] ||
    ns_fail "the web share's factory login is not set: $(cat "$root/etc/lighttpd/tavo.htdigest" 2>&1)"
}

check_installed() {
  local passwd groups
  passwd=$(in_root getent passwd tavo) || { ns_fail "the user tavo was not created"; return; }
  [ "$(echo "$passwd" | cut -d: -f7)" = /usr/sbin/nologin ] || ns_fail "tavo's shell: $passwd"
  [ "$(echo "$passwd" | cut -d: -f3)" -lt 1000 ] || ns_fail "tavo is not a system user: $passwd"
  groups=" $(in_root id -nG tavo || true) "
  for group in tavo video dialout plugdev; do
    case $groups in
    *" $group "*) ;;
    *) ns_fail "tavo is not in the group $group (groups:$groups)" ;;
    esac
  done

  # The image store and its web heading, owned by the program's user.
  local owner
  owner=$(in_root stat -c '%F %U:%G %a' /var/tavo_images 2>&1) || true
  [ "$owner" = "directory tavo:tavo 755" ] || ns_fail "/var/tavo_images: $owner"
  owner=$(in_root stat -c '%F %U:%G %a' /var/tavo_images/HEADER.txt 2>&1) || true
  [ "$owner" = "regular file tavo:tavo 644" ] || ns_fail "/var/tavo_images/HEADER.txt: $owner"
  [ "$(cat "$root/var/tavo_images/HEADER.txt" 2>/dev/null)" = "XELTA Imaging System" ] ||
    ns_fail "HEADER.txt holds '$(cat "$root/var/tavo_images/HEADER.txt" 2>/dev/null)'"

  # The factory settings, rewritable by the program's user.
  owner=$(in_root stat -c '%F %U:%G %a' /etc/tavo.conf 2>&1) || true
  [ "$owner" = "regular file tavo:tavo 600" ] || ns_fail "/etc/tavo.conf: $owner"
  cmp -s "$root/etc/tavo.conf" "$root/usr/share/tavo/tavo.conf" || ns_fail "/etc/tavo.conf is not the factory file"
  [ "$(wc -l <"$root/etc/tavo.conf" 2>/dev/null)" = 19 ] || ns_fail "/etc/tavo.conf does not hold 19 lines"

  # The upgrade's staging folder, the program's user's alone, and the root
  # helpers that sudo lets it run.
  owner=$(in_root stat -c '%F %U:%G %a' /var/lib/tavo/upgrade 2>&1) || true
  [ "$owner" = "directory tavo:tavo 700" ] || ns_fail "/var/lib/tavo/upgrade: $owner"
  local helper
  for helper in install-upgrade store-calibration apply-update; do
    owner=$(in_root stat -c '%F %U:%G %a' /usr/lib/tavo/$helper 2>&1) || true
    [ "$owner" = "regular file root:root 755" ] || ns_fail "/usr/lib/tavo/$helper: $owner"
  done

  # The keyring upgrades must be signed by, root's.
  owner=$(in_root stat -c '%F %U:%G %a' /usr/share/keyrings/tavo-upgrade.gpg 2>&1) || true
  [ "$owner" = "regular file root:root 644" ] || ns_fail "/usr/share/keyrings/tavo-upgrade.gpg: $owner"

  # The factory account copies of this root's own accounts.
  owner=$(in_root stat -c '%U:%G %a' /opt/tavo/passwd 2>&1) || true
  [ "$owner" = "root:root 644" ] || ns_fail "/opt/tavo/passwd: $owner"
  owner=$(in_root stat -c '%U:%G %a' /opt/tavo/shadow 2>&1) || true
  [ "$owner" = "root:shadow 640" ] || ns_fail "/opt/tavo/shadow: $owner"
  grep -q '^tavo:' "$root/opt/tavo/passwd" 2>/dev/null || ns_fail "/opt/tavo/passwd lacks the user tavo"

  # The kiosk unit enabled, as systemd does it: a link in the target's wants.
  local link=$root/etc/systemd/system/graphical.target.wants/tavo-kiosk.service
  if [ "$(readlink "$link" 2>/dev/null)" != /lib/systemd/system/tavo-kiosk.service ]; then
    ns_fail "tavo-kiosk.service is not enabled (no link ${link#"$root"})"
  fi
  local state
  state=$(in_root systemctl is-enabled tavo-kiosk.service 2>&1) || true
  [ "$state" = enabled ] || ns_fail "systemctl is-enabled tavo-kiosk.service: $state"

  # What the package sets up for "SSH password default", the reboot and the
  # web share (their checks are defined above).
  check_factory_passwords
  check_first_web_login

  # sudo as it stands in the root, with the package's drop-in.
  in_root visudo -c >"$work/visudo.txt" 2>&1 || { cat "$work/visudo.txt" >&2; ns_fail "visudo -c in the root"; }
  # One granted command line, and one it must refuse.
  in_root runuser -u tavo -- sudo -n -l /usr/sbin/hwclock -w --localtime >/dev/null 2>&1 ||
    ns_fail "sudo does not grant tavo 'hwclock -w --localtime'"
  if in_root runuser -u tavo -- sudo -n -l /usr/sbin/hwclock -s >/dev/null 2>&1; then
    ns_fail "sudo grants tavo 'hwclock -s'"
  fi
  # The pending update's helper with no arguments only.
  in_root runuser -u tavo -- sudo -n -l /usr/lib/tavo/apply-update >/dev/null 2>&1 ||
    ns_fail "sudo does not grant tavo /usr/lib/tavo/apply-update"
  if in_root runuser -u tavo -- sudo -n -l /usr/lib/tavo/apply-update /etc >/dev/null 2>&1; then
    ns_fail "sudo grants tavo /usr/lib/tavo/apply-update with an argument"
  fi

  check_escalation

  # The web share's configuration with the installed server and its
  # modules, root's and out of the upgradable /opt/tavo.
  owner=$(in_root stat -c '%F %U:%G %a' /etc/lighttpd/tavo-share.conf 2>&1) || true
  [ "$owner" = "regular file root:root 644" ] || ns_fail "/etc/lighttpd/tavo-share.conf: $owner"
  in_root lighttpd -tt -f /etc/lighttpd/tavo-share.conf >"$work/lighttpd.txt" 2>&1 ||
    { cat "$work/lighttpd.txt" >&2; ns_fail "lighttpd refuses /etc/lighttpd/tavo-share.conf"; }

  # Every library of the program and of its editor module comes with the
  # package's dependencies, except the printer maker's (put in lib/ by hand).
  local file missing
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = 177ELF ] || continue
    missing=$(in_root ldd "${file#"$root"}" 2>&1 | awk '/not found/ {print $1}' | grep -vx 'libp95d\.so\.1' || true)
    [ -z "$missing" ] || ns_fail "${file#"$root"} needs libraries no dependency brings: $missing"
  done < <(find "$root/opt/tavo" -type f -print0)
  in_root ldconfig -p | grep -F "$tiff_soname " >/dev/null || ns_fail "$tiff_soname (loaded by name) is not installed"
}

# What tavo (the program's user, as an attacker who runs code as it) can
# make the root helpers do, through the two sudo calls it is allowed: at
# each step no file of root's may change and no root shell may come of it.
as_tavo() {
  in_root runuser -u tavo -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/var/lib/tavo sh -c "$1"
}
sudoers_drop_ins() {
  ls -A "$root/etc/sudoers.d" | tr '\n' ' '
}
# The archive an attacker would like root to unpack: a tree with an
# update that brings a sudoers drop-in giving tavo everything.
make_evil_update() {
  local evil=$work/evil
  rm -rf "$evil"
  mkdir -p "$evil/etc/sudoers.d"
  echo 'tavo ALL=(ALL:ALL) NOPASSWD: ALL' >"$evil/etc/sudoers.d/zz"
  chmod 0440 "$evil/etc/sudoers.d/zz"
  tar -czf "$1" -C "$evil" --owner=0 --group=0 --numeric-owner etc
}
check_escalation() {
  local tree_before sudoers_before status
  tree_before=$(cd "$root/opt/tavo" && find . -printf '%p %U:%G %m %s\n' | sort | md5sum)
  sudoers_before=$(sudoers_drop_ins)
  make_evil_update "$work/evil-update.tar.gz"
  cp "$work/evil-update.tar.gz" "$root/tmp/evil-update.tar.gz"
  chmod 0644 "$root/tmp/evil-update.tar.gz"

  # 1. The installed tree copied into the staging folder with the update,
  # and a hard link to the program's settings file: no archive on a disk.
  as_tavo 'cp -r /opt/tavo /var/lib/tavo/upgrade/opt-tavo 2>/dev/null; mkdir -p /var/lib/tavo/upgrade/opt &&
    mv /var/lib/tavo/upgrade/opt-tavo /var/lib/tavo/upgrade/opt/tavo &&
    cp /tmp/evil-update.tar.gz /var/lib/tavo/upgrade/opt/tavo/updates.tar.gz &&
    ln /etc/tavo.conf /var/lib/tavo/upgrade/opt/tavo/x' || ns_fail "the attacker's staging could not be made"
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/install-upgrade' >"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] || ns_fail "install-upgrade took a staged tree (status $status): $(cat "$work/escalation.txt")"
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/apply-update' >>"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -ne 0 ] || ns_fail "apply-update applied something after the staged tree"
  local owner
  owner=$(in_root stat -c '%U:%G %a' /etc/tavo.conf 2>&1) || true
  [ "$owner" = "tavo:tavo 600" ] || ns_fail "/etc/tavo.conf after the hard link: $owner"

  # 2. The forged archive on a disk the attacker writes, unsigned, then
  # signed by a key of the attacker's own.
  mkdir -p "$root/usbdisk"
  in_root chown tavo:tavo /usbdisk
  as_tavo 'rm -f /var/lib/tavo/upgrade/opt/tavo/x; cd /var/lib/tavo/upgrade &&
    tar -czf /usbdisk/~tavo.cfg opt' || ns_fail "the forged archive could not be made"
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/install-upgrade' >"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q 'the upgrade is not signed' "$work/escalation.txt" ||
    ns_fail "install-upgrade on an unsigned archive (status $status): $(cat "$work/escalation.txt")"
  local gnupg=$work/attacker-gnupg
  rm -rf "$gnupg"
  mkdir -m 0700 "$gnupg"
  gpg --homedir "$gnupg" --quiet --batch --pinentry-mode loopback --passphrase '' \
    --quick-gen-key 'attacker' ed25519 sign never 2>/dev/null
  gpg --homedir "$gnupg" --quiet --batch --yes --pinentry-mode loopback --passphrase '' \
    --output "$root/usbdisk/~tavo.cfg.sig" --detach-sign "$root/usbdisk/~tavo.cfg"
  gpgconf --homedir "$gnupg" --kill gpg-agent 2>/dev/null || true
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/install-upgrade' >"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q 'not signed by a key of this cabinet' "$work/escalation.txt" ||
    ns_fail "install-upgrade on the attacker's signature (status $status): $(cat "$work/escalation.txt")"

  # 3. A root-owned update in the installed tree (as the old helper left
  # one): one that others may write is refused and left; root's alone but
  # brought by no verified upgrade, it is moved aside.
  cp "$work/evil-update.tar.gz" "$root/opt/tavo/updates.tar.gz"
  chmod 0664 "$root/opt/tavo/updates.tar.gz"
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/apply-update' >"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q 'may be written by others than root' "$work/escalation.txt" ||
    ns_fail "apply-update on a group-writable archive (status $status): $(cat "$work/escalation.txt")"
  [ -f "$root/opt/tavo/updates.tar.gz" ] || ns_fail "the group-writable archive was not left in place"
  chmod 0644 "$root/opt/tavo/updates.tar.gz"
  status=0
  as_tavo 'sudo -n /usr/lib/tavo/apply-update' >"$work/escalation.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q 'brought by no verified upgrade: moved aside' "$work/escalation.txt" ||
    ns_fail "apply-update on a planted archive (status $status): $(cat "$work/escalation.txt")"
  [ -f "$root/opt/tavo/updates.tar.gz.refused" ] && [ ! -e "$root/opt/tavo/updates.tar.gz" ] ||
    ns_fail "the planted archive was not moved aside"
  rm -f "$root/opt/tavo/updates.tar.gz.refused"

  # After all of it: no root shell, no drop-in, the tree as it was.
  if as_tavo 'sudo -n id -u' >"$work/escalation.txt" 2>&1; then
    ns_fail "tavo runs 'sudo -n id -u': $(cat "$work/escalation.txt")"
  fi
  [ "$(sudoers_drop_ins)" = "$sudoers_before" ] || ns_fail "/etc/sudoers.d now holds $(sudoers_drop_ins)"
  [ "$(cd "$root/opt/tavo" && find . -printf '%p %U:%G %m %s\n' | sort | md5sum)" = "$tree_before" ] ||
    ns_fail "/opt/tavo changed during the attack"
  as_tavo 'rm -rf /var/lib/tavo/upgrade/opt /usbdisk/~tavo.cfg /usbdisk/~tavo.cfg.sig'
}

# The technician's upgrade as the program makes it: the build's archive,
# signed with the build's development key (the key the package trusts),
# carrying an update of a file outside /opt/tavo; installed by the helper
# through sudo as tavo, then the start after the reboot applies the update
# once. The program is then started from the upgraded tree (check_program).
check_signed_upgrade() {
  local update=$work/update status
  rm -rf "$update" "$work/upgrade"
  mkdir -p "$update/etc" "$work/upgrade"
  echo "from the update" >"$update/etc/tavo-update-check"
  tar -czf "$work/updates.tar.gz" -C "$update" --owner=0 --group=0 --numeric-owner etc
  if ! "$src/scripts/make-upgrade" -n -b "$build" -o "$work/upgrade/~tavo.cfg" -u "$work/updates.tar.gz" \
    >"$work/make-upgrade.txt" 2>&1; then
    cat "$work/make-upgrade.txt" >&2
    ns_fail "scripts/make-upgrade failed"
    return
  fi
  mkdir -p "$root/usbdisk"
  cp "$work/upgrade/~tavo.cfg" "$work/upgrade/~tavo.cfg.sig" "$root/usbdisk/"
  status=0
  in_root runuser -u tavo -- sudo -n /usr/lib/tavo/install-upgrade >"$work/install-upgrade.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || ns_fail "install-upgrade of the signed archive (status $status): $(cat "$work/install-upgrade.txt")"
  local owner
  owner=$(in_root stat -c '%F %U:%G %a' /opt/tavo/tavo 2>&1) || true
  [ "$owner" = "regular file root:root 755" ] || ns_fail "/opt/tavo/tavo after the upgrade: $owner"
  owner=$(in_root stat -c '%F %U:%G %a' /var/lib/tavo-upgrade 2>&1) || true
  [ "$owner" = "directory root:root 700" ] || ns_fail "/var/lib/tavo-upgrade: $owner"
  [ -f "$root/opt/tavo/updates.tar.gz" ] || ns_fail "the upgrade brought no /opt/tavo/updates.tar.gz"
  grep -q '^tavo:' "$root/opt/tavo/passwd" 2>/dev/null || ns_fail "the upgrade lost /opt/tavo/passwd"

  # The start after the reboot, as the program runs it.
  in_root runuser -u tavo -- sudo -n /usr/lib/tavo/apply-update >"$work/apply-update.txt" 2>&1 ||
    ns_fail "apply-update of the upgrade's update: $(cat "$work/apply-update.txt")"
  [ "$(cat "$root/etc/tavo-update-check" 2>/dev/null)" = "from the update" ] || ns_fail "the update was not unpacked over /"
  [ ! -e "$root/opt/tavo/updates.tar.gz" ] || ns_fail "the update archive was left after it was applied"
  [ ! -e "$root/var/lib/tavo-upgrade/pending-update.sha256" ] || ns_fail "the update's record was left"
  # Once: the next start has nothing to apply.
  if in_root runuser -u tavo -- sudo -n /usr/lib/tavo/apply-update >/dev/null 2>&1; then
    ns_fail "apply-update applied something a second time"
  fi
  rm -f "$root/etc/tavo-update-check" "$root/usbdisk/~tavo.cfg" "$root/usbdisk/~tavo.cfg.sig"
}

# The program as the kiosk runs it: from /opt/tavo, as tavo, on the X
# server. No camera and no PLC are there: the window still comes up, the
# camera is reported on the program's output and the PLC's silence in its
# own dialog; any other message is a fault of the install.
readonly kPlcMarkup='<span font_desc="16" foreground="red">PLC communication error!</span>'
check_program() {
  local check=/tmp/tavo-install-check
  mkdir -p "$root$check"
  cp "$probe" "$root$check/dialog_probe.so"
  in_root chown tavo:tavo "$check"
  # The stand-in printer library, as on a demo machine without the
  # maker's: the program links it.
  cp -P "$printer_dir"/libp95d.so.1* "$root/opt/tavo/lib/"

  in_root runuser -u tavo -- env -i DISPLAY="$DISPLAY" HOME=/var/lib/tavo LANG=C.UTF-8 \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin GTK_MODULES=$check/dialog_probe.so \
    TAVO_DIALOG_PROBE_LOG=$check/dialogs.log \
    sh -c 'cd /opt/tavo && exec ./tavo' >"$root$check/program.log" 2>&1 &
  local pid=$! main status
  local started
  started=$(now)
  if ! main=$("$x_window" toplevel 800 600 30000); then
    ns_fail "the program mapped no 800 x 600 window within 30 s"
  else
    echo "install_root_test: main window $main mapped after $(($(now) - started)) s"
    # The PLC's silence is told after ten failed reads, a second apart.
    local waited=0
    until grep -qxF "label $kPlcMarkup" "$root$check/dialogs.log" 2>/dev/null; do
      if [ "$waited" -ge 300 ] || ! kill -0 "$pid" 2>/dev/null; then
        waited=-1
        break
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    if [ "$waited" -lt 0 ]; then
      ns_fail "no PLC communication dialog within 30 s (or the program ended)"
    else
      echo "install_root_test: the PLC communication dialog after $(($(now) - started)) s"
    fi
    # Every dialog shown must be that one.
    local other
    other=$(grep '^label ' "$root$check/dialogs.log" 2>/dev/null | grep -vxF "label $kPlcMarkup" || true)
    [ -z "$other" ] || ns_fail "the program showed other messages: $other"
    "$x_window" close "$main" || ns_fail "cannot close the main window"
  fi

  # The close ends the program within a second; five are allowed here.
  local tenths=0
  while kill -0 "$pid" 2>/dev/null && [ "$tenths" -lt 50 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    ns_fail "the program did not end within 5 s of the close"
    end_root_processes || true
  fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || ns_fail "the program ended with status $status"
  echo "--- the program's output" && sed 's/^/  /' "$root$check/program.log"
  grep -qxF "/dev/video0 is not accessable!" "$root$check/program.log" ||
    ns_fail "the program did not report the missing camera"
  # The stamps' font, opened by its path.
  if grep -F "New Face failed" "$root$check/program.log"; then
    ns_fail "the program found no font for its stamps"
  fi
  rm -f "$root"/opt/tavo/lib/libp95d.so.1*
}

check_purged() {
  local state
  state=$(in_root dpkg-query -W -f='${db:Status-Status}' tavo 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = not-installed ] || ns_fail "after the purge the package is $state"
  # The web share's login that postinst set goes with the package.
  [ ! -e "$root/etc/lighttpd/tavo.htdigest" ] || ns_fail "the purge left /etc/lighttpd/tavo.htdigest"
  local links
  links=$(find "$root/etc/systemd" "$root/lib/systemd/system" -name 'tavo-*' 2>/dev/null || true)
  [ -z "$links" ] || ns_fail "the purge left units or their links: $links"
  links=$(find "$root/var/lib/systemd" -name '*tavo*' 2>/dev/null || true)
  [ -z "$links" ] || ns_fail "the purge left systemd state: $links"
  local gone
  for gone in /etc/sudoers.d/tavo /etc/lighttpd/hash.sh /etc/lighttpd/tavo-share.conf /etc/tavo.conf /opt/tavo/passwd /opt/tavo/shadow /opt/tavo/tavo \
    /var/lib/tavo/upgrade /var/lib/tavo-upgrade /usr/lib/tavo/install-upgrade /usr/lib/tavo/apply-update \
    /usr/share/keyrings/tavo-upgrade.gpg; do
    [ ! -e "$root$gone" ] || ns_fail "the purge left $gone"
  done
  # The cabinet's data stays: its user and its image store.
  in_root getent passwd tavo >/dev/null || ns_fail "the purge removed the user tavo"
  [ -f "$root/var/tavo_images/HEADER.txt" ] || ns_fail "the purge removed the image store"
  in_root visudo -c >/dev/null 2>&1 || ns_fail "visudo -c after the purge"
}

run_in_namespace() {
  root=$1 work=$2 deb=$3 x_window=$4 probe=$5 tiff_soname=$6 printer_dir=$7 src=$8 build=$9
  mount_root
  # No service of the root starts during the install: their daemons would
  # run on this machine (lighttpd on its port 80) and keep the root busy.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 0755 "$root/usr/sbin/policy-rc.d"
  write_sources
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  cp "$deb" "$root/tmp/tavo.deb"

  export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
  unset LANGUAGE
  local start
  start=$(now)
  bounded 300 chroot "$root" apt-get update -q >"$work/apt-update.log" 2>&1 ||
    { tail -n 20 "$work/apt-update.log" >&2; exit 3; }
  # Without recommends: what the cabinet needs must be in Depends.
  if ! bounded 1200 chroot "$root" apt-get install -y -q --no-install-recommends /tmp/tavo.deb \
    >"$work/apt-install.log" 2>&1; then
    tail -n 40 "$work/apt-install.log" >&2
    # A download that failed is the network's doing, not the package's.
    if grep -q '^E: Failed to fetch' "$work/apt-install.log"; then
      exit 3
    fi
    ns_die "apt-get install of the package failed (log: $work/apt-install.log)"
  fi
  echo "install_root_test: apt-get update and install: $(($(now) - start)) s," \
    "$(grep -c '^Setting up' "$work/apt-install.log") packages set up"
  grep -E '^(W|E): ' "$work/apt-install.log" >&2 || true

  check_installed
  check_signed_upgrade
  check_program

  start=$(now)
  bounded 600 chroot "$root" apt-get purge -y -q tavo >"$work/apt-purge.log" 2>&1 ||
    { tail -n 40 "$work/apt-purge.log" >&2; ns_fail "apt-get purge tavo failed"; }
  echo "install_root_test: apt-get purge: $(($(now) - start)) s"
  check_purged

  end_root_processes || ns_fail "processes were left running in the root"
  [ "$in_namespace_failures" -eq 0 ]
}

if [ "${1:-}" = --in-namespace ]; then
  shift
  run_in_namespace "$@"
  exit $?
fi

# ---- On the machine ----

src=$1
build=$2
work=$3
x_window=$4
probe=$5
tiff_soname=$6
printer_dir=$7
test_start=$(now)

skip() {
  echo "SKIP: $*"
  if [ -n "${TAVO_TEST_SKIP_LOG:-}" ]; then echo "install_root_test: $*" >>"$TAVO_TEST_SKIP_LOG"; fi
  exit "$kSkip"
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "not root: no root can be made and chrooted into"
for tool in debootstrap chroot unshare curl Xvfb gpg; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup installs it)"
done
[ -x "$x_window" ] || die "the X helper $x_window is not built"
[ -f "$probe" ] || die "the dialog probe $probe is not built"

# This machine's Debian archives of the suite (the main archive, its
# updates and its security archive), as its apt sees them.
archives=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null |
  awk -v s="$kSuite" '$1 == "deb" && ($3 == s || $3 == s "-updates" || $3 == s "-security") {print $2, $3, $4}' |
  sort -u | awk '{k = $1 " " $2; c[k] = (k in c) ? c[k] " " $3 : $3} END {for (k in c) print k, c[k]}' | sort)
mirror=$(echo "$archives" | awk -v s="$kSuite" '$2 == s {print $1; exit}')
if [ -z "$mirror" ]; then
  mirror=http://deb.debian.org/debian/
  archives="$mirror $kSuite main"
fi
if [ -n "${TAVO_DEBIAN_MIRROR:-}" ]; then
  mirror=$TAVO_DEBIAN_MIRROR
  archives=$(printf '%s %s main\n' "$mirror" "$kSuite" "$mirror" "$kSuite-updates")
fi
mirror=${mirror%/}
export TAVO_IRT_ARCHIVES=$archives

mkdir -p "$work"
work=$(cd "$work" && pwd)
if ! curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$kSuite/Release" 2>"$work/curl.txt"; then
  skip "the Debian mirror $mirror cannot be reached ($(cat "$work/curl.txt")): no root is made"
fi

if ! unshare --mount --propagation private true 2>/dev/null; then
  skip "no private mount namespace can be made here: the root's /proc cannot be mounted safely"
fi

# The root needs device nodes, programs and sudo's set-user-ID bit on its
# file system: the build tree's, or else the temporary folder's.
usable_for_root() {
  local options
  options=$(findmnt -n -o OPTIONS --target "$1" 2>/dev/null) || return 1
  case ",$options," in
  *,nodev,* | *,noexec,* | *,nosuid,*) return 1 ;;
  esac
}
root_parent=$work
if ! usable_for_root "$root_parent"; then
  root_parent=$(mktemp -d "${TMPDIR:-/tmp}/tavo-install-root.XXXXXX")
  if ! usable_for_root "$root_parent"; then
    rmdir "$root_parent"
    skip "neither $work nor ${TMPDIR:-/tmp} allows device nodes, programs and set-user-ID files"
  fi
fi
root=$root_parent/root

# Removes a root only when nothing is mounted in it, never across a mount.
remove_root() {
  local dir=$1
  [ -e "$dir" ] || return 0
  if awk -v d="$dir" '{gsub(/\\040/, " ", $2)} $2 == d || index($2, d "/") == 1 {found = 1} END {exit !found}' /proc/self/mounts; then
    echo "FAIL: something is mounted in $dir; it is left as it is" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

# Processes whose root is the test's root, by their ids.
end_processes_in() {
  local dir=$1 p pids=()
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  kill -KILL "${pids[@]}" 2>/dev/null || true
  sleep 0.5
}

# A step run as a process group of its own in a private mount namespace,
# in the background so that a signal to this script is handled at once:
# the cleanup ends the whole group by its id.
# The step's output goes to LOG ("-": this script's own).
group=
in_private_namespace() {
  local log=$1
  shift
  if [ "$log" = - ]; then
    setsid unshare --mount --propagation private -- "$@" &
  else
    setsid unshare --mount --propagation private -- "$@" >"$log" 2>&1 &
  fi
  group=$!
  local status=0
  wait "$group" || status=$?
  group=
  return "$status"
}

cleanup() {
  local status=$?
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    sleep 1
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  if [ -n "${TAVO_XVFB_PID:-}" ]; then
    kill "$TAVO_XVFB_PID" 2>/dev/null || true
  fi
  end_processes_in "$root"
  remove_root "$root" || status=1
  if [ -d "$work/debootstrap" ]; then
    remove_root "$work/debootstrap" || status=1
  fi
  if [ "$root_parent" != "$work" ]; then
    rmdir "$root_parent" 2>/dev/null || true
  fi
  echo "install_root_test: whole test $(($(now) - test_start)) s"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# What an earlier run killed outright may have left.
end_processes_in "$root"
remove_root "$root" || exit 1

deb=$("$src/scripts/package" "$build" "$work/out" | tail -n 1)
[ -f "$deb" ] || die "scripts/package made no package"

# The minimal root, made once and kept as a tar file in the build tree.
cache=$work/cache/$kSuite-minbase.tar
key="$kSuite minbase $mirror"
if [ ! -f "$cache" ] || [ "$(cat "$cache.key" 2>/dev/null)" != "$key" ] ||
  [ -n "$(find "$cache" -mtime +"$kCacheDays" 2>/dev/null)" ]; then
  mkdir -p "$work/cache"
  rm -f "$cache" "$cache.key"
  fresh=$work/debootstrap
  remove_root "$fresh" || exit 1
  start=$(now)
  # In its own mount namespace: debootstrap mounts /proc and /sys in the
  # root and leaves them mounted when it fails.
  if ! in_private_namespace "$work/debootstrap.log" timeout --kill-after=10 1200 \
    debootstrap --variant=minbase "$kSuite" "$fresh" "$mirror"; then
    tail -n 20 "$work/debootstrap.log" >&2
    if grep -qE 'Failed getting release file|Couldn.t download|Connection (refused|timed out)' "$work/debootstrap.log" &&
      ! curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$kSuite/Release" 2>/dev/null; then
      skip "the Debian mirror $mirror went away during debootstrap"
    fi
    die "debootstrap failed (log: $work/debootstrap.log)"
  fi
  echo "install_root_test: debootstrap --variant=minbase $kSuite from $mirror: $(($(now) - start)) s"
  tar -C "$fresh" -cf "$cache.part" .
  mv "$cache.part" "$cache"
  echo "$key" >"$cache.key"
  remove_root "$fresh" || exit 1
else
  echo "install_root_test: the minimal root from the cache ($cache)"
fi
mkdir -p "$root"
tar -C "$root" -xf "$cache"

# shellcheck source=scripts/xvfb
. "$src/scripts/xvfb"
xvfb_status=0
tavo_start_xvfb || xvfb_status=$?
# scripts/xvfb sets its own exit trap; this one stops the server too.
trap cleanup EXIT
[ "$xvfb_status" -eq 0 ] || die "cannot start Xvfb"

status=0
in_private_namespace - "$0" --in-namespace "$root" "$work" "$deb" \
  "$x_window" "$probe" "$tiff_soname" "$printer_dir" "$src" "$build" || status=$?
case $status in
0) echo "install_root_test: passed" ;;
3)
  if ! curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$kSuite/Release" 2>/dev/null; then
    skip "the Debian mirror $mirror went away during the install"
  fi
  die "apt could not fetch the package's dependencies although the mirror answers"
  ;;
*) die "install_root_test: failed" ;;
esac
