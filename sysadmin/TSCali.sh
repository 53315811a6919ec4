#!/bin/sh
# Touch-screen calibration: runs xinput_calibrator on the touch screen and
# stores its result where the X server reads it at its next start.
#
# The tool writes its section into a private file; the root helper
# store-calibration checks it and stores it (as root, through sudo, for the
# program's user, who cannot write the X server's folder). As root, or
# under TAVO_ROOT, the helper runs directly; under TAVO_ROOT the result
# goes under that folder, like every fixed path, and TAVO_STORE_CALIBRATION
# may name the helper (the build's own).
#
# Exits 1 with a message on its standard error when the tool is missing,
# when no touch device is present, when the calibration did not finish, or
# when the helper refused or could not store the result.
set -u

conf="${TAVO_ROOT:-}/etc/X11/xorg.conf.d/99-calibration.conf"
helper=/usr/lib/tavo/store-calibration

fail() {
    echo "$1" >&2
    exit 1
}

command -v xinput_calibrator >/dev/null 2>&1 ||
    fail "The calibration tool xinput_calibrator is not installed."

: "${DISPLAY:=:0}"
export DISPLAY

devices=$(xinput_calibrator --list 2>/dev/null)
[ -n "$devices" ] || fail "No touch screen was found."

new=$(mktemp "${TMPDIR:-/tmp}/tavo-calibration.XXXXXX") || fail "No private file for the calibration can be made."
trap 'rm -f "$new"' EXIT

# The old file is only replaced by a complete new one.
if ! xinput_calibrator --output-type xorg.conf.d --output-filename "$new" >/dev/null; then
    fail "The calibration was not finished."
fi
[ -s "$new" ] || fail "The calibration gave no result."

if [ -n "${TAVO_ROOT:-}" ]; then
    "${TAVO_STORE_CALIBRATION:-$TAVO_ROOT$helper}" <"$new" || exit 1
elif [ "$(id -u)" -eq 0 ]; then
    "$helper" <"$new" || exit 1
else
    sudo -n "$helper" <"$new" || exit 1
fi
echo "Calibration stored in $conf; it takes effect at the next start of the X server."
