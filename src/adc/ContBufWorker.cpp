// The callback thread of continuous acquisition and the ring it owns.
#include <system_error>

#include "adc/ContBufThreads.h"

namespace {

using TBufLock = std::lock_guard<std::mutex>;

}  // namespace

TADCContBufWorker::TADCContBufWorker(uint32_t BytesPerBuf, uint32_t BaseBufCount, PContCallback Callback,
                                     uint32_t CallbackContext)
    : BytesPerBuf(BytesPerBuf),
      BlankCount(BaseBufCount),
      hDataEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      Callback(Callback),
      CallbackContext(CallbackContext) {
    if (!hDataEvent) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEventW");
    try {
        BufBuf.reserve(BaseBufCount);
        for (uint32_t i = 0; i < BaseBufCount; ++i) BufBuf.push_back(std::make_unique<TContBuf>(BytesPerBuf, bsBlank));
    } catch (...) {
        CloseHandle(hDataEvent);
        throw;
    }
}

TADCContBufWorker::~TADCContBufWorker() { CloseHandle(hDataEvent); }

DWORD TADCContBufWorker::Run() {
    while (PContBuf buf = GetDataBuf()) {
        Deliver(reinterpret_cast<uint16_t*>(buf->ADBuf.data()), buf->UsedSize, buf->Flags);
        MarkBlank(buf);
    }
    Deliver(nullptr, 0, ContCallbackEnd);
    Processor.Leave();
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
    const TBufLock lock(BufLock);
    BufBuf.push_back(std::move(buf));
    return BufBuf.back().get();
}

PContBuf TADCContBufWorker::GetBlankBuf(uint32_t Flags) {
    {
        const TBufLock lock(BufLock);
        if (BlankCount != 0) {
            --BlankCount;
            for (auto& buf : BufBuf) {
                if (buf->BufState == bsBlank) {
                    buf->Flags = Flags;
                    return buf.get();
                }
            }
        }
    }
    PContBuf buf = AllocBuf();
    buf->Flags = Flags | ContCallbackNewBuffer;
    return buf;
}

// NextIndexIn only grows and NextIndexOut belongs to the callback thread, so
// the test needs no lock.
bool TADCContBufWorker::HasData() const {
    return NextIndexIn.load(std::memory_order_acquire) != NextIndexOut ||
           bEndSignalled.load(std::memory_order_acquire);
}

void TADCContBufWorker::SleepForData() {
    {
        const TBufLock lock(BufLock);
        if (HasData()) return;
        bSleeping = true;
    }
    Processor.Join();
    WaitForSingleObject(hDataEvent, INFINITE);
    Processor.Woken();
}

// Filled slots go before the end, so every slot filled before it is delivered.
// With more filled slots waiting than the one taken the thread has fallen
// behind, and leaves the reader's processor.
PContBuf TADCContBufWorker::GetDataBuf() {
    for (;;) {
        DataWait.Until([this] { return HasData(); }, [this] { SleepForData(); });
        PContBuf taken = nullptr;
        {
            const TBufLock lock(BufLock);
            const int32_t filled = NextIndexIn.load(std::memory_order_relaxed);
            if (filled == NextIndexOut) return nullptr;  // only the end came
            for (auto& buf : BufBuf) {
                if (buf->BufState == bsGotData && buf->Index == NextIndexOut) {
                    buf->BufState = bsAccessing;
                    ++NextIndexOut;
                    taken = buf.get();
                    break;
                }
            }
            if (filled == NextIndexOut) return taken;
        }
        Processor.Leave();
        if (taken) return taken;
    }
}

void TADCContBufWorker::MarkBlank(PContBuf Buf) {
    const TBufLock lock(BufLock);
    Buf->BufState = bsBlank;
    ++BlankCount;
}

void TADCContBufWorker::MarkGotData(PContBuf Buf) {
    bool wake;
    {
        const TBufLock lock(BufLock);
        Buf->BufState = bsGotData;
        Buf->Index = NextIndexIn.load(std::memory_order_relaxed);
        NextIndexIn.store(Buf->Index + 1, std::memory_order_release);
        wake = TakeSleeper();
    }
    if (!wake) return;
    Processor.NoteWaker();
    SetEvent(hDataEvent);
}

void TADCContBufWorker::GetDebugStats(uint32_t& Blanks, uint32_t& Accessings, uint32_t& GotDatas) {
    uint32_t counts[3] = {};
    {
        const TBufLock lock(BufLock);
        for (auto& buf : BufBuf) ++counts[buf->BufState];
    }
    Blanks = counts[bsBlank];
    Accessings = counts[bsAccessing];
    GotDatas = counts[bsGotData];
}

void TADCContBufWorker::SignalEnd() {
    bool wake;
    {
        const TBufLock lock(BufLock);
        bEndSignalled.store(true, std::memory_order_release);
        wake = TakeSleeper();
    }
    if (wake) SetEvent(hDataEvent);
}
