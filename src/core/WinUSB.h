// Run-time binding of the WinUSB functions: "WinUSB.dll" is loaded once, from
// the system directory only, and counts as available only when all eight
// functions were found.
#pragma once

#include "support/Win32.h"

struct TWinUSBFunctions {
    decltype(&WinUsb_Initialize) Initialize = nullptr;
    decltype(&WinUsb_Free) Free = nullptr;
    decltype(&WinUsb_ControlTransfer) ControlTransfer = nullptr;
    decltype(&WinUsb_GetDescriptor) GetDescriptor = nullptr;
    decltype(&WinUsb_QueryInterfaceSettings) QueryInterfaceSettings = nullptr;
    decltype(&WinUsb_QueryPipe) QueryPipe = nullptr;
    decltype(&WinUsb_WritePipe) WritePipe = nullptr;
    decltype(&WinUsb_ReadPipe) ReadPipe = nullptr;
};

// Written only by BindWinUSB, before any operation runs.
extern bool WinUSBAvailable;
extern TWinUSBFunctions WinUSB;

void BindWinUSB();
