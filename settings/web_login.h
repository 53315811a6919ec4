// The web share's login: the password script, run with superuser rights,
// writes the web server's password file from the remote-login settings.
#pragma once

#include <string>

// The realm the web server asks the lab computer's browser to log in to.
extern const char *const kWebRealm; // "XELTA"

// Runs the password script with the user name, the realm and the password
// as three separate arguments (never a shell line). Under TAVO_ROOT the call
// is logged with the password masked and the project's own script writes
// the root's password file. Returns "" when the script set the login, else
// its reason (its last line: a user name it refuses, say), so the operator
// learns that the web login was not changed.
std::string update_web_login(const char *username, const char *password);

// The script the sandbox runs: web/hash.sh beside the program, else the
// build's copy.
std::string sandbox_web_password_script();
