// The check that an upgrade archive was signed by the cabinet's maker: gpgv
// against the keyring the package installed, its status output read line by
// line for a good and valid signature (its exit status alone says too
// little: it is 0 for a good signature of an expired key, for one). No
// toolkit; run by the upgrade's root helper on its own copies.
#pragma once

#include <string>

// What gpgv's status lines ("[GNUPG:] GOODSIG ...") say of the signature:
// "" when it holds a good, valid signature and nothing against it;
// otherwise the one-line reason.
std::string signature_status_refusal(const std::string &status);

// Runs gpgv --status-fd on signature and data with keyring (its own empty
// home in home_folder, which must exist) and reads its status. "" when the
// data carries a good signature of a key in the keyring; otherwise the
// one-line reason.
std::string signature_refusal(const std::string &data, const std::string &signature, const std::string &keyring,
                              const std::string &home_folder);
