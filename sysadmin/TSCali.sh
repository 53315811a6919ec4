#!/bin/sh
# Touch-screen calibration: runs xinput_calibrator on the touch screen and
# stores its result where the X server reads it at its next start.
#
# Exits 1 with a message on its standard error when the tool is missing,
# when no touch device is present, or when the calibration did not finish.
# Under TAVO_ROOT the result goes under that folder, like every fixed path.
set -u

conf_dir="${TAVO_ROOT:-}/etc/X11/xorg.conf.d"
conf="$conf_dir/99-calibration.conf"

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

mkdir -p "$conf_dir" || fail "$conf_dir cannot be made."
new=$(mktemp "$conf_dir/.99-calibration.XXXXXX") || fail "$conf_dir cannot be written."
trap 'rm -f "$new"' EXIT

# The tool writes the xorg.conf.d section itself; the old file is only
# replaced by a complete new one.
if ! xinput_calibrator --output-type xorg.conf.d --output-filename "$new" >/dev/null; then
    fail "The calibration was not finished."
fi
[ -s "$new" ] || fail "The calibration gave no result."
chmod 644 "$new"
mv -f "$new" "$conf" || fail "$conf cannot be written."
trap - EXIT
echo "Calibration stored in $conf; it takes effect at the next start of the X server."
