/*
 * Makes the archives, keys and records the upgrade tests need by running the ordinary tools (gpg,
 * tar, sha256sum, python3), and turns a folder tree into text that can be compared. Signing keys
 * are made on first use and held in static objects that clean up when the process ends. An empty
 * id marks a key that could not be made, and what needs a key returns false on it. The damaged
 * copies are made from an existing archive's bytes.
 */
#include "tests/support/upgrade_archives.h"

#include "platform/system_commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as "", the same as an empty one; truncate_copy() and
// corrupt_copy() turn both away by their size.
std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_all(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

// Order matters within a kind: a link is added before the member that goes through it, so that it
// is in place when that member is unpacked. An unknown kind exits with 2, which
// make_crafted_archive() returns as false.
const char kCraft[] = R"PY(
import io, sys, tarfile
out, kind = sys.argv[1], sys.argv[2]
def add_file(t, name, data=b"x"):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    t.addfile(info, io.BytesIO(data))
def add_link(t, name, target, kind):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = target
    t.addfile(info)
with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as t:
    if kind == "dotdot":
        add_file(t, "opt/tavo/ok")
        add_file(t, "opt/tavo/../../etc/evil")
    elif kind == "absolute":
        add_file(t, "opt/tavo/ok")
        add_file(t, "/etc/evil")
    elif kind == "symlink":
        add_link(t, "opt/tavo/l", "../../etc", tarfile.SYMTYPE)
        add_file(t, "opt/tavo/l/evil")
    elif kind == "hardlink":
        add_link(t, "opt/tavo/h", "etc/evil", tarfile.LNKTYPE)
    elif kind == "root-climb":
        add_file(t, "etc/ok")
        add_file(t, "../evil")
    elif kind == "root-link-climb":
        add_file(t, "etc/ok")
        add_link(t, "etc/l", "../../evil", tarfile.SYMTYPE)
    elif kind == "root-link-through":
        add_link(t, "etc/l", "/tmp", tarfile.SYMTYPE)
        add_file(t, "etc/l/evil")
    else:
        sys.exit(2)
)PY";

} // namespace

std::string tree_snapshot(const std::string &dir)
{
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is missing still counts as
    // existing.
    if (!fs::exists(fs::symlink_status(dir, ec)))
        return "";
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        const fs::file_status st = fs::symlink_status(p);
        // The mode is printed in decimal: 0755 appears as 493.
        std::string line = fs::relative(p, dir).string() + " " +
                           std::to_string(static_cast<unsigned>(st.permissions())) + " ";
        // Links are tested first and listed by their target; the iterator doesn't enter linked
        // folders by default, so nothing outside dir is listed through one.
        if (fs::is_symlink(st))
            line += "link " + fs::read_symlink(p).string();
        else if (fs::is_directory(st))
            line += "dir";
        else
            line += "file " + read_all(p.string());
        lines.push_back(line);
    }
    // Folders are read in no fixed order; sorting makes two snapshots of an unchanged tree equal.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

bool make_upgrade_with_script(const std::string &out, const std::string &updates)
{
    // Both folders come from the environment, so a test program started without these variables
    // gets false.
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    const char *binary = std::getenv("TAVO_TEST_BINARY_DIR");
    if (source == nullptr || binary == nullptr)
        return false;
    const TestKey &key = maker_test_key();
    if (key.id.empty())
        return false;
    // Going through env sets GNUPGHOME for the script alone and leaves the test's own environment
    // as it was.
    std::vector<std::string> argv = {"env", "GNUPGHOME=" + key.home, std::string(source) + "/scripts/make-upgrade",
                                     "-n", "-b", binary, "-o", out, "-k", key.id};
    if (!updates.empty()) {
        argv.push_back("-u");
        argv.push_back(updates);
    }
    std::string said;
    return run_program_output(argv, &said, ProgramErrors::shown) == 0;
}

namespace {

// Owns a key's folder until the process ends. The agent is stopped first, because gpgconf finds it
// through that folder. An empty home means none was made, so there is nothing to remove.
struct KeyHome {
    TestKey key;
    ~KeyHome()
    {
        if (key.home.empty())
            return;
        run_program({"gpgconf", "--homedir", key.home, "--kill", "gpg-agent"});
        run_program({"rm", "-rf", "--", key.home});
    }
};

TestKey make_test_key(const char *who)
{
    TestKey key;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char home[] = "/tmp/tavo-test-gpg.XXXXXX";
    if (mkdtemp(home) == nullptr)
        return key;
    // Set before gpg runs, so that KeyHome removes the folder even when making the key fails.
    key.home = home;
    std::string listing;
    // Batch mode and the loopback pinentry keep gpg from opening a prompt, which would hang an
    // unattended test. The key can only sign and never expires.
    if (run_program({"gpg", "--homedir", key.home, "--quiet", "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
                     "--quick-gen-key", who, "ed25519", "sign", "never"}) != 0 ||
        run_program_output({"gpg", "--homedir", key.home, "--with-colons", "--list-secret-keys"}, &listing) != 0)
        return key;
    // The first fpr record holds the primary key's fingerprint. The searched text is 13 characters
    // long (a newline, "fpr" and nine colons), so the fingerprint starts at at + 13 and runs to
    // the next colon.
    const std::string::size_type at = listing.find("\nfpr:::::::::");
    if (at != std::string::npos)
        key.id = listing.substr(at + 13, listing.find(':', at + 13) - (at + 13));
    return key;
}

} // namespace

const TestKey &maker_test_key()
{
    // The key is made by the first call and shared by later ones. KeyHome is built in place from
    // the returned key; a temporary copy of it would delete the folder on its way out.
    static KeyHome made{make_test_key("tavo test maker")};
    return made.key;
}

const TestKey &foreign_test_key()
{
    // This key has a home of its own, so neither key is in the other's keyring.
    static KeyHome made{make_test_key("someone else")};
    return made.key;
}

bool install_test_keyring(const std::string &root_dir, const TestKey &key)
{
    const std::string folder = root_dir + "/usr/share/keyrings";
    // The folder must exist before gpg writes into it; --yes lets a second call replace the
    // keyring.
    return !key.id.empty() && run_program({"mkdir", "-p", folder}) == 0 &&
           run_program({"gpg", "--homedir", key.home, "--batch", "--yes", "--output", folder + "/tavo-upgrade.gpg",
                        "--export", key.id}) == 0;
}

bool sign_archive(const std::string &archive, const TestKey &key)
{
    // --yes replaces an earlier signature, so an archive can be signed again after it changes.
    return !key.id.empty() &&
           run_program({"gpg", "--homedir", key.home, "--batch", "--yes", "--pinentry-mode", "loopback", "--passphrase",
                        "", "--local-user", key.id, "--output", archive + ".sig", "--detach-sign", archive}) == 0;
}

bool record_pending_update(const std::string &root_dir)
{
    std::string sum;
    const std::string folder = root_dir + "/var/lib/tavo-upgrade";
    // sha256sum prints the 64 hex digits first, and the length check guards the cut below. mkdir
    // -m sets the mode only on a folder it creates, so chmod covers one that was already there.
    if (run_program_output({"sha256sum", root_dir + "/opt/tavo/updates.tar.gz"}, &sum) != 0 || sum.size() < 64 ||
        run_program({"mkdir", "-p", "-m", "0700", folder}) != 0 || run_program({"chmod", "0700", folder}) != 0)
        return false;
    // The layout is sha256sum's own, digest, two spaces and name, but with the bare file name
    // instead of the path that was hashed.
    return write_all(folder + "/pending-update.sha256", sum.substr(0, 64) + "  updates.tar.gz\n");
}

bool make_tar_gz(const std::string &out, const std::string &dir, const std::string &members)
{
    std::vector<std::string> argv = {"tar", "-czf", out, "-C", dir};
    // Splits at white space, so "etc bin opt" becomes three arguments and a name containing a
    // space can't be given.
    std::istringstream words(members);
    std::string m;
    while (words >> m)
        argv.push_back(m);
    return run_program(argv) == 0;
}

bool make_crafted_archive(const std::string &out, const std::string &kind)
{
    return run_program({"python3", "-c", kCraft, out, kind}) == 0;
}

namespace {

// The tar stream up to the zeros' contents, then the zeros and the end of
// the archive (all zero bytes) as one gzip member of 16 MiB repeated: gzip
// and tar take members one after the other.
const char kZeros[] = R"PY(
import gzip, io, sys, tarfile
out, size = sys.argv[1], int(sys.argv[2])
chunk = 16 << 20
assert size % chunk == 0
head = io.BytesIO()
t = tarfile.open(fileobj=head, mode="w", format=tarfile.GNU_FORMAT)
for name in ("opt", "opt/tavo"):
    d = tarfile.TarInfo(name); d.type = tarfile.DIRTYPE; d.mode = 0o755; t.addfile(d)
body = b"new program"
f = tarfile.TarInfo("opt/tavo/tavo"); f.size = len(body); f.mode = 0o755
t.addfile(f, io.BytesIO(body))
z = tarfile.TarInfo("opt/tavo/zeros"); z.size = size; z.mode = 0o644
t.addfile(z)
prefix = head.getvalue()
zeros = gzip.compress(bytes(chunk), 6)
tail = gzip.compress(bytes(20 * 512), 6)
with open(out, "wb") as o:
    o.write(gzip.compress(prefix))
    for _ in range(size // chunk):
        o.write(zeros)
    o.write(tail)
)PY";

} // namespace

bool make_zeros_upgrade(const std::string &out, unsigned long long zero_bytes)
{
    // 64 MiB repeats the compressed 16 MiB block four times. A size that is no multiple fails the
    // script's assert, and then nothing is signed.
    return run_program({"python3", "-c", kZeros, out, std::to_string(zero_bytes)}) == 0 && sign_archive(out);
}

bool make_zeros_archive(const std::string &out, const std::string &member, unsigned long long zero_bytes)
{
    // Zeros acts as a file that counts down what is left to read, so the content is made piece by
    // piece and never held in memory whole.
    return run_program({"python3", "-c",
                        "import sys,tarfile\n"
                        "class Zeros:\n"
                        "  def __init__(s, n): s.n = n\n"
                        "  def read(s, k=-1):\n"
                        "    k = s.n if k < 0 else min(k, s.n); s.n -= k; return bytes(k)\n"
                        "t=tarfile.open(sys.argv[1],'w:gz')\n"
                        "i=tarfile.TarInfo(sys.argv[2]); i.size=int(sys.argv[3]); t.addfile(i, Zeros(i.size))\n"
                        "t.close()\n",
                        out, member, std::to_string(zero_bytes)}) == 0;
}

bool truncate_copy(const std::string &in, const std::string &out)
{
    const std::string bytes = read_all(in);
    // More than two bytes are asked for, so the half is never empty: 3 bytes give a copy of 1.
    return bytes.size() > 2 && write_all(out, bytes.substr(0, bytes.size() / 2));
}

bool corrupt_copy(const std::string &in, const std::string &out)
{
    std::string bytes = read_all(in);
    // With at least 64 bytes, the 32 changed ones fit behind the middle: at exactly 64 they are
    // bytes 32 to 63.
    if (bytes.size() < 64)
        return false;
    // XOR with a value other than zero changes each byte whatever it held, so the copy is sure to
    // differ while its length stays the same.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 32; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    return write_all(out, bytes);
}
