// The one test hook of the platform layer.
#pragma once

// While hidden, GetProcAddress on "WinUSB.dll" does not find `name`, as with
// a WinUSB.dll that lacks the function.
void WinapiHideProcAddress(const char* name, bool hidden);
