// The machine's list of interface addresses (getifaddrs), behind a seam the
// tests can fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceAddress {
    std::string name;      // "eth0"
    int family = 0;        // AF_INET, AF_INET6, AF_PACKET, ...
    uint32_t address = 0;  // IPv4 only: network byte order, as the kernel keeps it
    uint32_t netmask = 0;  // IPv4 only: network byte order
};

// The entries in the order the system lists them; empty when the list
// cannot be had.
std::vector<InterfaceAddress> interface_addresses();

// Replaces the system's list (tests); null gives it back.
using InterfaceAddressLister = std::vector<InterfaceAddress> (*)();
void set_interface_address_lister(InterfaceAddressLister lister);
