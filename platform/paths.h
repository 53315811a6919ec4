// Where the fixed paths of the system really are.
//
// On the cabinet every path is used as written. With TAVO_ROOT set (the
// demo, the tests) every fixed path is taken under that folder, and the
// commands that would change the host are logged instead of run.
#pragma once

#include <string>

// The fixed paths that several subsystems share. Each is used through
// sys_path like any other.
extern const char *const kImageStorePath; // "/var/tavo_images"
extern const char *const kUsbDiskRoot;    // "/usbdisk", the USB disk's mount point
// The web share's login: the script that sets it and the digest password
// file it writes, which the web server checks logins against.
extern const char *const kWebPasswordScriptPath; // "/etc/lighttpd/hash.sh"
extern const char *const kWebPasswordFilePath;   // "/etc/lighttpd/tavo.htdigest"
// The installed program's tree, which the upgrade replaces whole.
extern const char *const kInstalledTreePath; // "/opt/tavo"
// The program's own folder where the upgrade unpacks an archive's tree
// (the package makes it, the program's user's, mode 0700), and the root
// helper that checks that tree and puts it in the installed one's place.
extern const char *const kUpgradeStagingPath; // "/var/lib/tavo/upgrade"
extern const char *const kUpgradeHelperPath;  // "/usr/lib/tavo/install-upgrade"
// The unattended update that an upgrade may bring (an archive of files
// relative to the root of the file system), and the root helper that
// checks it and unpacks it over the root at the next start.
extern const char *const kPendingUpdatePath;     // "/opt/tavo/updates.tar.gz"
extern const char *const kApplyUpdateHelperPath; // "/usr/lib/tavo/apply-update"
// The technician's upgrade archive on the USB disk and its detached
// signature, the public keyring (the package's) that signature must be made
// by, and root's own folder (mode 0700) where the upgrade's helper keeps
// its copy of the archive and the record of the pending update it let in.
extern const char *const kUpgradeArchivePath;   // "/usbdisk/~tavo.cfg"
extern const char *const kUpgradeSignaturePath; // "/usbdisk/~tavo.cfg.sig"
extern const char *const kUpgradeKeyringPath;   // "/usr/share/keyrings/tavo-upgrade.gpg"
extern const char *const kUpgradePrivatePath;   // "/var/lib/tavo-upgrade"
// The touch screen's calibration, which the X server reads at its start.
extern const char *const kCalibrationConfPath; // "/etc/X11/xorg.conf.d/99-calibration.conf"

// Reads TAVO_ROOT and TAVO_CAMERA once; later calls read them again (tests
// switch roots).
void platform_init();

// TRUE when TAVO_ROOT is set: the host must not be touched.
bool platform_sandboxed();

// TRUE when TAVO_CAMERA=sim: the camera engine talks to the simulated
// device instead of the real one.
bool platform_camera_simulated();

// The serial port of the PLC link: the fixed path "/dev/ttyS0" (under the
// root when there is one), or the path in TAVO_PLC_PORT when that is set
// (the PLC simulator's pseudo-terminal).
const std::string &platform_plc_port();

// The folder every fixed path lives under: "" on the cabinet.
const std::string &platform_root();

// Maps a fixed absolute system path ("/etc/tavo.conf") to the path to use.
std::string sys_path(const std::string &fixed);

// Creates the parent folders of a mapped path (sandbox set-up only).
bool make_parent_dirs(const std::string &path);
