// Allocation failure on demand: while a TFailingAllocations lives, every
// operator new of the process (the loaded library's too) throws.
#pragma once

namespace exports_test {

class TFailingAllocations {
public:
    TFailingAllocations();
    ~TFailingAllocations();
    TFailingAllocations(const TFailingAllocations&) = delete;
    TFailingAllocations& operator=(const TFailingAllocations&) = delete;
};

}  // namespace exports_test
