#include "sysadmin/interfaces_file.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

const char *const kInterfacesPath = "/etc/network/interfaces";
const char *const kInterfacesScriptPath = "/usr/lib/tavo/set-interfaces";

namespace {

// The root's copy: written aside and renamed into place, as the script
// does on the cabinet.
bool write_inside_root(const std::string &text)
{
    const std::string path = sys_path(kInterfacesPath);
    const std::string aside = path + ".new";
    int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    whole = fsync(fd) == 0 && whole;
    whole = close(fd) == 0 && whole;
    if (!whole || rename(aside.c_str(), path.c_str()) != 0) {
        unlink(aside.c_str());
        return false;
    }
    sync();
    return true;
}

} // namespace

std::string interfaces_file_text(const std::string &ip, const std::string &netmask, const std::string &gateway)
{
    return "auto lo\n"
           "iface lo inet loopback\n"
           "\n"
           "auto eth0\n"
           "iface eth0 inet static\n"
           "\taddress " + ip + "\n"
           "\tnetmask " + netmask + "\n"
           "\tgateway " + gateway + "\n";
}

bool write_interfaces_file(const std::string &ip, const std::string &netmask, const std::string &gateway)
{
    // The file is root's and ifupdown runs what it says as root: the
    // program's user hands the three checked addresses to a root script that
    // writes the same text (aside, then renamed: a file cut short by a full
    // disk would leave the cabinet without a network at the next start).
    const std::string text = interfaces_file_text(ip, netmask, gateway);
    return run_with_superuser_rights({kInterfacesScriptPath, ip, netmask, gateway},
                                     [&] { return write_inside_root(text) ? 0 : 1; }) == 0;
}

void restart_network_interface()
{
    if (run_host_program({"ifdown", "eth0"}) == 0)
        run_host_program({"ifup", "eth0"});
}
