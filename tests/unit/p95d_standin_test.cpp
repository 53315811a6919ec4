// The stand-in printer library: its answers, its knobs and the images it
// spools.
#include "printing/p95d.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test steers the library through environment variables, which the tests change between
// calls, and reads the results back from the spool folder. Googletest builds a new fixture per
// test, so files spooled by one test are not counted by another.
class P95dStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Knobs inherited from the shell that starts the tests would otherwise change the answers,
        // so both are cleared before the spool is set.
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        setenv("P95D_SPOOL", spool_dir().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process and outlives the fixture, so what a test
        // set has to be taken back here.
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        unsetenv("P95D_SPOOL");
    }

    // The calls of one print, as the printing code fills the records.
    struct Print {
        // The identity starts zeroed, and P95GetPrinterInfo has to fill it before the other calls
        // accept it.
        P95IDinfo id{};
        P95StatusInfo status{};
        P95PrinterParams2 params2{0, 5, 1, 1};
        P95PrinterParams params{};
        P95ImageEffectParams effect{100, 0, 0, 0, 0};
        P95BandImageParams band{};

        // Only the pointer is kept, so the raster must outlive the record. Width and height go
        // into both params and band, because a print size larger than the band is refused.
        Print(unsigned char *raster, int width, int height)
        {
            params.ver = 100;
            params.flags1 = 1;
            // Braces do not allow narrowing from int, hence the casts. Sizes must fit 16 bits.
            params.printPixel = {static_cast<int16_t>(width), static_cast<int16_t>(height)};
            params.printCount = 1;
            params.paperType = 1;
            band.baseAddr = raster;
            // One byte per pixel with the sign turned: a width of 5 gives -5. The base address is
            // still the first byte of the raster, and the image comes out in raster order.
            band.rowBytes = -width;
            band.bounds = {0, 0, width, height};
        }
    };

    std::vector<std::string> spooled() const
    {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list, the same as a folder without files.
        if (DIR *d = opendir(spool_dir().c_str())) {
            // Names with a leading dot are skipped, which drops the entries for the folder itself
            // and its parent. readdir promises no order, so names are compared only when there is
            // a single file.
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    std::string contents(const std::string &name) const
    {
        // Binary mode keeps the pixel bytes as they are. A file that does not open reads as an
        // empty string.
        std::ifstream in(spool_dir() + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // An empty folder of a fresh test root.
    std::string spool_dir() const { return spool_.path("/tmp"); }

    TempRoot spool_;
};

} // namespace

TEST_F(P95dStandIn, PresentPrinterAnswersEveryCallAndFillsTheIdentity)
{
    P95IDinfo id{};
    ASSERT_EQ(P95GetPrinterInfo(&id), Error_NoError);
    EXPECT_NE(id.printerID, 0);
    P95StatusInfo status;
    // Filling the record with 0xff first proves that the zero status below was written by the call
    // and was not there before.
    std::memset(&status, 0xff, sizeof status);
    EXPECT_EQ(P95CheckPrinter(&status, &id), Error_NoError);
    EXPECT_EQ(status.printerStatus, 0u);
    P95PrinterParams2 params2{0, 5, 1, 1};
    EXPECT_EQ(P95SetPrintParameter2(&params2, &id), Error_NoError);
}

TEST_F(P95dStandIn, AbsentPrinterIsNotFoundAtEveryCall)
{
    setenv("P95D_ABSENT", "1", 1);
    unsigned char raster[4 * 2 + 1] = {};
    Print p(raster, 4, 2);
    EXPECT_EQ(P95GetPrinterInfo(&p.id), Error_DeviceNotFound);
    // The failed call must leave the identity at zero, so the calls after it are made with an
    // identity that was not filled.
    EXPECT_EQ(p.id.usbNo, 0);
    EXPECT_EQ(p.id.printerID, 0);
    EXPECT_EQ(P95CheckPrinter(&p.status, &p.id), Error_DeviceNotFound);
    EXPECT_EQ(P95SetPrintParameter2(&p.params2, &p.id), Error_DeviceNotFound);
    EXPECT_EQ(P95SendImagePrint(&p.params, &p.band, &p.effect, 0, 1, &p.id), Error_DeviceNotFound);
    EXPECT_TRUE(spooled().empty());
}

TEST_F(P95dStandIn, OtherValuesOfAbsentLeaveThePrinterThere)
{
    // Zero, the empty string and a word are tried; being set is not enough to make the printer
    // absent.
    for (const char *value : {"0", "", "yes"}) {
        SCOPED_TRACE(value);
        setenv("P95D_ABSENT", value, 1);
        P95IDinfo id{};
        EXPECT_EQ(P95GetPrinterInfo(&id), Error_NoError);
    }
}

TEST_F(P95dStandIn, FailKnobHitsOnlyTheNamedCall)
{
    // A knob is a call name, a colon and a decimal code, and the P95 prefix may be left out. With
    // "CheckPrinter:1013" only got[1] becomes Error_DoorOpen. A code without a name, such as 5, is
    // handed through, while a malformed one such as "12x" causes no failure instead of counting as
    // 12.
    const struct {
        const char *knob;
        int failing; // index of the call that fails, -1 for none
        uint32_t code;
    } cases[] = {
        {"GetPrinterInfo:101", 0, Error_Busy},
        {"P95GetPrinterInfo:100", 0, Error_DeviceNotFound},
        {"CheckPrinter:1013", 1, Error_DoorOpen},
        {"P95CheckPrinter:1002", 1, Error_PaperEnd},
        {"SetPrintParameter2:201", 2, Error_FuncParamError},
        {"SendImagePrint:1109", 3, Error_PrinterError},
        {"SendImagePrint:5", 3, 5},
        {"SendImagePrint:0", -1, Error_NoError},
        {"NoSuchCall:1", -1, Error_NoError},
        {"CheckPrinter", -1, Error_NoError},
        {"CheckPrinter:", -1, Error_NoError},
        {"CheckPrinter:abc", -1, Error_NoError},
        {"CheckPrinter:12x", -1, Error_NoError},
    };
    // The job number is part of the spooled file's name, so counting it up gives each case its own
    // file.
    int job = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.knob);
        setenv("P95D_FAIL", c.knob, 1);
        unsigned char raster[3 * 2 + 1] = {1, 2, 3, 4, 5, 6};
        Print p(raster, 3, 2);
        uint32_t got[4];
        // The identity is filled by a clean call when the first one is to fail.
        got[0] = P95GetPrinterInfo(&p.id);
        if (c.failing == 0) {
            unsetenv("P95D_FAIL");
            ASSERT_EQ(P95GetPrinterInfo(&p.id), Error_NoError);
            // The knob goes back on so that the other three calls are shown to succeed while it is
            // set.
            setenv("P95D_FAIL", c.knob, 1);
        }
        got[1] = P95CheckPrinter(&p.status, &p.id);
        got[2] = P95SetPrintParameter2(&p.params2, &p.id);
        got[3] = P95SendImagePrint(&p.params, &p.band, &p.effect, 0, ++job, &p.id);
        // An index of -1 matches no call, so those cases expect success from all four.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], i == c.failing ? c.code : uint32_t(Error_NoError)) << "call " << i;
    }
}

TEST_F(P95dStandIn, SpoolsTheImageAsAPgmOfTheBandsSize)
{
    const int width = 5, height = 3;
    // As the printing code allocates it: width x height plus one byte.
    std::vector<unsigned char> raster(width * height + 1, 0xAA);
    // The samples run from 0 to 14 x 17 = 238, all different. The spare last byte stays 0xAA and
    // must not reach the file.
    for (int i = 0; i < width * height; ++i)
        raster[i] = static_cast<unsigned char>(i * 17);
    Print p(raster.data(), width, height);
    ASSERT_EQ(P95GetPrinterInfo(&p.id), Error_NoError);
    ASSERT_EQ(P95SendImagePrint(&p.params, &p.band, &p.effect, 0, 7, &p.id), Error_NoError);

    const std::vector<std::string> files = spooled();
    // This must stop the test on failure, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], "p95d-" + std::to_string(getpid()) + "-7.pgm");
    const std::string header = "P5\n5 3\n255\n";
    const std::string pgm = contents(files[0]);
    // 11 header bytes and 15 pixels make 26. Checking the size first also keeps the substr calls
    // within the string.
    ASSERT_EQ(pgm.size(), header.size() + width * height);
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    EXPECT_EQ(pgm.substr(header.size()), std::string(raster.begin(), raster.begin() + width * height));
}

TEST_F(P95dStandIn, ReadsNothingOutsideTheRaster)
{
    // The raster fills one page exactly, between two pages that fault when
    // touched: a read before its first byte or past its last one crashes.
    const long page = sysconf(_SC_PAGESIZE);
    // With pages of 4096 bytes this gives 64 rows of 64. There is no spare byte here, so reading
    // even one byte more than width x height faults.
    const int width = 64, height = static_cast<int>(page / 64);
    void *map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *bytes = static_cast<unsigned char *>(map);
    // The outer pages are closed only after the whole range was mapped, which guarantees that they
    // touch the middle one.
    ASSERT_EQ(mprotect(bytes, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(bytes + 2 * page, page, PROT_NONE), 0);
    unsigned char *raster = bytes + page;
    for (int i = 0; i < width * height; ++i)
        raster[i] = static_cast<unsigned char>(255 - i % 256);

    Print p(raster, width, height);
    ASSERT_EQ(P95GetPrinterInfo(&p.id), Error_NoError);
    EXPECT_EQ(P95SendImagePrint(&p.params, &p.band, &p.effect, 0, 1, &p.id), Error_NoError);
    const std::vector<std::string> files = spooled();
    ASSERT_EQ(files.size(), 1u);
    const std::string pgm = contents(files[0]);
    const std::string header = "P5\n64 " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    EXPECT_EQ(pgm.substr(header.size()), std::string(raster, raster + width * height));
    munmap(map, 3 * page);
}

TEST_F(P95dStandIn, RefusesBandsThatDoNotDescribeTheRaster)
{
    unsigned char raster[4 * 4 + 1] = {};
    const struct {
        const char *name;
        // Each function damages a freshly built, valid print, so a refusal can only come from that
        // one change. The empty and negative sizes are set in the band and the print size alike,
        // so that a mismatch between the two is not the reason.
        void (*spoil)(P95PrinterParams &, P95BandImageParams &);
    } cases[] = {
        {"no pixels", [](P95PrinterParams &, P95BandImageParams &b) { b.baseAddr = nullptr; }},
        {"rows shorter than the width", [](P95PrinterParams &, P95BandImageParams &b) { b.rowBytes = -3; }},
        {"empty width", [](P95PrinterParams &pp, P95BandImageParams &b) { b.bounds.right = 0; pp.printPixel.x = 0; }},
        {"negative height", [](P95PrinterParams &pp, P95BandImageParams &b) { b.bounds.bottom = -4; pp.printPixel.y = -4; }},
        {"print size wider than the band", [](P95PrinterParams &pp, P95BandImageParams &) { pp.printPixel.x = 5; }},
        {"print size taller than the band", [](P95PrinterParams &pp, P95BandImageParams &) { pp.printPixel.y = 5; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Print p(raster, 4, 4);
        ASSERT_EQ(P95GetPrinterInfo(&p.id), Error_NoError);
        c.spoil(p.params, p.band);
        EXPECT_EQ(P95SendImagePrint(&p.params, &p.band, &p.effect, 0, 1, &p.id), Error_FuncParamError);
    }
    // A refusal must come before anything is written, not leave a partial file behind.
    EXPECT_TRUE(spooled().empty());
}

TEST_F(P95dStandIn, LaterCallsNeedTheIdentityTheFirstOneFilled)
{
    // A zeroed identity gets the same answer as an absent printer, whereas a null pointer in the
    // first call counts as a parameter error.
    P95IDinfo zeroed{};
    P95StatusInfo status{};
    P95PrinterParams2 params2{0, 5, 1, 1};
    EXPECT_EQ(P95CheckPrinter(&status, &zeroed), Error_DeviceNotFound);
    EXPECT_EQ(P95SetPrintParameter2(&params2, &zeroed), Error_DeviceNotFound);
    EXPECT_EQ(P95GetPrinterInfo(nullptr), Error_FuncParamError);
}

TEST_F(P95dStandIn, UnwritableSpoolIsAPrinterError)
{
    // This replaces the folder from SetUp with one that does not exist. The library must not
    // create it, and the error shows only when the image is sent, since identifying the printer
    // still succeeds.
    setenv("P95D_SPOOL", (spool_dir() + "/missing").c_str(), 1);
    unsigned char raster[2 * 2 + 1] = {};
    Print p(raster, 2, 2);
    ASSERT_EQ(P95GetPrinterInfo(&p.id), Error_NoError);
    EXPECT_EQ(P95SendImagePrint(&p.params, &p.band, &p.effect, 0, 1, &p.id), Error_PrinterError);
}
