#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

const char *const kImageStorePath = "/var/tavo_images";
const char *const kUsbDiskRoot = "/usbdisk";
const char *const kWebPasswordScriptPath = "/etc/lighttpd/hash.sh";
const char *const kWebPasswordFilePath = "/etc/lighttpd/tavo.htdigest";
const char *const kInstalledTreePath = "/opt/tavo";
const char *const kUpgradeStagingPath = "/var/lib/tavo/upgrade";
const char *const kUpgradeHelperPath = "/usr/lib/tavo/install-upgrade";
const char *const kPendingUpdatePath = "/opt/tavo/updates.tar.gz";
const char *const kApplyUpdateHelperPath = "/usr/lib/tavo/apply-update";
const char *const kUpgradeArchivePath = "/usbdisk/~tavo.cfg";
const char *const kUpgradeSignaturePath = "/usbdisk/~tavo.cfg.sig";
const char *const kUpgradeKeyringPath = "/usr/share/keyrings/tavo-upgrade.gpg";
const char *const kUpgradePrivatePath = "/var/lib/tavo-upgrade";
const char *const kCalibrationConfPath = "/etc/X11/xorg.conf.d/99-calibration.conf";

namespace {

// The PLC's serial line on the cabinet.
const char kPlcPortPath[] = "/dev/ttyS0";

bool g_initialised = false;
std::string g_root;
bool g_camera_simulated = false;
std::string g_plc_port;

void ensure_initialised()
{
    if (!g_initialised)
        platform_init();
}

} // namespace

void platform_init()
{
    const char *root = std::getenv("TAVO_ROOT");
    g_root = (root != nullptr) ? root : "";
    // A trailing slash would double up with the fixed paths' leading one.
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
    if (g_root == "/")
        g_root.clear();
    const char *camera = std::getenv("TAVO_CAMERA");
    g_camera_simulated = camera != nullptr && std::string(camera) == "sim";
    g_initialised = true;
    // Taken as given, even when empty: an empty port fails the link's set-up
    // rather than falling back to the real serial port. Unnamed, it is a
    // fixed path like any other: under a root, not the host's serial line.
    const char *plc_port = std::getenv("TAVO_PLC_PORT");
    g_plc_port = (plc_port != nullptr) ? plc_port : sys_path(kPlcPortPath);
}

bool platform_sandboxed()
{
    ensure_initialised();
    return !g_root.empty();
}

bool platform_camera_simulated()
{
    ensure_initialised();
    return g_camera_simulated;
}

const std::string &platform_plc_port()
{
    ensure_initialised();
    return g_plc_port;
}

const std::string &platform_root()
{
    ensure_initialised();
    return g_root;
}

std::string sys_path(const std::string &fixed)
{
    ensure_initialised();
    if (g_root.empty() || fixed.empty() || fixed[0] != '/')
        return fixed;
    return g_root + fixed;
}

bool make_parent_dirs(const std::string &path)
{
    for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
