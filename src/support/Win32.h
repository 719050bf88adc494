// The one place that differs by operating system: the Win32 API the library
// is written against comes from the real Windows headers or from our own
// Linux platform layer.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <setupapi.h>
#include <winusb.h>
#define TARQEN_WIDE(text) L##text
#else
#include <winapi/Windows.h>
#define TARQEN_WIDE(text) u##text
#endif
