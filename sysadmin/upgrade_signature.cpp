#include "sysadmin/upgrade_signature.h"

#include "platform/system_commands.h"

#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// The status keyword of a line, "" for a line that is no status line.
std::string keyword_of(const std::string &line)
{
    static const std::string prefix = "[GNUPG:] ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return "";
    const std::string rest = line.substr(prefix.size());
    return rest.substr(0, rest.find(' '));
}

} // namespace

std::string signature_status_refusal(const std::string &status)
{
    int signatures = 0, good = 0, valid = 0;
    bool no_key = false, bad = false, expired = false, revoked = false, unreadable = false;
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string word = keyword_of(line);
        if (word == "NEWSIG")
            ++signatures;
        else if (word == "GOODSIG")
            ++good;
        else if (word == "VALIDSIG")
            ++valid;
        else if (word == "BADSIG")
            bad = true;
        else if (word == "ERRSIG" || word == "NO_PUBKEY")
            no_key = true;
        else if (word == "EXPSIG" || word == "EXPKEYSIG")
            expired = true;
        else if (word == "REVKEYSIG")
            revoked = true;
        else if (word == "NODATA" || word == "BADARMOR" || word == "UNEXPECTED")
            unreadable = true;
    }
    // The worst first: one bad signature among good ones is still a sign
    // that the bytes are not the maker's.
    if (bad)
        return "the upgrade's signature does not match the archive";
    if (revoked)
        return "the upgrade is signed by a revoked key";
    if (expired)
        return "the upgrade is signed by an expired key";
    if (no_key)
        return "the upgrade is not signed by a key of this cabinet";
    if (unreadable)
        return "the upgrade's signature cannot be read";
    if (good == 0 || valid == 0 || good != valid || (signatures != 0 && signatures != good))
        return "the upgrade carries no valid signature";
    return "";
}

std::string signature_refusal(const std::string &data, const std::string &signature, const std::string &keyring,
                              const std::string &home_folder)
{
    struct stat st;
    if (stat(keyring.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "no upgrade keyring " + keyring + ": no signature can be checked";
    std::string status;
    // The keyring by its path (a name without a slash would be looked up
    // in the home); the home is empty, so nothing else is trusted.
    const int exit_status = run_program_output({"gpgv", "--homedir", home_folder, "--status-fd", "1", "--keyring",
                                                keyring, "--", signature, data},
                                               &status, ProgramErrors::discarded);
    if (exit_status < 0)
        return "gpgv could not be run: no signature can be checked";
    const std::string why = signature_status_refusal(status);
    if (!why.empty())
        return why;
    return exit_status == 0 ? "" : "gpgv refused the upgrade's signature";
}
