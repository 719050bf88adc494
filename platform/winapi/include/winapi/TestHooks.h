// The test hooks of the platform layer.
#pragma once

#include <cstddef>

// While hidden, GetProcAddress on "WinUSB.dll" does not find `name`, as with
// a WinUSB.dll that lacks the function.
void WinapiHideProcAddress(const char* name, bool hidden);

// The number of kernel objects that handles name now (files, devices, WinUSB
// interfaces, events, mutexes, semaphores, threads, modules, device sets).
size_t WinapiObjectCount();
