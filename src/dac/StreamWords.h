// The marks DACOutputFrame gives a frame's stream words: each value masked to
// its 12 bits, the last word of every point and of the frame marked.
#pragma once

#include <cstddef>
#include <cstdint>

class TFrameMarks {
public:
    TFrameMarks(size_t wordsPerPoint, size_t frameWords);

    // Marks `count` words at `bytes` in place, the first of them word `first` of the frame.
    void Apply(uint8_t* bytes, size_t count, size_t first) const;

private:
    size_t wordsPerPoint_;
    size_t frameWords_;
};
