// A wait for the counts of a semaphore released at a steady pace. While the
// counts come close together, the next one is first polled for a short while,
// so that its release finds no sleeping thread to wake; counts that come far
// apart are waited for at once and cost no processor time while they do.
#pragma once

#include <chrono>

#include "support/Win32.h"

class TPacedWait {
public:
    // Takes one count of `Semaphore`, waiting as long as it takes.
    void Take(HANDLE Semaphore);

private:
    std::chrono::steady_clock::duration LastWait_ = std::chrono::steady_clock::duration::max();
};
