// The thermal video printer's library (libp95d.so.1): its records, result
// codes and the four calls the program makes.
//
// The library is the printer maker's; the cabinet's copy is the maker's
// binary, the build's is the stand-in of sim/. Both sides take these records
// byte for byte: integers little-endian, the maker's "long" 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Result of every call.
enum P95ErrorCode : uint32_t {
    Error_NoError = 0,
    Error_Something = 1,
    Error_DeviceNotFound = 100,
    Error_Busy = 101,
    Error_Printing_Busy = 102,
    Error_PortBusy = 104,
    Error_FuncParamError = 201,
    Error_MemAllocError = 202,
    Error_PaperEnd = 1002,
    Error_HeatError = 1011,
    Error_DoorOpen = 1013,
    Error_NotSupported = 1018,
    Error_MechaError = 1103,
    Error_PrinterError = 1109,
    Error_HeadUpError = 1111,
};

struct POINTS {
    int16_t x;
    int16_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Which printer on the bus; filled by P95GetPrinterInfo, handed back to the
// later calls unchanged.
typedef struct tagP95IDinfo {
    int16_t usbNo;
    int16_t printerID;
    char serialNo[6];
} P95IDinfo, *PP95IDinfo;

typedef struct tagP95StatusInfo {
    uint32_t printerStatus;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t reserved3;
} P95StatusInfo, *PP95StatusInfo;

typedef struct tagP95PrinterParams2 {
    uint32_t flags1;
    int16_t margin;
    int16_t paperSaving;
    int16_t buzzerSound;
} P95PrinterParams2, *PP95PrinterParams2;

typedef struct tagP95ImageEffectParams {
    uint32_t ver;
    uint32_t flags1;
    int16_t gamma;
    int16_t brightness;
    int16_t contrast;
} P95ImageEffectParams, *PP95ImageEffectParams;

typedef struct tagP95PrinterParams {
    uint32_t ver;
    uint32_t flags1;
    POINTS printPixel;
    uint16_t printCount;
    int16_t paperType;
    int16_t comment;
    char usersComment[34];
} P95PrinterParams, *PP95PrinterParams;

// One band of 8-bit grey pixels, 0 black to 255 white. baseAddr is the
// first row in memory; a negative rowBytes is the maker's way of saying the
// rows follow one another from there, |rowBytes| apart.
typedef struct tagP95BandImageParams {
    unsigned char *baseAddr;
    int32_t rowBytes;
    RECT bounds;
} P95BandImageParams, *PP95BandImageParams;

uint32_t P95GetPrinterInfo(PP95IDinfo idInfo);
uint32_t P95CheckPrinter(PP95StatusInfo status, PP95IDinfo idInfo);
uint32_t P95SetPrintParameter2(PP95PrinterParams2 params, PP95IDinfo idInfo);
uint32_t P95SendImagePrint(PP95PrinterParams params, PP95BandImageParams band,
                           PP95ImageEffectParams effect, int32_t iMemoryClearDefault,
                           int32_t idJob, PP95IDinfo idInfo);

} // extern "C"

static_assert(sizeof(P95IDinfo) == 10, "the library's identity record is 10 bytes");
static_assert(sizeof(P95StatusInfo) == 16, "the library's status record is 16 bytes");
static_assert(sizeof(P95PrinterParams2) == 12, "the library's parameter record is 12 bytes");
static_assert(sizeof(P95ImageEffectParams) == 16, "the library's effect record is 16 bytes");
static_assert(sizeof(P95PrinterParams) == 52 && offsetof(P95PrinterParams, usersComment) == 18,
              "the library's print record is 52 bytes");
// 24 bytes where a pointer is 4 (the cabinet); the fields after the pointer
// keep their order and widths on a 64-bit build.
static_assert(offsetof(P95BandImageParams, rowBytes) == sizeof(void *) &&
                  offsetof(P95BandImageParams, bounds) == sizeof(void *) + 4,
              "the band record's fields follow the pointer");
