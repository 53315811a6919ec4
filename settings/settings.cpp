#include "settings/settings.h"

#include "platform/paths.h"
#include "settings/factory.h"
#include "shell/flags.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every setting starts at zero; read_default assigns the defaults, except
// for the remember switches and the gain and gamma values of lines 3 to 5,
// which it never assigns, so their start value of zero is their default.
int b_def_led, b_def_bg_led;
std::atomic<int> b_def_date{0};
int i_def_img_type, i_def_img_type_bit;
int b_remember_exp;
double i_last_integ_level, i_def_integ_level;
int b_remember_gain, i_last_gain, i_def_gain;
int b_remember_gamma, i_last_gamma, i_def_gamma;
double d_saturation;
int b_exp_mode, i_multi_exp_interval;
unsigned DpmsSwitch, DpmsSetTime;
int b_def_roomlight, i_def_roomlight;
int b_def_bgled, i_def_bgled;
int b_def_whitelight, i_def_whitelight;
int i_def_screensize, i_def_screensizeVal;
char c_def_username[kLoginFieldSize];
char c_def_password[kLoginFieldSize];
int b_def_deleteall;
std::atomic<int> b_def_title{0};
char c_def_title[kTitleFieldSize];
std::atomic<int> b_def_addinfo{0};
std::atomic<int> b_def_exposure{0}, b_def_gain{0}, b_def_gamma{0};
int b_def_satudet;

char c_def_title_old[kTitleFieldSize];

const char *const kSettingsPath = "/etc/tavo.conf";

namespace {

constexpr char kDefaultTitle[] = "XELTA IMAGE";

// The factory credentials come from the build configuration; one that does
// not fit its field or holds a separator could never be read back.
constexpr bool fits_login_field(const char *text)
{
    int n = 0;
    for (; text[n] != '\0'; ++n) {
        if (text[n] == ',' || text[n] == '\n')
            return false;
    }
    return n < kLoginFieldSize;
}
static_assert(fits_login_field(TAVO_FACTORY_USERNAME),
              "TAVO_FACTORY_USERNAME: at most 19 characters, no comma or line feed");
static_assert(fits_login_field(TAVO_FACTORY_PASSWORD),
              "TAVO_FACTORY_PASSWORD: at most 19 characters, no comma or line feed");

// Characters of a line that count; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 255;

// Copies text into a fixed field, cut to what the field holds.
template <std::size_t N>
void set_text(char (&field)[N], const std::string &text)
{
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

template <std::size_t N>
std::string get_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

void assign_defaults()
{
    b_def_led = 1;
    b_def_bg_led = 0;
    b_def_date = 1;
    i_def_img_type = 1;
    i_def_img_type_bit = 0;
    i_last_integ_level = 0.01;
    i_def_integ_level = 0.01;
    d_saturation = 0.05;
    b_exp_mode = 0;
    i_multi_exp_interval = 10;
    DpmsSwitch = 1;
    DpmsSetTime = 30;
    b_def_roomlight = 1;
    i_def_roomlight = 30;
    b_def_bgled = 1;
    i_def_bgled = 30;
    b_def_whitelight = 1;
    i_def_whitelight = 30;
    i_def_screensize = 0;
    i_def_screensizeVal = 50;
    set_text(c_def_username, TAVO_FACTORY_USERNAME);
    set_text(c_def_password, TAVO_FACTORY_PASSWORD);
    b_def_deleteall = 1;
    b_def_title = 1;
    set_text(c_def_title, kDefaultTitle);
    b_def_addinfo = 1;
    b_def_exposure = 1;
    b_def_gain = 1;
    b_def_gamma = 1;
    b_def_satudet = 0;
}

// The variable behind an integer field of the file. The stamp flags are
// atomics because the camera worker reads them while the GUI sets them, and
// the screen saver fields are unsigned, so a plain int pointer reaches only
// some of them.
class IntVar {
public:
    IntVar(int &v) : plain_(&v) {}
    IntVar(std::atomic<int> &v) : shared_(&v) {}
    IntVar(unsigned &v) : carried_(&v) {}

    int get() const
    {
        if (plain_ != nullptr)
            return *plain_;
        if (shared_ != nullptr)
            return shared_->load();
        return static_cast<int>(*carried_);
    }
    void set(int v) const
    {
        if (plain_ != nullptr)
            *plain_ = v;
        else if (shared_ != nullptr)
            shared_->store(v);
        else
            *carried_ = static_cast<unsigned>(v);
    }

private:
    int *plain_ = nullptr;
    std::atomic<int> *shared_ = nullptr;
    unsigned *carried_ = nullptr;
};

enum class LineKind { Integers, Exposure, Saturation, Login, Title };

// What the middle fields of lines 3 to 5 hold when written: the live values,
// except in a new installation's first file, which holds the defaults.
struct Middle {
    double exposure;
    int gain, gamma;
};

struct LineSpec {
    LineKind kind;
    // Integers: the fields in file order, written "%d" joined by commas.
    std::vector<IntVar> fields;
    // Lines 4 and 5 read the middle field into the last value but write
    // another value in its place (see Middle).
    int Middle::*middle = nullptr;
};

const std::vector<LineSpec> &file_lines()
{
    static const std::vector<LineSpec> lines = {
        {LineKind::Integers, {b_def_led, b_def_bg_led, b_def_date}},
        {LineKind::Integers, {i_def_img_type, i_def_img_type_bit}},
        {LineKind::Exposure, {}},
        {LineKind::Integers, {b_remember_gain, i_last_gain, i_def_gain}, &Middle::gain},
        {LineKind::Integers, {b_remember_gamma, i_last_gamma, i_def_gamma}, &Middle::gamma},
        {LineKind::Saturation, {}},
        {LineKind::Integers, {b_exp_mode, i_multi_exp_interval}},
        {LineKind::Integers, {DpmsSwitch, DpmsSetTime}},
        {LineKind::Integers, {b_def_roomlight, i_def_roomlight}},
        {LineKind::Integers, {b_def_bgled, i_def_bgled}},
        {LineKind::Integers, {b_def_whitelight, i_def_whitelight}},
        {LineKind::Integers, {i_def_screensize, i_def_screensizeVal}},
        {LineKind::Login, {}},
        {LineKind::Integers, {b_def_deleteall}},
        {LineKind::Integers, {b_def_title}},
        {LineKind::Title, {}},
        {LineKind::Integers, {b_def_addinfo}},
        {LineKind::Integers, {b_def_exposure, b_def_gain, b_def_gamma}},
        {LineKind::Integers, {b_def_satudet}},
    };
    return lines;
}

// ---- Reading ----

// Reads the fields of a line the way sscanf reads "%d,%f,...": a number may
// follow white space, a comma must come right after the number before it,
// and whatever follows the last field is ignored. Unlike sscanf it refuses a
// number its type cannot hold instead of storing an undefined value.
class FieldScanner {
public:
    explicit FieldScanner(const std::string &text) : p_(text.c_str()) {}

    bool comma()
    {
        if (*p_ != ',')
            return false;
        ++p_;
        return true;
    }
    bool integer(int &out)
    {
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(p_, &end, 10);
        if (end == p_ || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        p_ = end;
        return true;
    }
    // Single precision, as the file has always been read.
    bool real(float &out)
    {
        char *end = nullptr;
        const float v = std::strtof(p_, &end);
        if (end == p_ || !std::isfinite(v))
            return false;
        out = v;
        p_ = end;
        return true;
    }

private:
    const char *p_;
};

// The text of the next line, without its line feed and cut to kLineMax
// characters. The rest of a longer line is consumed up to its line feed, so
// it never stands in for the line after it. FALSE at the end of the text.
bool next_line(const std::string &file, std::size_t &at, std::string &text)
{
    if (at >= file.size())
        return false;
    std::size_t end = file.find('\n', at);
    if (end == std::string::npos)
        end = file.size();
    text.assign(file, at, std::min(end - at, kLineMax));
    at = end + 1;
    // The line is text: a NUL byte ends it.
    text.resize(std::strlen(text.c_str()));
    return true;
}

// The pieces of a line split at every comma; empty pieces count, so ",,"
// gives three empty pieces.
std::vector<std::string> split_at_commas(const std::string &text)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// A numeric line is taken only when every one of its fields parses.
void take_line(const LineSpec &line, const std::string &text)
{
    FieldScanner in(text);
    switch (line.kind) {
    case LineKind::Integers: {
        int values[3];
        const std::size_t count = line.fields.size();
        for (std::size_t i = 0; i < count; ++i) {
            if ((i > 0 && !in.comma()) || !in.integer(values[i]))
                return;
        }
        for (std::size_t i = 0; i < count; ++i)
            line.fields[i].set(values[i]);
        return;
    }
    case LineKind::Exposure: {
        int remember;
        float last, def;
        if (in.integer(remember) && in.comma() && in.real(last) && in.comma() && in.real(def)) {
            b_remember_exp = remember;
            i_last_integ_level = last;
            i_def_integ_level = def;
        }
        return;
    }
    case LineKind::Saturation: {
        float saturation;
        if (in.real(saturation))
            d_saturation = saturation;
        return;
    }
    case LineKind::Login: {
        // Without a second piece the password keeps the value it has.
        const std::vector<std::string> pieces = split_at_commas(text);
        set_text(c_def_username, pieces[0]);
        if (pieces.size() > 1)
            set_text(c_def_password, pieces[1]);
        return;
    }
    case LineKind::Title:
        set_text(c_def_title, split_at_commas(text)[0]);
        return;
    }
}

// ---- The file on disk ----

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and says whether the close reported the data written.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The most of a file that is read: far beyond 19 lines of 255 characters,
// so that a hand-edited file with overlong lines reads as before, yet a
// bounded read whatever the file has grown to.
constexpr std::size_t kFileMax = 64 * 1024;

// Up to kFileMax bytes of an open file from its start; FALSE on a read error.
bool read_start(int fd, std::string &out)
{
    out.assign(kFileMax, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, &out[got], out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

enum class FileState { Missing, NotUsable, Read };

// The settings file's text. Only a regular file is read: a device or a FIFO
// in its place would block the open or never end (non-blocking open, then
// the type checked on what was opened).
FileState read_settings_text(const std::string &path, std::string &text)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? FileState::Missing : FileState::NotUsable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !read_start(fd.get(), text))
        return FileState::NotUsable;
    return FileState::Read;
}

// ---- Writing ----

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// The stored floats have always been single precision.
double single(double v)
{
    return static_cast<float>(v);
}

void format_line(const LineSpec &line, const Middle &middle, std::string &out)
{
    switch (line.kind) {
    case LineKind::Integers:
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            const int v = (i == 1 && line.middle != nullptr) ? middle.*line.middle : line.fields[i].get();
            appendf(out, i == 0 ? "%d" : ",%d", v);
        }
        out += '\n';
        return;
    case LineKind::Exposure:
        appendf(out, "%d,%.3f,%.3f\n", b_remember_exp, single(middle.exposure), single(i_def_integ_level));
        return;
    case LineKind::Saturation:
        appendf(out, "%.2f\n", single(d_saturation));
        return;
    case LineKind::Login:
        out += get_text(c_def_username) + ',' + get_text(c_def_password) + ",\n";
        return;
    case LineKind::Title:
        out += get_text(c_def_title) + ",\n";
        return;
    }
}

std::string file_contents(const Middle &middle)
{
    std::string contents;
    for (const LineSpec &line : file_lines())
        format_line(line, middle, contents);
    return contents;
}

// Every byte of data at offset at, or FALSE with errno set.
bool write_all_at(int fd, const std::string &data, off_t at)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A failed step's reason, taken from errno before any clean-up changes it.
bool failed(std::string &reason)
{
    reason = std::strerror(errno);
    return false;
}

std::string folder_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link in the file's place to a file elsewhere is kept: that file is the
// one replaced, so the temporary file goes beside it. A link to anything
// else (a device, a FIFO) is itself replaced.
std::string real_file(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string real = resolved;
    std::free(resolved);
    return real;
}

// The whole file or nothing: the contents go to a temporary file beside it,
// reach the disk, and only then take its place.
bool replace_through_rename(const std::string &path, const std::string &contents, std::string &reason)
{
    const std::string temporary = path + ".new";
    // A temporary file left by an interrupted run, or anything planted
    // under its name, is not written through.
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return failed(reason);
    if (::fchmod(fd.get(), 0600) != 0 || !write_all_at(fd.get(), contents, 0) || ::fsync(fd.get()) != 0 ||
        !fd.close() || ::rename(temporary.c_str(), path.c_str()) != 0) {
        failed(reason);
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name itself reaches the disk with its folder.
    UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return true;
}

// For a file that may be written where its folder may not: the new contents
// over the old, then cut to their length. The two are about the same size,
// so the new ones mostly fit the blocks the file already has and a full disk
// rarely stops this; when something does, the old contents are put back.
bool rewrite_in_place(const std::string &path, const std::string &contents, std::string &reason)
{
    bool created = false;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        created = static_cast<bool>(fd);
    }
    if (!fd)
        return failed(reason);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return failed(reason);
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    std::string old;
    if (!read_start(fd.get(), old))
        return failed(reason);
    if (::fchmod(fd.get(), 0600) == 0 && write_all_at(fd.get(), contents, 0) &&
        ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) == 0 && ::fsync(fd.get()) == 0 && fd.close())
        return true;
    failed(reason);
    if (created) {
        ::unlink(path.c_str());
    } else if (fd) {
        if (write_all_at(fd.get(), old, 0) && ::ftruncate(fd.get(), st.st_size) == 0)
            ::fsync(fd.get());
    }
    return false;
}

// Stores the contents as the settings file, or says why it could not.
bool store_settings_file(const std::string &contents, std::string &reason)
{
    const std::string path = real_file(sys_path(kSettingsPath));
    // A file made read-only stays as it is, though a rename could replace it.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return failed(reason);
    // The rename needs a writable folder; the cabinet may allow writing the
    // file but not the folder it is in.
    return replace_through_rename(path, contents, reason) || rewrite_in_place(path, contents, reason);
}

void store(const Middle &middle)
{
    std::string reason;
    if (!store_settings_file(file_contents(middle), reason) && settings_not_stored_handler != nullptr)
        settings_not_stored_handler(reason.c_str());
}

} // namespace

void (*settings_not_stored_handler)(const char *reason) = nullptr;

const SettingsRestore kSettingsRestore = {
    1, 0, 1,    // lights at start, date stamp
    1, 0,       // JPEG, 8 bit
    0,          // exposure: the default, not the last
    0.01,       // default exposure
    0, 0,       // gain: the default, 0
    0, 10,      // gamma: the default, 1.0
    0.1,        // saturation threshold
    1, 20,      // multiple capture, 20 percent steps
    0, 30,      // room light shut-off enabled, 30 minutes
    0, 30,      // background LED
    0, 30,      // white-light plate
    1,          // mask 50 percent at start
    TAVO_FACTORY_USERNAME,
    TAVO_FACTORY_PASSWORD,
    1,          // Delete All disabled
    1,          // title stamped
    kDefaultTitle,
    1,          // Add Info on
    1, 1, 1,    // exposure, gain and gamma stamped
    0,          // saturation detection off
};

namespace {

// A new installation: the factory values over the defaults (the settings
// Restore leaves out keep their defaults), and the last values the defaults,
// as a cabinet that has never run has used nothing else.
void assign_factory_values()
{
    const SettingsRestore &r = kSettingsRestore;
    b_def_led = r.b_def_led;
    b_def_bg_led = r.b_def_bg_led;
    b_def_date = r.b_def_date;
    i_def_img_type = r.i_def_img_type;
    i_def_img_type_bit = r.i_def_img_type_bit;
    b_remember_exp = r.b_remember_exp;
    i_def_integ_level = r.i_def_integ_level;
    b_remember_gain = r.b_remember_gain;
    i_def_gain = r.i_def_gain;
    b_remember_gamma = r.b_remember_gamma;
    i_def_gamma = r.i_def_gamma;
    d_saturation = r.d_saturation;
    b_exp_mode = r.b_exp_mode;
    i_multi_exp_interval = r.i_multi_exp_interval;
    b_def_roomlight = r.b_def_roomlight;
    i_def_roomlight = r.i_def_roomlight;
    b_def_bgled = r.b_def_bgled;
    i_def_bgled = r.i_def_bgled;
    b_def_whitelight = r.b_def_whitelight;
    i_def_whitelight = r.i_def_whitelight;
    i_def_screensize = r.i_def_screensize;
    set_text(c_def_username, r.c_def_username);
    set_text(c_def_password, r.c_def_password);
    b_def_deleteall = r.b_def_deleteall;
    b_def_title = r.b_def_title;
    set_text(c_def_title, r.c_def_title);
    b_def_addinfo = r.b_def_addinfo;
    b_def_exposure = r.b_def_exposure;
    b_def_gain = r.b_def_gain;
    b_def_gamma = r.b_def_gamma;
    b_def_satudet = r.b_def_satudet;

    i_last_integ_level = i_def_integ_level;
    i_last_gain = i_def_gain;
    i_last_gamma = i_def_gamma;
}

} // namespace

void read_default()
{
    assign_defaults();

    std::string file;
    switch (read_settings_text(sys_path(kSettingsPath), file)) {
    case FileState::Missing:
        assign_factory_values();
        store({i_last_integ_level, i_last_gain, i_last_gamma});
        return;
    case FileState::NotUsable:
        return;
    case FileState::Read:
        break;
    }
    std::size_t at = 0;
    std::string text;
    for (const LineSpec &line : file_lines()) {
        // At the end of the file every remaining line keeps its defaults.
        if (!next_line(file, at, text))
            break;
        take_line(line, text);
    }
}

void write_default()
{
    store({s_integ_level.load(), s_gain.load(), s_gamma.load()});
}
