// The handle table and CloseHandle.
#include "Handles.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "LastError.h"
#include <winapi/TestHooks.h>

namespace winapi {
namespace {

class HandleTable {
public:
    // Never destroyed, like the kernel's: threads may still use handles while the process exits.
    static HandleTable& Instance() {
        static HandleTable* table = new HandleTable;
        return *table;
    }

    HANDLE Insert(std::shared_ptr<Object> object) {
        std::lock_guard lock(mutex_);
        const uintptr_t value = nextValue_;
        nextValue_ += 4;
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<Object> Find(HANDLE handle) const {
        std::lock_guard lock(mutex_);
        auto entry = objects_.find(reinterpret_cast<uintptr_t>(handle));
        return entry == objects_.end() ? nullptr : entry->second;
    }

    bool Remove(HANDLE handle, std::initializer_list<Kind> kinds) {
        std::shared_ptr<Object> removed;  // released after the lock: its destructor may do I/O
        std::lock_guard lock(mutex_);
        auto entry = objects_.find(reinterpret_cast<uintptr_t>(handle));
        if (entry == objects_.end() || std::find(kinds.begin(), kinds.end(), entry->second->GetKind()) == kinds.end())
            return false;
        removed = std::move(entry->second);
        objects_.erase(entry);
        return true;
    }

    size_t Size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    HandleTable() = default;

    mutable std::mutex mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects_;
    uintptr_t nextValue_ = 4;
};

}  // namespace

HANDLE InsertObject(std::shared_ptr<Object> object) { return HandleTable::Instance().Insert(std::move(object)); }

std::shared_ptr<Object> FindObject(HANDLE handle) { return HandleTable::Instance().Find(handle); }

bool RemoveObject(HANDLE handle, std::initializer_list<Kind> kinds) {
    return HandleTable::Instance().Remove(handle, kinds);
}

}  // namespace winapi

using namespace winapi;

size_t WinapiObjectCount() { return HandleTable::Instance().Size(); }

// Modules, device-info sets and WinUSB interfaces have their own release calls.
BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (!RemoveObject(hObject, {Kind::File, Kind::DeviceConnection, Kind::Event, Kind::Mutex, Kind::Semaphore,
                                Kind::Thread}))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
