// The real program's Print button on the simulated camera, through the
// stand-in printer library: the job it spools, and the error dialog when no
// printer is attached. The dialogs are read by the dialog probe
// (dialog_probe.cpp) loaded into the program.
#include "tests/e2e/printed_page.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
// The main window's Print button (137 x 67) and the printer icon (43 x 39).
constexpr int kPrintX = 643, kPrintY = 391, kPrintW = 137, kPrintH = 67;
constexpr int kIconX = 65, kIconY = 9, kIconW = 43, kIconH = 39;
// The camera area; at the default 50 % mask the picture is its middle half.
constexpr int kAreaX = 175, kAreaW = 450;
// What a 1200 x 800 still prints as: 853 picture rows on 960 rows of paper.
constexpr int kHeadWidth = 1280, kPictureRows = 853, kPaperRows = 960;

const Rgb kMaskGrey = {47, 47, 47};

// Gamma 1.0 (line 5) and the 50 % mask (line 12): the still is then the
// very frame the camera area shows reduced.
const char kPlainGammaSettings[] =
    "1,0,1\n1,0\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

// The printer icon's green picture, against the dark background it hides in.
int icon_green_pixels(const Screenshot &shot)
{
    int n = 0;
    for (int y = kIconY; y < kIconY + kIconH; ++y)
        for (int x = kIconX; x < kIconX + kIconW; ++x) {
            const Rgb p = shot.at(x, y);
            n += (p.g > p.r + 30 && p.g > p.b + 10) ? 1 : 0;
        }
    return n;
}

bool wait_for_live_picture(const XSession &x, Screenshot &shot)
{
    return eventually(
        [&] {
            shot = x.screenshot();
            return shot.count(kMaskGrey, kAreaX, 10, kAreaW, 1) == kAreaW;
        },
        10000);
}

// The stand-in's jobs in the spool folder, finished or not.
std::vector<std::string> spooled_jobs(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("p95d-", 0) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<std::string> with_probe(const TempRoot &root, std::vector<std::string> env)
{
    return with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), std::move(env));
}

void touch_print(const XSession &x)
{
    x.click(kPrintX + kPrintW / 2, kPrintY + kPrintH / 2);
}

} // namespace

TEST(PrintE2E, PrintSpoolsTheCameraStillAtTheHeadWidth)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kPlainGammaSettings);
    XSession x;
    TavoProcess tavo(root.dir(), with_probe(root, {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    Screenshot live;
    ASSERT_TRUE(wait_for_live_picture(x, live)) << "no live picture";
    // The stand-in answers the start-up probe: the printer icon shows.
    EXPECT_TRUE(eventually([&] { return icon_green_pixels(x.screenshot()) > 100; }, 5000)) << "no printer icon";

    const Screenshot before = x.screenshot();
    touch_print(x);
    // The first job of the run is number 1.
    const std::string job_path = root.path("/tmp") + "/p95d-" + std::to_string(tavo.pid()) + "-1.pgm";
    SpooledJob job;
    ASSERT_TRUE(eventually([&] { return read_pgm(job_path, job); }, 20000))
        << "no job spooled; the spool holds " << spooled_jobs(root.path("/tmp")).size() << " other jobs";
    before.save_ppm(shot_path("print-before"));
    std::ofstream(shot_path("print-job", "pgm"), std::ios::binary) << std::ifstream(job_path, std::ios::binary).rdbuf();

    EXPECT_EQ(job.width, kHeadWidth);
    ASSERT_EQ(job.height, kPaperRows);
    // The still's rows in grey, which never reaches 255; white paper below.
    int white_in_picture = 0, grey_in_padding = 0;
    for (int y = 0; y < kPaperRows; ++y)
        for (int x = 0; x < kHeadWidth; ++x) {
            if (y < kPictureRows)
                white_in_picture += job.at(x, y) == 255 ? 1 : 0;
            else
                grey_in_padding += job.at(x, y) != 255 ? 1 : 0;
        }
    EXPECT_EQ(white_in_picture, 0);
    EXPECT_EQ(grey_in_padding, 0);
    // And they are the camera's picture: the one the camera area showed.
    const Likeness like = compare_with_screen(job, before);
    EXPECT_GT(like.correlation, 0.97) << "mean difference " << like.mean_difference;
    EXPECT_LT(like.mean_difference, 4.0) << "correlation " << like.correlation;

    EXPECT_TRUE(probed_dialogs(root.path("/dialogs.log")).empty()) << root.read("/dialogs.log");
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

TEST(PrintE2E, WithoutAPrinterTheDialogNamesTheFirstStepAndTheIconStaysHidden)
{
    TempRoot root;
    XSession x;
    TavoProcess tavo(root.dir(), with_probe(root, {"P95D_ABSENT=1"}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    Screenshot live;
    ASSERT_TRUE(wait_for_live_picture(x, live)) << "no live picture";

    const Screenshot before = x.screenshot();
    touch_print(x);
    std::vector<ProbedDialog> dialogs;
    ASSERT_TRUE(eventually(
        [&] {
            dialogs = probed_dialogs(root.path("/dialogs.log"));
            return !dialogs.empty();
        },
        20000))
        << "no dialog";
    const ProbedDialog &d = dialogs.front();
    EXPECT_EQ(d.type, 3) << "not an error dialog (GTK_MESSAGE_ERROR)";
    EXPECT_NE(std::find(d.labels.begin(), d.labels.end(),
                        "<span font_desc=\"Sans 12\">GetPrinterInfo : (100) Printer could not be found.</span>"),
              d.labels.end())
        << root.read("/dialogs.log");
    ASSERT_EQ(d.buttons.size(), 1u) << root.read("/dialogs.log");
    EXPECT_EQ(d.buttons[0].label, "gtk-ok");
    const Screenshot with_dialog = x.screenshot();
    with_dialog.save_ppm(shot_path("print-no-printer"));

    const ProbedDialog::Button &ok = d.buttons[0];
    x.click(ok.area.middle_x(), ok.area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 5000)) << "the dialog stayed";

    // Nothing else happened: no job, one dialog, and the start-up probe's
    // "not found" left the printer icon hidden all along.
    EXPECT_TRUE(spooled_jobs(root.path("/tmp")).empty());
    EXPECT_EQ(probed_dialogs(root.path("/dialogs.log")).size(), 1u);
    const Screenshot after = x.screenshot();
    EXPECT_EQ(icon_green_pixels(with_dialog), 0);
    EXPECT_EQ(icon_green_pixels(after), 0);
    // The Print button showed pressed while the dialog was up, and looks as
    // before once it has gone.
    EXPECT_TRUE(with_dialog.differs_in(after, kPrintX, kPrintY, kPrintW, kPrintH));
    EXPECT_FALSE(after.differs_in(before, kPrintX, kPrintY, kPrintW, kPrintH));

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}
