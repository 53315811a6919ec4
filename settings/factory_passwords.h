// The factory login passwords: the stored password fields of the accounts
// that the factory copies of the account files list, put back into the
// machine's accounts that still exist, and nothing else. No toolkit: the
// root helper restore-passwords is built on it, and "SSH password
// default" runs that helper.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The factory copies, taken at the first install.
extern const char *const kFactoryShadowPath; // "/opt/tavo/shadow"
extern const char *const kFactoryPasswdPath; // "/opt/tavo/passwd"
// The root helper that puts their passwords back.
extern const char *const kRestorePasswordsHelperPath; // "/usr/lib/tavo/restore-passwords"

struct AccountPassword {
    std::string name;
    std::string field; // the stored hash, or a lock ("!...", "*")
};

// The accounts to set, from the texts of the factory passwd and shadow
// files and of the machine's own: each account of the factory passwd file
// that the machine still has under the same name and user id, with the
// password field of the factory shadow file (the machine's account must
// have a shadow entry too, so no hash lands in the readable passwd file),
// or, for an account the factory shadow file lacks, the factory passwd
// file's own field when it holds one (not "x"). Accounts whose field is
// already the factory's are left out, so they are not touched at all.
// Lines that are no account entry (NIS "+" lines, comments, the wrong
// number of fields, names or fields holding blanks or control characters)
// are passed over. *listed counts the factory accounts the machine still
// has, changed or not.
std::vector<AccountPassword> factory_passwords(const std::string &factory_passwd, const std::string &factory_shadow,
                                               const std::string &passwd, const std::string &shadow,
                                               std::size_t *listed = nullptr);

// chpasswd -e's input for them: one "NAME:FIELD" line each.
std::string chpasswd_input(const std::vector<AccountPassword> &accounts);

// The whole restore, as the root helper does it: the factory files read
// only as regular files of `owner` with one link that neither their group
// nor others can write, the machine's account files read, and the fields
// set with chpasswd -e (under TAVO_ROOT on the root's files: chpasswd -R,
// which needs root). Returns "" when done, else the one-line reason.
std::string restore_factory_passwords(uid_t owner);
