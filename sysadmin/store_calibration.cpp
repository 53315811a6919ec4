// store-calibration: the touch calibration's root helper, run by TSCali.sh
// through sudo with no arguments. It reads the section the calibration
// tool wrote on its standard input and stores it as the X server's
// calibration file, written aside, synced and renamed into place; anything
// but such a section is refused and the old file stays. The X server reads
// the file as root, so nothing else may reach it. Its path is fixed (under
// TAVO_ROOT for the tests; sudo's clean environment drops that variable).
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The tool's section is a few hundred bytes.
constexpr std::size_t kLargestSection = 4096;
// A product name or identifier, in quotes.
constexpr std::size_t kLongestName = 128;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line: bare words and quoted texts (a quote, no quote or
// backslash inside, a quote), separated by blanks. FALSE on anything else.
bool split_line(const std::string &line, std::vector<std::string> *words, std::vector<bool> *quoted)
{
    words->clear();
    quoted->clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (is_blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            const std::string text = line.substr(i + 1, end - i - 1);
            if (text.find('\\') != std::string::npos)
                return false;
            words->push_back(text);
            quoted->push_back(true);
            i = end + 1;
            if (i < line.size() && !is_blank(line[i]))
                return false;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !is_blank(line[end]))
            ++end;
        const std::string word = line.substr(i, end - i);
        for (const char c : word)
            if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
                return false;
        words->push_back(word);
        quoted->push_back(false);
        i = end;
    }
    return true;
}

// Four whole numbers (the axes' minimum and maximum), one space apart.
bool is_calibration(const std::string &text)
{
    int numbers = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (numbers > 0) {
            if (text[i] != ' ')
                return false;
            ++i;
        }
        if (i < text.size() && text[i] == '-')
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 7)
            ++i;
        if (i == start || (i < text.size() && text[i] != ' '))
            return false;
        ++numbers;
    }
    return numbers == 4;
}

// A device's product name as the kernel gives it: letters, digits and a
// few marks; nothing a shell or the X server's parser would read more into.
bool is_name(const std::string &text)
{
    if (text.empty() || text.size() > kLongestName)
        return false;
    for (const char c : text)
        if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') &&
            std::strchr(" ._,:/()+-", c) == nullptr)
            return false;
    return true;
}

// "" when the text is one InputClass section of the calibration tool's
// kind, with comments and blank lines around and inside it; else why not.
std::string section_fault(const std::string &text)
{
    if (text.empty())
        return "no calibration was given";
    if (text.size() > kLargestSection)
        return "the calibration is too long";
    for (const char c : text)
        if (c != '\n' && c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e))
            return "the calibration holds characters that are not plain text";
    enum { before, inside, after } where = before;
    bool identifier = false, product = false, calibration = false, swap = false;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string at = "line " + std::to_string(number) + ": ";
        std::size_t first = 0;
        while (first < line.size() && is_blank(line[first]))
            ++first;
        if (first == line.size() || line[first] == '#')
            continue;
        std::vector<std::string> w;
        std::vector<bool> q;
        if (!split_line(line, &w, &q))
            return at + "not a line of the calibration section";
        if (where == before) {
            if (w.size() != 2 || w[0] != "Section" || !q[1] || w[1] != "InputClass")
                return at + "the calibration section does not start with Section \"InputClass\"";
            where = inside;
        } else if (where == after) {
            return at + "more than one section";
        } else if (w.size() == 1 && w[0] == "EndSection") {
            where = after;
        } else if (w.size() == 2 && w[0] == "Identifier" && q[1] && is_name(w[1]) && !identifier) {
            identifier = true;
        } else if (w.size() == 2 && w[0] == "MatchProduct" && q[1] && is_name(w[1]) && !product) {
            product = true;
        } else if (w.size() == 3 && w[0] == "Option" && q[1] && q[2] && w[1] == "Calibration" &&
                   is_calibration(w[2]) && !calibration) {
            calibration = true;
        } else if (w.size() == 3 && w[0] == "Option" && q[1] && q[2] && w[1] == "SwapAxes" &&
                   (w[2] == "0" || w[2] == "1") && !swap) {
            swap = true;
        } else {
            return at + "not a line of the calibration section";
        }
    }
    if (where != after)
        return "the calibration section has no EndSection";
    if (!identifier || !product || !calibration)
        return "the calibration section lacks its Identifier, MatchProduct or Calibration";
    return "";
}

int refuse(const std::string &why)
{
    fprintf(stderr, "The calibration was not stored: %s.\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char **)
{
    if (argc != 1)
        return refuse("store-calibration takes no arguments");
    umask(022);
    platform_init();
    // One byte more than is allowed tells a long input from one that fits.
    std::string text;
    char buffer[1024];
    while (text.size() <= kLargestSection) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(strerror(errno));
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string fault = section_fault(text);
    if (!fault.empty())
        return refuse(fault);

    const std::string conf = sys_path(kCalibrationConfPath);
    const std::string folder = conf.substr(0, conf.rfind('/'));
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        // /etc/X11 is the X server's; its xorg.conf.d may be missing.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return refuse(folder + " cannot be made");
    } else if (!S_ISDIR(st.st_mode)) {
        return refuse(folder + " is not a folder");
    }
    PendingFile file(conf.c_str());
    if (!file.create())
        return refuse(folder + " cannot be written");
    if (!write_all(file.fd(), text.data(), text.size()) || fchmod(file.fd(), 0644) != 0 || !file.commit())
        return refuse(conf + " cannot be written");
    // The new name itself on the disk too.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
