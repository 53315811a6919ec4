// Stand-in for the thermal printer's library, built as libp95d.so.1 so the
// program links and runs without the printer. On the cabinet the maker's
// library takes its place.
//
// It "prints" by writing every image it is sent as a binary PGM into
// P95D_SPOOL (default: the temporary folder). P95D_ABSENT=1 makes every call
// report that no printer is attached; P95D_FAIL=CALL:CODE makes the call
// named CALL (GetPrinterInfo, CheckPrinter, SetPrintParameter2 or
// SendImagePrint, with or without the P95 prefix) return CODE. The knobs are
// read at every call, so a test can change them between calls.
#include "printing/p95d.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// What this stand-in writes into an identity record, and expects back.
constexpr int16_t kUsbNo = 1;
constexpr int16_t kPrinterId = 0x95;
constexpr char kSerialNo[6] = {'S', 'T', 'A', 'N', 'D', '1'};

bool printer_absent()
{
    const char *absent = std::getenv("P95D_ABSENT");
    return absent != nullptr && std::strcmp(absent, "1") == 0;
}

// The code P95D_FAIL asks for at this call, or Error_NoError.
uint32_t injected_failure(const char *call)
{
    const char *knob = std::getenv("P95D_FAIL");
    if (knob == nullptr || *knob == '\0')
        return Error_NoError;
    const char *colon = std::strchr(knob, ':');
    if (colon == nullptr || colon[1] == '\0') {
        std::fprintf(stderr, "p95d stand-in: P95D_FAIL=%s is not CALL:CODE, ignored\n", knob);
        return Error_NoError;
    }
    std::string name(knob, colon - knob);
    if (name.compare(0, 3, "P95") == 0)
        name.erase(0, 3);
    if (name != call)
        return Error_NoError;
    char *end = nullptr;
    errno = 0;
    unsigned long code = std::strtoul(colon + 1, &end, 10);
    if (errno != 0 || *end != '\0' || code > UINT32_MAX) {
        std::fprintf(stderr, "p95d stand-in: P95D_FAIL code \"%s\" is not a number, ignored\n", colon + 1);
        return Error_NoError;
    }
    return static_cast<uint32_t>(code);
}

// The knobs, in the order a real library would meet them: no printer, then
// the call's own failure.
uint32_t knob_result(const char *call)
{
    if (printer_absent())
        return Error_DeviceNotFound;
    return injected_failure(call);
}

bool is_our_printer(const P95IDinfo *id)
{
    return id->usbNo == kUsbNo && id->printerID == kPrinterId &&
           std::memcmp(id->serialNo, kSerialNo, sizeof kSerialNo) == 0;
}

std::string spool_folder()
{
    if (const char *spool = std::getenv("P95D_SPOOL"); spool != nullptr && *spool != '\0')
        return spool;
    if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        return tmp;
    return "/tmp";
}

// Writes the band as a PGM, under a temporary name first so that a reader
// watching the spool never sees half an image.
bool spool_image(const unsigned char *base, size_t stride, int width, int height, int job)
{
    const std::string folder = spool_folder();
    const std::string name = folder + "/p95d-" + std::to_string(getpid()) + "-" + std::to_string(job) + ".pgm";
    const std::string part = name + ".part";
    FILE *f = std::fopen(part.c_str(), "wbe");
    if (f == nullptr) {
        std::fprintf(stderr, "p95d stand-in: cannot write %s: %s\n", part.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fprintf(f, "P5\n%d %d\n255\n", width, height) > 0;
    for (int row = 0; ok && row < height; ++row)
        ok = std::fwrite(base + row * stride, 1, width, f) == static_cast<size_t>(width);
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(part.c_str(), name.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "p95d stand-in: writing %s failed: %s\n", name.c_str(), std::strerror(errno));
        std::remove(part.c_str());
    }
    return ok;
}

} // namespace

extern "C" {

uint32_t P95GetPrinterInfo(PP95IDinfo idInfo)
{
    if (idInfo == nullptr)
        return Error_FuncParamError;
    if (uint32_t code = knob_result("GetPrinterInfo"); code != Error_NoError)
        return code;
    idInfo->usbNo = kUsbNo;
    idInfo->printerID = kPrinterId;
    std::memcpy(idInfo->serialNo, kSerialNo, sizeof kSerialNo);
    return Error_NoError;
}

uint32_t P95CheckPrinter(PP95StatusInfo status, PP95IDinfo idInfo)
{
    if (status == nullptr || idInfo == nullptr)
        return Error_FuncParamError;
    if (uint32_t code = knob_result("CheckPrinter"); code != Error_NoError)
        return code;
    if (!is_our_printer(idInfo))
        return Error_DeviceNotFound;
    std::memset(status, 0, sizeof *status);
    return Error_NoError;
}

uint32_t P95SetPrintParameter2(PP95PrinterParams2 params, PP95IDinfo idInfo)
{
    if (params == nullptr || idInfo == nullptr)
        return Error_FuncParamError;
    if (uint32_t code = knob_result("SetPrintParameter2"); code != Error_NoError)
        return code;
    if (!is_our_printer(idInfo))
        return Error_DeviceNotFound;
    return Error_NoError;
}

uint32_t P95SendImagePrint(PP95PrinterParams params, PP95BandImageParams band, PP95ImageEffectParams effect,
                           int32_t iMemoryClearDefault, int32_t idJob, PP95IDinfo idInfo)
{
    if (params == nullptr || band == nullptr || effect == nullptr || idInfo == nullptr)
        return Error_FuncParamError;
    if (uint32_t code = knob_result("SendImagePrint"); code != Error_NoError)
        return code;
    if (!is_our_printer(idInfo))
        return Error_DeviceNotFound;

    // Only the rectangle the band record describes is read, row after row
    // from baseAddr on; a record that does not describe a whole raster, or
    // disagrees with the print size, is refused before any pixel is touched.
    const RECT &b = band->bounds;
    const int64_t width = int64_t(b.right) - b.left;
    const int64_t height = int64_t(b.bottom) - b.top;
    const int64_t stride = band->rowBytes < 0 ? -int64_t(band->rowBytes) : int64_t(band->rowBytes);
    if (band->baseAddr == nullptr || b.left < 0 || b.top < 0 || width <= 0 || height <= 0 || stride < width)
        return Error_FuncParamError;
    if (params->printPixel.x != width || params->printPixel.y != height)
        return Error_FuncParamError;

    if (!spool_image(band->baseAddr, static_cast<size_t>(stride), static_cast<int>(width),
                     static_cast<int>(height), idJob))
        return Error_PrinterError;
    return Error_NoError;
}

} // extern "C"
