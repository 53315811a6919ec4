// The wire contract with the cabinet PLC: its serial line, its slave id and
// its register map. The PLC link and the PLC simulator both build on this
// header, so the two cannot drift apart.
#pragma once

#include <cstdint>

// Modbus RTU over the first serial port: 19200 baud, 8 data bits, even
// parity, 1 stop bit (8E1), slave id 1.
constexpr int kPlcBaud = 19200;
constexpr char kPlcParity = 'E';
constexpr int kPlcDataBits = 8;
constexpr int kPlcStopBits = 1;
constexpr int kPlcSlaveId = 1;

// Input registers, PLC to program, read together with one Read Input
// Registers request (function 4) from address 0.
constexpr int kPlcInputFilterOn = 0;  // non-zero: filter icon lit steadily
constexpr int kPlcInputFilterOff = 1; // non-zero (and FilterOn zero): icon hidden
constexpr int kPlcInputSpare = 2;     // read with the others, not used
constexpr int kPlcInputCount = 3;

// Holding registers, program to PLC, written together with one Write
// Multiple Registers request (function 16) from address 0: 1 on, 0 off.
constexpr int kPlcHoldingBgLed = 0;
constexpr int kPlcHoldingRoomLight = 1;
constexpr int kPlcHoldingWhitePlate = 2;
constexpr int kPlcHoldingCount = 3;

// A light request as the PLC receives it. The PLC program switches on
// nothing but exactly 1, so any other request value goes out as 0.
constexpr uint16_t plc_light_register(int request)
{
    return request == 1 ? 1 : 0;
}
