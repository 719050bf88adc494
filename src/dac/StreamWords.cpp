/*
 * Turns raw 16-bit values in a byte buffer into marked stream words, in place. Point-mark tables
 * are built at compile time; Apply picks the table for its point size, shifts into it by the
 * position of its first word within a point, and hands both to the widest marking loop the
 * processor supports. The end-of-frame mark goes on last, because the loop's masking would wipe
 * it. Apply keeps no state between calls, so a frame may be marked in pieces as long as each call
 * passes the right `first`.
 */
#include "dac/StreamWords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "dac/StreamOutput.h"

static_assert(std::endian::native == std::endian::little, "stream words are marked as host words");

namespace {

// The words are marked in runs of whole points, a vector of words at a time,
// each run's point marks read from a table: no division per word.
constexpr size_t VectorWords = 32;  // the widest vector used, 64 bytes
constexpr size_t MaxRunWords = 1024;

// The run is a multiple of the point size, so each run starts at the same word of a point and can
// reuse the same marks, and a multiple of VectorWords, so only the last run leaves a scalar tail.
// For 3 words a point the period grows 32, 64, 96 and the run is 1024 / 96 * 96 = 960. A size of 0
// must not get here.
constexpr size_t RunWords(size_t wordsPerPoint) {
    size_t period = VectorWords;
    while (period % wordsPerPoint) period += VectorWords;
    return MaxRunWords / period * period;
}

// For each point size: DACWordLastChannel on the last word of every point,
// over a run and one point more, so a run may start at any word of a point.
using PointMarks = std::array<uint16_t, MaxRunWords + DACMaxChannels>;

constexpr std::array<PointMarks, DACMaxChannels + 1> MakePointMarks() {
    std::array<PointMarks, DACMaxChannels + 1> tables{};
    // Table 0 stays all zero, so the point size indexes directly. With 3 words a point the marks
    // fall on words 2, 5, 8 and so on.
    for (size_t wordsPerPoint = 1; wordsPerPoint <= DACMaxChannels; ++wordsPerPoint)
        for (size_t word = wordsPerPoint - 1; word < tables[wordsPerPoint].size(); word += wordsPerPoint)
            tables[wordsPerPoint][word] = DACWordLastChannel;
    return tables;
}

constexpr auto PointMarkTables = MakePointMarks();

template <size_t Bytes>
struct TWordVector {
    typedef uint16_t Type __attribute__((vector_size(Bytes)));
};

// Forced inline so that the body is compiled for the instruction set of the wrapper that calls it.
template <size_t Bytes>
[[gnu::always_inline]] inline void MarkRuns(uint8_t* bytes, size_t count, const uint16_t* marks, size_t runWords) {
    using Words = typename TWordVector<Bytes>::Type;
    constexpr size_t Lanes = Bytes / sizeof(uint16_t);
    Words valueMask;
    for (size_t lane = 0; lane < Lanes; ++lane) valueMask[lane] = DACWordValueMask;
    for (size_t done = 0; done < count; done += runWords) {
        const size_t run = std::min(runWords, count - done);
        uint8_t* at = bytes + 2 * done;
        size_t i = 0;
        for (; i + Lanes <= run; i += Lanes) {
            // Copied through memcpy because `bytes` need not be aligned for a vector.
            Words words, mark;
            std::memcpy(&words, at + 2 * i, Bytes);
            std::memcpy(&mark, marks + i, Bytes);
            words = (words & valueMask) | mark;
            std::memcpy(at + 2 * i, &words, Bytes);
        }
        for (; i < run; ++i) {
            uint16_t word;
            std::memcpy(&word, at + 2 * i, sizeof(word));
            word = static_cast<uint16_t>((word & DACWordValueMask) | marks[i]);
            std::memcpy(at + 2 * i, &word, sizeof(word));
        }
    }
}

void MarkRunsPortably(uint8_t* bytes, size_t count, const uint16_t* marks, size_t runWords) {
    MarkRuns<16>(bytes, count, marks, runWords);
}

using MarkRunsFunction = void (*)(uint8_t*, size_t, const uint16_t*, size_t);

#if defined(__x86_64__)
[[gnu::target("avx2")]] void MarkRunsWithAvx2(uint8_t* bytes, size_t count, const uint16_t* marks, size_t runWords) {
    MarkRuns<32>(bytes, count, marks, runWords);
}

[[gnu::target("avx512bw")]] void MarkRunsWithAvx512(uint8_t* bytes, size_t count, const uint16_t* marks,
                                                    size_t runWords) {
    MarkRuns<64>(bytes, count, marks, runWords);
}

MarkRunsFunction MarkRunsHere() {
    static const MarkRunsFunction chosen = [] {
        // Must precede the processor queries where they could run before the library's own
        // constructors.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw")) return MarkRunsWithAvx512;
        return __builtin_cpu_supports("avx2") ? MarkRunsWithAvx2 : MarkRunsPortably;
    }();
    return chosen;
}
#else
MarkRunsFunction MarkRunsHere() { return MarkRunsPortably; }
#endif

// DACWordEndOfFrame in a word's high byte (it comes second).
constexpr uint8_t EndOfFrameByte = DACWordEndOfFrame >> 8;

}  // namespace

TFrameMarks::TFrameMarks(size_t wordsPerPoint, size_t frameWords)
    : wordsPerPoint_(wordsPerPoint), frameWords_(frameWords) {}

void TFrameMarks::Apply(uint8_t* bytes, size_t count, size_t first) const {
    // With 3 words a point and first = 4, the offset is 1: the second word marked here is frame
    // word 5, the end of its point.
    const uint16_t* marks = PointMarkTables[wordsPerPoint_].data() + first % wordsPerPoint_;
    MarkRunsHere()(bytes, count, marks, RunWords(wordsPerPoint_));
    // Without the count test, an empty call at the frame's end would write in front of `bytes`.
    if (count != 0 && first + count == frameWords_) bytes[2 * count - 1] |= EndOfFrameByte;
}
