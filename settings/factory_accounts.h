// "SSH password default": the system's login account files replaced by the
// factory's copies.
#pragma once

extern const char *const kFactoryShadowPath; // "/opt/tavo/shadow"
extern const char *const kFactoryPasswdPath; // "/opt/tavo/passwd"

// Copies the factory shadow file, then the passwd file, into /etc with
// superuser rights; the results are not examined. Under TAVO_ROOT the
// copies are logged and made inside the root only.
void restore_factory_accounts();
