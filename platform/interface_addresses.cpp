/*
 * Lists the interface addresses by flattening the linked list from getifaddrs into plain entries,
 * or by calling the replacement in g_lister when one is set.
 */
#include "platform/interface_addresses.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

InterfaceAddressLister g_lister = nullptr;

uint32_t ipv4_of(const sockaddr *sa)
{
    // Zero stands for a missing address and for another family alike; the entry's family field
    // tells the two apart.
    if (sa == nullptr || sa->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr;
}

std::vector<InterfaceAddress> system_interface_addresses()
{
    std::vector<InterfaceAddress> list;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    // getifaddrs gives one node per address, so an interface with several addresses comes up
    // several times under the same name.
    for (const ifaddrs *a = all; a != nullptr; a = a->ifa_next) {
        InterfaceAddress entry;
        entry.name = a->ifa_name != nullptr ? a->ifa_name : "";
        // An interface without an address is listed with none at all.
        entry.family = a->ifa_addr != nullptr ? a->ifa_addr->sa_family : AF_UNSPEC;
        entry.address = ipv4_of(a->ifa_addr);
        entry.netmask = ipv4_of(a->ifa_netmask);
        list.push_back(entry);
    }
    freeifaddrs(all);
    return list;
}

} // namespace

std::vector<InterfaceAddress> interface_addresses()
{
    return g_lister != nullptr ? g_lister() : system_interface_addresses();
}

void set_interface_address_lister(InterfaceAddressLister lister) { g_lister = lister; }
