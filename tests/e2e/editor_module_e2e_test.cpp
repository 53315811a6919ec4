// The real program with its image editor's module missing or unfit: Load
// shows the red message and the program goes on. The program is run from a
// copy of the runtime folder whose lib/ is arranged for each case.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 10000;
const char *const kReason = "Reason:Image editor not available";

struct ModuleCase {
    const char *name;
    // What lib/libtavo_editor.so is in the copy: nothing, text, or another
    // shared object (the stand-in printer library) without the editor's entry.
    enum { none, text, other_library } module;
};

void PrintTo(const ModuleCase &c, std::ostream *os)
{
    *os << c.name;
}

const ModuleCase kCases[] = {
    {"missing", ModuleCase::none},
    {"not_a_shared_object", ModuleCase::text},
    {"not_the_editor", ModuleCase::other_library},
};

class EditorModuleE2E : public ::testing::TestWithParam<ModuleCase> {};

// A copy of the program (a copy: the program finds lib/ beside its own
// file) with the pictures and gtkrc of the build, under binary_dir/runtime.
void make_runtime_copy(const std::string &build_runtime, const std::string &binary_dir, const ModuleCase &c)
{
    const fs::path runtime = fs::path(binary_dir) / "runtime";
    fs::create_directories(runtime);
    fs::copy_file(fs::path(build_runtime) / "tavo", runtime / "tavo");
    fs::create_directory_symlink(fs::path(build_runtime) / "pict", runtime / "pict");
    fs::create_symlink(fs::path(build_runtime) / "gtkrc", runtime / "gtkrc");
    if (c.module == ModuleCase::none)
        return;
    fs::create_directories(runtime / "lib");
    const fs::path module = runtime / "lib" / "libtavo_editor.so";
    if (c.module == ModuleCase::text)
        std::ofstream(module) << "not a module\n";
    else
        fs::copy_file(fs::canonical(fs::path(build_runtime) / "libp95d.so.1"), module);
}

// The messages of the log that give the editor's absence as their reason.
std::vector<ProbedDialog> messages_with_reason(const std::vector<ProbedDialog> &dialogs)
{
    std::vector<ProbedDialog> found;
    for (const ProbedDialog &d : dialogs)
        for (const std::string &l : d.labels)
            if (l.find(kReason) != std::string::npos) {
                found.push_back(d);
                break;
            }
    return found;
}

} // namespace

TEST_P(EditorModuleE2E, LoadShowsTheRedMessageAndTheProgramGoesOn)
{
    const ModuleCase &c = GetParam();
    const char *bin = std::getenv("TAVO_TEST_BINARY_DIR");
    const std::string build_dir = bin != nullptr ? bin : ".";
    const std::string build_runtime = build_dir + "/runtime";
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    const std::string copy = root.path("/copy");
    make_runtime_copy(build_runtime, copy, c);

    XSession x;
    // TavoProcess runs TAVO_TEST_BINARY_DIR/runtime/tavo: the copy, for this run.
    setenv("TAVO_TEST_BINARY_DIR", copy.c_str(), 1);
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    setenv("TAVO_TEST_BINARY_DIR", build_dir.c_str(), 1);
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    // Twice: a failed load is tried afresh, and says so again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        x.click(kLoadX, kLoadY);
        ProbedDialog message;
        ASSERT_TRUE(eventually(
            [&] {
                const std::vector<ProbedDialog> found = messages_with_reason(probed_dialogs(root.path("/dialogs.log")));
                if (static_cast<int>(found.size()) <= round)
                    return false;
                message = found.back();
                return true;
            },
            kDialogTimeoutMs))
            << root.read("/dialogs.log");
        const Window shown = x.wait_for_dialog(main, kDialogTimeoutMs);
        ASSERT_NE(shown, 0u);
        int wx = 0, wy = 0, ww = 0, wh = 0;
        ASSERT_TRUE(x.window_geometry(shown, wx, wy, ww, wh));
        EXPECT_GE(wx, 0);
        EXPECT_GE(wy, 0);
        EXPECT_LE(wx + ww, 800);
        EXPECT_LE(wy + wh, 600);
        const ProbedDialog::Button *ok = message.button("gtk-ok");
        ASSERT_NE(ok, nullptr);
        x.click(ok->area.middle_x(), ok->area.middle_y());
        EXPECT_TRUE(x.wait_gone(shown, kDialogTimeoutMs)) << "the message stayed";
    }

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, EditorModuleE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModuleCase> &info) { return std::string(info.param.name); });
