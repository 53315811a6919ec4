// The About dialog: the product, the kernel, the program's version and
// build, and the live CPU temperature.
#pragma once

#include <string>

// The System window's About handler: runs the dialog until it is closed.
void run_sys_info_dialog();

// The running kernel's release (uname), "unknown" when it cannot be had.
std::string kernel_version();

// The dialog's texts below the product name, in order: "Kernel: ...",
// "Program: 5.1", "Build: 149 (Feb 21 2019 17:34:35)".
std::string kernel_text();
std::string program_text();
std::string build_text();
