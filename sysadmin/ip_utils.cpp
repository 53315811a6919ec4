/*
 * Looks up eth0's IPv4 address, netmask and default gateway, and the hardware address of a named
 * interface, and writes them as text into the caller's buffers. searchIP, searchNetmask and
 * get_gatewayip leave the buffer untouched when they find nothing or the text does not fit, so the
 * caller must preset it; get_hwaddr empties it first.
 */
#include "sysadmin/ip_utils.h"

#include "platform/interface_addresses.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>

const char *const kNetworkInterface = "eth0";

namespace {

constexpr size_t kHwaddrChars = 20;
const char kRouteTablePath[] = "/proc/net/route";

// The name becomes part of a path: a plain interface name only.
bool plain_interface_name(const std::string &name)
{
    // Linux interface names have at most 15 characters, and "." or ".." would lead to another
    // folder.
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    return name.find_first_of("/\n\t ") == std::string::npos;
}

bool read_file(const std::string &path, std::string *text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

bool copy_if_fits(const std::string &text, char *out, size_t size)
{
    if (out == nullptr || text.size() + 1 > size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

enum class Field { address, netmask };

void search_eth0(Field field, char *out, size_t size)
{
    for (const InterfaceAddress &a : interface_addresses()) {
        if (a.family != AF_INET || a.name != kNetworkInterface)
            continue;
        copy_if_fits(dotted_ipv4(field == Field::address ? a.address : a.netmask), out, size);
        // Only the first IPv4 entry of eth0 counts, whether or not it fitted.
        return;
    }
}

} // namespace

std::string dotted_ipv4(uint32_t address)
{
    // Network byte order: the lowest byte in memory is the first number.
    const auto *b = reinterpret_cast<const unsigned char *>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

void get_hwaddr(char *hwaddr, const char *interface)
{
    // Every early return below leaves an empty text. No size is passed, so the buffer must hold
    // kHwaddrChars + 1, or 21, bytes.
    hwaddr[0] = '\0';
    if (interface == nullptr || !plain_interface_name(interface))
        return;
    std::string text;
    if (!read_file(sys_path(std::string("/sys/class/net/") + interface + "/address"), &text))
        return;
    std::istringstream words(text);
    std::string word;
    if (!(words >> word))
        return;
    word.resize(std::min(word.size(), kHwaddrChars));
    std::memcpy(hwaddr, word.c_str(), word.size() + 1);
}

void searchIP(char *str_ip, size_t str_len) { search_eth0(Field::address, str_ip, str_len); }

void searchNetmask(char *str_ip, size_t str_len) { search_eth0(Field::netmask, str_ip, str_len); }

std::optional<uint32_t> default_gateway_in_route_table(const std::string &table, const std::string &interface)
{
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        char name[64];
        unsigned long destination = 0, gateway = 0;
        // The header line ("Iface Destination Gateway ...") fails the numbers.
        if (std::sscanf(line.c_str(), "%63s %lx %lx", name, &destination, &gateway) != 3)
            continue;
        // Destination 0 marks the default route; the first one on this interface wins.
        if (interface != name || destination != 0)
            continue;
        // The kernel prints the address as a host number, so its bytes in memory are already in
        // network order: 0101A8C0 on a little-endian machine lies as C0 A8 01 01, which
        // dotted_ipv4 turns into 192.168.1.1.
        return static_cast<uint32_t>(gateway);
    }
    return std::nullopt;
}

int get_gatewayip(char *gatewayip, size_t size)
{
    std::string table;
    if (!read_file(sys_path(kRouteTablePath), &table))
        return 0;
    const std::optional<uint32_t> gateway = default_gateway_in_route_table(table, kNetworkInterface);
    if (!gateway)
        return 0;
    return copy_if_fits(dotted_ipv4(*gateway), gatewayip, size) ? 1 : 0;
}
