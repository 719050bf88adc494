// The replaceable allocation functions of the test program, over malloc and
// free, so a test can make them fail.
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Makes allocation through operator new fail while one flag is set. The throwing forms go through
// Allocate and the nothrow forms through TryAllocate, which turns its exception into a null
// result. The guard's constructor and destructor switch the flag, and memory can still be freed
// while it is set.
std::atomic<bool> Failing{false};

void* Allocate(std::size_t size) {
    if (Failing) throw std::bad_alloc();
    // malloc may return null for size 0, while operator new must give a usable pointer value.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void* TryAllocate(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace exports_test {

TFailingAllocations::TFailingAllocations() { Failing = true; }
// Sets false whatever the flag was before, so guards must not overlap.
TFailingAllocations::~TFailingAllocations() { Failing = false; }

}  // namespace exports_test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
