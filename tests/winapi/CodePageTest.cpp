// UTF-16 to the ANSI code page, Windows-1252.
#include <string>

#include "winapi/WinapiTest.h"

namespace winapi::test {
namespace {

// Checks WideCharToMultiByte for one code page: which characters convert, how counts and buffer
// sizes are answered, and which arguments are refused. The first table varies the text, the second
// keeps one text and varies the count and sizes, and the last test passes single bad arguments. A
// failure is a result of 0 with the reason in the last error, so GetLastError is read before
// another API call can change it.
TEST(CodePage, TheAnsiCodePageIs1252) { EXPECT_EQ(GetACP(), 1252u); }

TEST(CodePage, ConvertsWithDefaultCharacterForWhatItLacks) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string expected;
        bool usedDefault;
    };
    const Case cases[] = {
        {"ASCII", u"TARQEN DIO-32", "TARQEN DIO-32", false},
        {"Latin-1 letters", u"\u00C4\u00E9\u00FF", "\xC4\xE9\xFF", false},
        {"the 0x80-0x9F characters", u"\u20AC\u201A\u0178\u2122", "\x80\x82\x9F\x99", false},
        {"an undefined byte's C1 control", u"\u0081", "\x81", false},
        {"a C1 control that 1252 replaces", u"\u0080", "?", true},
        {"Greek and CJK", u"\u03A9\u4E2D", "??", true},
        {"a surrogate pair is one character", u"a\U0001F600b", "a?b", true},
        {"a lone surrogate", u"\xD800x", "?x", true},
    };
    for (const Case& c : cases) {
        char buffer[32] = {};
        // -1 is neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the
        // comparison.
        BOOL usedDefault = -1;
        const int length = WideCharToMultiByte(CP_ACP, 0, c.text.data(), int(c.text.size()), buffer, sizeof buffer,
                                               nullptr, &usedDefault);
        // The count given excludes a terminator, so the string is cut by the returned length. A
        // failed call compares as empty text.
        EXPECT_EQ(std::string(buffer, length > 0 ? length : 0), c.expected) << c.what;
        EXPECT_EQ(usedDefault, c.usedDefault ? TRUE : FALSE) << c.what;
    }
}

TEST(CodePage, SizeQueryTerminatorAndShortBuffers) {
    const char16_t* text = u"Ab\u00E9";
    struct Case {
        const char* what;
        UINT codePage;
        int chars;
        int bufferSize;
        int result;
        DWORD error;  // checked when the result is 0
        std::string written;
    };
    // The text has three characters, or four with its NUL, so a count of -1 needs 4 bytes and
    // fails with 3. The explicit length 4 keeps the NUL in the expected string.
    const Case cases[] = {
        {"size query of a counted text", CP_ACP, 3, 0, 3, 0, ""},
        {"size query of a NUL-terminated text counts the NUL", CP_ACP, -1, 0, 4, 0, ""},
        {"NUL-terminated text converts its NUL", 1252, -1, 8, 4, 0, std::string("Ab\xE9\0", 4)},
        {"exactly large enough", CP_ACP, 3, 3, 3, 0, "Ab\xE9"},
        {"one byte short", CP_ACP, 3, 2, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {"short of the NUL", CP_ACP, -1, 3, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {"another code page", 65001, 3, 8, 0, ERROR_INVALID_PARAMETER, ""},
        {"no characters", CP_ACP, 0, 8, 0, ERROR_INVALID_PARAMETER, ""},
        {"a negative count other than -1", CP_ACP, -2, 8, 0, ERROR_INVALID_PARAMETER, ""},
        {"a negative buffer size", CP_ACP, 3, -1, 0, ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        // The filler makes an unwritten byte visible, such as a NUL that was counted but not
        // stored.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        SetLastError(0);
        // Only size 0 goes with a null buffer, which is the size query. The row with size -1
        // passes a real buffer, so its refusal comes from the size alone.
        const int result = WideCharToMultiByte(c.codePage, 0, text, c.chars, c.bufferSize ? buffer : nullptr,
                                               c.bufferSize, nullptr, nullptr);
        EXPECT_EQ(result, c.result) << c.what;
        if (result == 0) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
        if (result > 0 && c.bufferSize > 0) {
            EXPECT_EQ(std::string(buffer, result), c.written) << c.what;
        }
    }
}

TEST(CodePage, TheCallerMayNameTheDefaultCharacterButNoFlags) {
    char buffer[4] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2Dx", 2, buffer, 4, "*", nullptr), 2);
    EXPECT_EQ(std::string(buffer, 2), "*x");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0x400 /* WC_NO_BEST_FIT_CHARS */, u"x", 1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null buffer is accepted only with size 0; here it claims 4 bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"x", 1, nullptr, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace winapi::test
