// Prints what the network dialog reads of eth0, one line each: MAC address,
// address, netmask, gateway. Run inside a network namespace by
// live_network_test.
#include "sysadmin/ip_utils.h"

#include <cstdio>

int main()
{
    char hwaddr[21] = "", ip[16] = "", netmask[16] = "", gw[16] = "";
    get_hwaddr(hwaddr, kNetworkInterface);
    searchIP(ip, sizeof ip);
    searchNetmask(netmask, sizeof netmask);
    get_gatewayip(gw, sizeof gw);
    std::printf("%s\n%s\n%s\n%s\n", hwaddr, ip, netmask, gw);
    return 0;
}
