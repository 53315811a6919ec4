// "SSH password default": the factory login passwords put back, once the
// operator said yes, through the root helper restore-passwords.
#pragma once

#include <string>

// The helper run (through "sudo -n"; as root directly; under TAVO_ROOT the
// build's own copy on the root's files, the call logged). "" when it
// restored them, else its one-line reason.
std::string restore_factory_accounts();

// The whole button: the red question first, then the outcome (success or
// the reason it failed) in a red message.
void ask_and_restore_factory_accounts();
