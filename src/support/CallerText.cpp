#include "support/CallerText.h"

#include <cstdint>
#include <cstring>

#include "support/CallerMemory.h"

namespace {

// Memory is readable or not a whole page at a time, so the text is copied up
// to each page end until its NUL.
constexpr uintptr_t CallerPageSize = 4096;

}  // namespace

std::string ReadCallerText(const char* pText) {
    std::string text;
    if (!pText) return text;
    char chunk[CallerPageSize];
    for (const char* p = pText;;) {
        const size_t size = CallerPageSize - reinterpret_cast<uintptr_t>(p) % CallerPageSize;
        ReadCallerMemory(chunk, p, size);
        const auto* end = static_cast<const char*>(std::memchr(chunk, 0, size));
        text.append(chunk, end ? static_cast<size_t>(end - chunk) : size);
        if (end) return text;
        p += size;
    }
}
