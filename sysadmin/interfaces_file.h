// The system's interface configuration (/etc/network/interfaces, the
// ifupdown format) for a static address on eth0, and the interface restart.
#pragma once

#include <string>

extern const char *const kInterfacesPath; // "/etc/network/interfaces"
extern const char *const kInterfacesScriptPath; // the root script that writes it on the cabinet

// The whole file for these three dotted texts.
std::string interfaces_file_text(const std::string &ip, const std::string &netmask, const std::string &gateway);

// Writes the file anew and flushes the file system: on the cabinet through
// sudo and the root script (kInterfacesScriptPath, with the three texts as
// its arguments); under TAVO_ROOT that call is logged and the mapped file
// written aside, then renamed over the old one. FALSE, with the old file
// kept, when it could not be written whole.
bool write_interfaces_file(const std::string &ip, const std::string &netmask, const std::string &gateway);

// Takes eth0 down and, once that succeeded, up again with the new file
// (host commands: logged, not run, under TAVO_ROOT).
void restart_network_interface();
