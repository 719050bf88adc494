// The ANSI code page, Windows-1252, and conversion from UTF-16 into it.
// Characters the code page lacks become its default character '?' (or the
// caller's), one per character, a surrogate pair counting as one.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "LastError.h"

namespace {

constexpr UINT AnsiCodePage = 1252;
constexpr char DefaultCharacter = '?';

// The characters of bytes 0x80-0x9F. The five bytes the code page leaves
// undefined stand for the C1 controls of the same value, as on Windows.
constexpr std::array<char16_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::optional<char> ToWindows1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    const auto* found = std::find(HighControlRange.begin(), HighControlRange.end(), c);
    if (found == HighControlRange.end()) return std::nullopt;
    return static_cast<char>(0x80 + (found - HighControlRange.begin()));
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

UINT WINAPI GetACP(void) { return AnsiCodePage; }

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    using winapi::Fail;
    if (CodePage != CP_ACP && CodePage != AnsiCodePage) return Fail(ERROR_INVALID_PARAMETER, 0);
    if (dwFlags != 0) return Fail(ERROR_INVALID_FLAGS, 0);
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return Fail(ERROR_INVALID_PARAMETER, 0);

    // -1: the text is NUL-terminated and its NUL is converted too.
    const std::u16string_view text =
        cchWideChar == -1 ? std::u16string_view(lpWideCharStr, std::char_traits<char16_t>::length(lpWideCharStr) + 1)
                          : std::u16string_view(lpWideCharStr, static_cast<size_t>(cchWideChar));
    const char defaultCharacter = lpDefaultChar ? *lpDefaultChar : DefaultCharacter;
    std::string converted;
    bool usedDefault = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::optional<char> mapped = ToWindows1252(text[i]);
        usedDefault = usedDefault || !mapped;
        converted += mapped.value_or(defaultCharacter);
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    }

    if (cbMultiByte != 0) {
        if (converted.size() > static_cast<size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
        std::copy(converted.begin(), converted.end(), lpMultiByteStr);
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return static_cast<int>(converted.size());
}
