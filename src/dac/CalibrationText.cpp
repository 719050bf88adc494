/*
 * Turns calibration text into a table of 16-bit words. ParseDACCalText makes every line end a CR,
 * walks the text by 1-based positions from PosCharFrom, and passes each non-empty line to
 * ParseCalValue, which trims it, picks the base from its prefix and converts the digits under a
 * limit. The first bad line stops the parse.
 */
#include "dac/CalibrationText.h"

#include <cstring>

#include "support/Win32.h"

namespace {

constexpr uint64_t MaxPositive = 0x7FFFFFFF;
constexpr uint64_t MaxNegative = 0x80000000;
constexpr uint64_t MaxHex = 0xFFFFFFFF;

// Without the cast, bytes from 0x80 up would be negative where char is signed, and count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trimmed(std::string_view line) {
    const char* first = line.data();
    const char* last = first + line.size();
    while (first != last && IsBlank(*first)) ++first;
    while (last != first && IsBlank(last[-1])) --last;
    return {first, static_cast<size_t>(last - first)};
}

std::optional<uint32_t> DigitValue(char c, uint32_t base) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    return digit;
}

// The value of one or more digits in `base`, no more than `limit`.
std::optional<uint64_t> Digits(std::string_view digits, uint32_t base, uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const auto digit = DigitValue(c, base);
        if (!digit) return std::nullopt;
        // Cannot overflow: the value was at most `limit` after the previous digit, and the limits
        // used here fit in 32 bits.
        value = value * base + *digit;
        if (value > limit) return std::nullopt;
    }
    return value;
}

size_t HexPrefixLength(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) return 2;
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
    return 0;
}

}  // namespace

size_t PosCharFrom(char c, const std::string& text, size_t start) {
    // A start just past the end gives 0, which is how the walk over the lines ends.
    if (start == 0 || start > text.size()) return 0;
    const size_t found = text.find(c, start - 1);
    return found == std::string::npos ? 0 : found + 1;
}

std::string ReplaceChar(std::string text, char from, char to) {
    char* const end = text.data() + text.size();
    for (char* p = text.data(); (p = static_cast<char*>(std::memchr(p, from, static_cast<size_t>(end - p))));)
        *p++ = to;
    return text;
}

std::optional<uint16_t> ParseCalValue(std::string_view line) {
    const std::string_view text = Trimmed(line);
    // A prefix with no digits after it is no number, since Digits refuses empty text. A sign
    // before a prefix fails too: "-0x10" is read as decimal and stops at the x.
    if (const size_t prefix = HexPrefixLength(text)) {
        const auto value = Digits(text.substr(prefix), 16, MaxHex);
        if (!value) return std::nullopt;
        return static_cast<uint16_t>(*value);
    }
    const bool negative = text.starts_with('-');
    const bool signedText = negative || text.starts_with('+');
    const auto magnitude = Digits(text.substr(signedText ? 1 : 0), 10, negative ? MaxNegative : MaxPositive);
    if (!magnitude) return std::nullopt;
    // Unsigned wrap-around yields the two's complement: "-1" gives 65535. Larger values keep their
    // low 16 bits: "70000" gives 4464.
    return static_cast<uint16_t>(negative ? 0 - *magnitude : *magnitude);
}

uint32_t ParseDACCalText(std::string text, DACCalTable& table) {
    // A CR LF pair becomes two CRs, and the empty line between them is skipped.
    text = ReplaceChar(std::move(text), '\n', LineEnd);
    // After a failure the table holds the values read so far, then zeros.
    table.assign(DACCalTableEntries, 0);
    size_t p = 1;
    for (uint32_t j = 0; j < DACCalTableEntries;) {
        // In "12", CR, CR, "7", CR, p = 1 finds q = 3 and reads "12"; p = 4 finds q = 4, an empty
        // line; p = 5 finds q = 6 and reads "7".
        const size_t q = PosCharFrom(LineEnd, text, p);
        if (q == 0) return ERROR_HANDLE_EOF;
        // A line of blanks alone is not empty here; it trims to nothing and gives
        // ERROR_INVALID_DATA.
        if (q == p) {  // empty line
            ++p;
            continue;
        }
        const auto value = ParseCalValue(std::string_view(text).substr(p - 1, q - p));
        if (!value) return ERROR_INVALID_DATA;
        table[j++] = *value;
        p = q + 1;
    }
    return ERROR_SUCCESS;
}
