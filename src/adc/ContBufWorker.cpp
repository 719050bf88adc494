// The callback thread of continuous acquisition and the ring it owns.
#include <system_error>

#include "adc/ContBufThreads.h"
#include "support/MutexLock.h"

namespace {

HANDLE Created(HANDLE object, const char* what) {
    if (!object) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
    return object;
}

HANDLE NewSemaphore(LONG initialCount) {
    return Created(CreateSemaphoreW(nullptr, initialCount, ContSemaphoreMax, nullptr), "CreateSemaphoreW");
}

void CloseIfOpen(HANDLE object) {
    if (object) CloseHandle(object);
}

// The ring's mutex, held for one piece of bookkeeping.
using TBufLock = TMutexLock;

}  // namespace

TADCContBufWorker::TADCContBufWorker(uint32_t BytesPerBuf, uint32_t BaseBufCount, PContCallback Callback,
                                     uint32_t CallbackContext)
    : BytesPerBuf(BytesPerBuf), Callback(Callback), CallbackContext(CallbackContext) {
    try {
        hBufMutex = Created(CreateMutexW(nullptr, FALSE, nullptr), "CreateMutexW");
        hKillSem = NewSemaphore(0);
        // A count above the semaphore's maximum fails here, before the ring is made.
        hBlankBufSem = NewSemaphore(static_cast<LONG>(BaseBufCount));
        hDataBufSem = NewSemaphore(0);
        BufBuf.reserve(BaseBufCount);
        for (uint32_t i = 0; i < BaseBufCount; ++i) BufBuf.push_back(std::make_unique<TContBuf>(BytesPerBuf, bsBlank));
    } catch (...) {
        CloseHandles();
        throw;
    }
}

TADCContBufWorker::~TADCContBufWorker() { CloseHandles(); }

void TADCContBufWorker::CloseHandles() {
    CloseIfOpen(hBufMutex);
    CloseIfOpen(hKillSem);
    CloseIfOpen(hBlankBufSem);
    CloseIfOpen(hDataBufSem);
    hBufMutex = hKillSem = hBlankBufSem = hDataBufSem = nullptr;
}

DWORD TADCContBufWorker::Run() {
    while (PContBuf buf = GetDataBuf()) {
        Deliver(reinterpret_cast<uint16_t*>(buf->ADBuf.data()), buf->UsedSize, buf->Flags);
        MarkBlank(buf);
    }
    Deliver(nullptr, 0, ContCallbackEnd);
    return ERROR_OPERATION_ABORTED;
}

// An exception the callback raises is ignored; the acquisition goes on.
void TADCContBufWorker::Deliver(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags) const {
    try {
        Callback(pBuf, BufSize, Flags, CallbackContext);
    } catch (...) {
    }
}

PContBuf TADCContBufWorker::AllocBuf() {
    auto buf = std::make_unique<TContBuf>(BytesPerBuf, bsAccessing);
    const TBufLock lock(hBufMutex);
    BufBuf.push_back(std::move(buf));
    return BufBuf.back().get();
}

PContBuf TADCContBufWorker::GetBlankBuf(uint32_t Flags) {
    if (WaitForSingleObject(hBlankBufSem, 0) == WAIT_OBJECT_0) {
        const TBufLock lock(hBufMutex);
        for (auto& buf : BufBuf) {
            if (buf->BufState == bsBlank) {
                buf->Flags = Flags;
                return buf.get();
            }
        }
    }
    PContBuf buf = AllocBuf();
    buf->Flags = Flags | ContCallbackNewBuffer;
    return buf;
}

PContBuf TADCContBufWorker::GetDataBuf() {
    for (;;) {
        DataWait.Take(hDataBufSem);
        {
            const TBufLock lock(hBufMutex);
            for (auto& buf : BufBuf) {
                if (buf->BufState == bsGotData && buf->Index == NextIndexOut) {
                    buf->BufState = bsAccessing;
                    ++NextIndexOut;
                    return buf.get();
                }
            }
        }
        // Only an end signal releases a count without a filled slot.
        if (WaitForSingleObject(hKillSem, 0) == WAIT_OBJECT_0) return nullptr;
    }
}

void TADCContBufWorker::MarkBlank(PContBuf Buf) {
    {
        const TBufLock lock(hBufMutex);
        Buf->BufState = bsBlank;
    }
    ReleaseSemaphore(hBlankBufSem, 1, nullptr);
}

void TADCContBufWorker::MarkGotData(PContBuf Buf) {
    {
        const TBufLock lock(hBufMutex);
        Buf->BufState = bsGotData;
        Buf->Index = NextIndexIn++;
    }
    ReleaseSemaphore(hDataBufSem, 1, nullptr);
}

void TADCContBufWorker::GetDebugStats(uint32_t& Blanks, uint32_t& Accessings, uint32_t& GotDatas) {
    uint32_t counts[3] = {};
    {
        const TBufLock lock(hBufMutex);
        for (auto& buf : BufBuf) ++counts[buf->BufState];
    }
    Blanks = counts[bsBlank];
    Accessings = counts[bsAccessing];
    GotDatas = counts[bsGotData];
}

void TADCContBufWorker::SignalEnd() {
    ReleaseSemaphore(hKillSem, 1, nullptr);
    ReleaseSemaphore(hDataBufSem, 1, nullptr);
}
