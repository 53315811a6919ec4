#include "settings/settings.h"

#include "platform/paths.h"
#include "settings/factory.h"
#include "shell/flags.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

struct LineSpec {
    LineKind kind;
    // Integers: the fields in file order, written "%d" joined by commas.
    std::vector<IntVar> fields;
    // Lines 4 and 5 read the middle field into the last value but write the
    // live value in its place.
    const std::atomic<int> *live_middle = nullptr;
};

const std::vector<LineSpec> &file_lines()
{
    static const std::vector<LineSpec> lines = {
        {LineKind::Integers, {b_def_led, b_def_bg_led, b_def_date}},
        {LineKind::Integers, {i_def_img_type, i_def_img_type_bit}},
        {LineKind::Exposure, {}},
        {LineKind::Integers, {b_remember_gain, i_last_gain, i_def_gain}, &s_gain},
        {LineKind::Integers, {b_remember_gamma, i_last_gamma, i_def_gamma}, &s_gamma},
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
// it never stands in for the line after it. FALSE at the end of the file.
bool next_line(std::FILE *file, std::string &text)
{
    text.clear();
    bool got_any = false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        got_any = true;
        if (c == '\n')
            break;
        if (text.size() < kLineMax)
            text.push_back(static_cast<char>(c));
    }
    // The line is text: a NUL byte ends it.
    text.resize(std::strlen(text.c_str()));
    return got_any;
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

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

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

void format_line(const LineSpec &line, std::string &out)
{
    switch (line.kind) {
    case LineKind::Integers:
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            const int v = (i == 1 && line.live_middle != nullptr) ? line.live_middle->load()
                                                                  : line.fields[i].get();
            appendf(out, i == 0 ? "%d" : ",%d", v);
        }
        out += '\n';
        return;
    case LineKind::Exposure:
        appendf(out, "%d,%.3f,%.3f\n", b_remember_exp, single(s_integ_level.load()),
                single(i_def_integ_level));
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

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool write_all(int fd, const std::string &data)
{
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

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

void read_default()
{
    assign_defaults();

    UniqueFile file(std::fopen(sys_path(kSettingsPath).c_str(), "r"));
    if (!file)
        return;
    std::string text;
    for (const LineSpec &line : file_lines()) {
        // At the end of the file every remaining line keeps its defaults.
        if (!next_line(file.get(), text))
            break;
        take_line(line, text);
    }
}

void write_default()
{
    std::string contents;
    for (const LineSpec &line : file_lines())
        format_line(line, contents);

    // The file holds the remote-login password in the clear, so only its
    // owner may read it, also when an older file was made with wider rights.
    // It is rewritten in place, not replaced by a rename: the program may
    // write the file but not the folder it is in.
    UniqueFd fd(::open(sys_path(kSettingsPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return;
    ::fchmod(fd.get(), 0600);
    write_all(fd.get(), contents);
    fd.reset();
    ::sync();
}
