// A page the process may neither read nor write: a real bad caller pointer.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

class InaccessiblePage {
public:
    InaccessiblePage() : address_(mmap(nullptr, Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~InaccessiblePage() {
        if (address_ != MAP_FAILED) munmap(address_, Size);
    }
    InaccessiblePage(const InaccessiblePage&) = delete;
    InaccessiblePage& operator=(const InaccessiblePage&) = delete;

    bool Mapped() const { return address_ != MAP_FAILED; }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(address_); }

private:
    static constexpr size_t Size = 4096;
    void* address_;
};
