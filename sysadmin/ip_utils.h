// Network queries about the cabinet's one wired interface: its MAC address,
// IPv4 address, netmask and default gateway, read from the kernel's files
// (under TAVO_ROOT like every fixed path) and the interface address list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The interface the cabinet is configured on.
extern const char *const kNetworkInterface; // "eth0"

// Reads the MAC address of the interface into hwaddr (20 characters and the
// terminator): one whitespace-free word of /sys/class/net/NAME/address. An
// interface name that is not a plain name, or an unreadable file, leaves "".
void get_hwaddr(char *hwaddr, const char *interface);

// The first IPv4 entry of eth0 in the interface address list gives the
// address (searchIP) or its netmask (searchNetmask), as dotted text into
// str_ip (str_len bytes). Without one, or when the text does not fit,
// str_ip is left untouched.
void searchIP(char *str_ip, size_t str_len);
void searchNetmask(char *str_ip, size_t str_len);

// The default gateway of eth0 from /proc/net/route as dotted text into
// gatewayip (size bytes); returns 1 when found, 0 otherwise (untouched).
int get_gatewayip(char *gatewayip, size_t size);

// The gateway of the interface's first default route in a route table in
// the kernel's text form (header line, then one route a line), in network
// byte order; none when the interface has no default route.
std::optional<uint32_t> default_gateway_in_route_table(const std::string &table, const std::string &interface);

// An IPv4 address in network byte order as "a.b.c.d".
std::string dotted_ipv4(uint32_t address);
