// Files for the calibration tests: a temporary directory that goes with the
// test, whole-file reads and writes, and tables that tell each other apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "adc/CalibrationTables.h"
#include "common/TemporaryDirectory.h"

inline void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Entry i = i * 7 + seed (mod 65536): every table of another seed differs in every entry.
inline CalTable DistinctTable(uint16_t seed) {
    CalTable table(CalTableWords);
    for (uint32_t i = 0; i < CalTableWords; ++i) table[i] = static_cast<uint16_t>(i * 7 + seed);
    return table;
}

// The tables as a calibration file holds them.
inline std::vector<uint8_t> TableFileBytes(std::initializer_list<CalTable> tables) {
    std::vector<uint8_t> bytes;
    for (const CalTable& table : tables) {
        const std::vector<uint8_t> part = CalTableToBytes(table);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}
