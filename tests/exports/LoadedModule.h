// Loading a shared object as an application does, and checking that an
// unload really takes it out of the process.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <winapi/Windows.h>

#include "common/HangLimit.h"

namespace exports_test {

inline bool IsLoaded(const char* path) {
    void* module = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}

class TLoadedModule {
public:
    explicit TLoadedModule(const char* path) : module_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~TLoadedModule() { Unload(); }
    TLoadedModule(const TLoadedModule&) = delete;
    TLoadedModule& operator=(const TLoadedModule&) = delete;

    bool IsOpen() const { return module_ != nullptr; }
    const char* Error() const { return dlerror(); }
    void* Address(const char* name) const { return dlsym(module_, name); }

    template <class Function>
    Function* Get(const char* name) const {
        void* address = Address(name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function*>(address);
    }

    void Unload() {
        if (module_) dlclose(module_);
        module_ = nullptr;
    }

private:
    void* module_;
};

// Runs `work` on its own thread; false when it has not finished in time
// (the thread is then left blocked, and the test fails instead of hanging).
inline bool FinishesInTime(std::function<void()> work) {
    auto done = std::make_shared<std::pair<std::function<void()>, HANDLE>>(std::move(work),
                                                                          CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread([done] {
        done->first();
        SetEvent(done->second);
    }).detach();
    if (WaitForSingleObject(done->second, HangLimitMs) != WAIT_OBJECT_0) return false;
    CloseHandle(done->second);
    return true;
}

}  // namespace exports_test
