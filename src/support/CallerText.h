// A caller's zero-terminated 8-bit text, copied without crashing on a bad
// address: a fault raises CallerFault.
#pragma once

#include <string>

// The text up to its NUL; nil reads as empty text.
std::string ReadCallerText(const char* pText);
