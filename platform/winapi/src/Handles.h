// The process-wide table of kernel objects behind HANDLE values.
#pragma once

#include <initializer_list>
#include <memory>

#include <winapi/Windows.h>

namespace winapi {

enum class Kind { File, DeviceConnection, WinUsbInterface, Event, Mutex, Semaphore, Thread, Module, DeviceInfoSet };

// A kernel object. The table holds one reference; every call that uses an
// object holds another, so closing its handle meanwhile is safe.
class Object {
public:
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind GetKind() const { return kind_; }

private:
    const Kind kind_;
};

// Pseudo handles, which name the caller's own process and thread.
inline const HANDLE CurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline const HANDLE CurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Enters an object and returns its new handle: a non-zero multiple of 4,
// increasing, so a closed handle's value is not handed out again.
HANDLE InsertObject(std::shared_ptr<Object> object);

// The object of a handle, or nullptr for a value that names none.
std::shared_ptr<Object> FindObject(HANDLE handle);

// The object of a handle if it is of the kind of T, else nullptr.
template <class T>
std::shared_ptr<T> FindObjectAs(HANDLE handle) {
    std::shared_ptr<Object> object = FindObject(handle);
    if (!object || object->GetKind() != T::ThisKind) return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Drops a handle if it names an object of one of `kinds`; false otherwise.
bool RemoveObject(HANDLE handle, std::initializer_list<Kind> kinds);

}  // namespace winapi
