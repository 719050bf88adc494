// The channel calibration text: one value per line, the first DACCalTableEntries
// values forming a channel's DACCalTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t DACCalTableEntries = 65536;
constexpr uint32_t DACCalTableBytes = 2 * DACCalTableEntries;  // little-endian words in flash
using DACCalTable = std::vector<uint16_t>;

constexpr char LineEnd = '\r';  // every LF is taken as a CR

// The 1-based position of the first `c` in `text` at or after 1-based `start`; 0 when none.
size_t PosCharFrom(char c, const std::string& text, size_t start);
// `text` with every `from` replaced by `to`.
std::string ReplaceChar(std::string text, char from, char to);

// The low 16 bits of the integer a line holds, once bytes 0x00-0x20 are trimmed
// from both ends: a signed decimal within 32 bits, or hexadecimal after $, x, X,
// 0x or 0X. Anything else is no number.
std::optional<uint16_t> ParseCalValue(std::string_view line);

// Fills `table` from `text`, which ends with a LineEnd. Result 0; 38 when the
// text holds fewer than DACCalTableEntries values; 13 when a line among them is
// no number. Empty lines are skipped; what follows the last entry is not examined.
uint32_t ParseDACCalText(std::string text, DACCalTable& table);
