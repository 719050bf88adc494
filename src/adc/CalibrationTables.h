// The look-up tables through which the firmware corrects every raw sample:
// entry i is the count the device delivers for raw count i.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t CalTableWords = 65536;
constexpr uint32_t CalTableBytes = CalTableWords * 2;  // as sent and stored: little-endian words

using CalTable = std::vector<uint16_t>;

// The count of the reference on the unipolar scale when the device stores none.
constexpr double DefaultCalReference = 65102.80704;  // 0.99339 * 65536

// Nominal raw readings of the internal ground and reference.
constexpr double NominalGroundCounts = 66.0;
constexpr double NominalReferenceCounts = 65087.0;

// Entry i = i: samples pass unchanged.
CalTable IdentityCalTable();
// The straight line through the nominal readings, ground to 0 and the reference to `Reference`.
CalTable NominalCalTable(double Reference);
// The straight line through measured raw readings of ground (`Low`) and reference (`High`):
// unipolar, ground to 0 and the reference to `Reference`; bipolar, ground to 32768 and
// the reference to (Reference + 65536) / 2.
CalTable MeasuredCalTable(double Low, double High, double Reference, bool bBipolar);

// A computed count as a table entry: rounded to nearest (halves to even), limited to 0..65535.
uint16_t LimitCalCount(double Counts);

// The table as little-endian bytes, and back from CalTableBytes such bytes.
std::vector<uint8_t> CalTableToBytes(const CalTable& table);
CalTable CalTableFromBytes(const uint8_t* bytes);
