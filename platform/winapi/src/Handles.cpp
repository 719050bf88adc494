// The handle table and CloseHandle.
#include "Handles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "LastError.h"
#include <winapi/TestHooks.h>

namespace winapi {
namespace {

// Spread over shards by handle value, each with its own lock, so that threads
// using different objects rarely meet on one lock.
class HandleTable {
public:
    // Never destroyed, like the kernel's: threads may still use handles while the process exits.
    static HandleTable& Instance() {
        static HandleTable* table = new HandleTable;
        return *table;
    }

    HANDLE Insert(std::shared_ptr<Object> object) {
        const uintptr_t value = nextValue_.fetch_add(4);
        Shard& shard = shards_[ShardOf(value)];
        std::lock_guard lock(shard.mutex);
        shard.objects.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<Object> Find(HANDLE handle) const {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        const Shard& shard = shards_[ShardOf(value)];
        std::lock_guard lock(shard.mutex);
        auto entry = shard.objects.find(value);
        return entry == shard.objects.end() ? nullptr : entry->second;
    }

    bool Remove(HANDLE handle, std::initializer_list<Kind> kinds) {
        std::shared_ptr<Object> removed;  // released after the lock: its destructor may do I/O
        const auto value = reinterpret_cast<uintptr_t>(handle);
        Shard& shard = shards_[ShardOf(value)];
        std::lock_guard lock(shard.mutex);
        auto entry = shard.objects.find(value);
        if (entry == shard.objects.end() ||
            std::find(kinds.begin(), kinds.end(), entry->second->GetKind()) == kinds.end())
            return false;
        removed = std::move(entry->second);
        shard.objects.erase(entry);
        return true;
    }

    size_t Size() const {
        size_t size = 0;
        for (const Shard& shard : shards_) {
            std::lock_guard lock(shard.mutex);
            size += shard.objects.size();
        }
        return size;
    }

private:
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    };
    static constexpr size_t ShardCount = 64;

    HandleTable() = default;

    static size_t ShardOf(uintptr_t value) { return (value / 4) % ShardCount; }

    std::array<Shard, ShardCount> shards_;
    std::atomic<uintptr_t> nextValue_{4};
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
