// Continuous acquisition: a reading thread fills a ring of buffers from pipe
// 0x86 and a callback thread hands each filled buffer, in fill order, to the
// caller's callback. The ring grows whenever the reader finds no blank slot,
// so the reader never waits for the callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <TARQEN.h>

#include "adc/PacedWait.h"
#include "adc/WakerProcessor.h"
#include "support/Thread.h"
#include "support/Win32.h"

constexpr uint8_t VR_ADCClockedStart = 0xC5;  // OUT: starts paced by the divisors in wValue and wIndex

// Control words of VR_BulkInControl that start and stop continuous acquisition.
constexpr uint32_t ContAcqStartWord = 0x01000007;
constexpr uint32_t ContAcqStopWord = 0x00020002;
constexpr uint32_t ContAcqStatusBytes = 4;  // VR_BulkInControl IN: bytes held in bits 0-15

constexpr uint32_t ContBufSizeUnit = 512;  // BufSize is a whole number of these

enum TContBufState : uint8_t { bsBlank = 0, bsAccessing = 1, bsGotData = 2 };

// One slot of the ring. BufState and Index change only under the ring's lock;
// ADBuf, UsedSize and Flags belong to the thread that holds the slot.
struct TContBuf {
    explicit TContBuf(uint32_t BytesPerBuf, TContBufState State) : ADBuf(BytesPerBuf), BufState(State) {}

    std::vector<uint8_t> ADBuf;
    TContBufState BufState;
    int32_t Index = 0;
    uint32_t UsedSize = 0;
    uint32_t Flags = 0;
};
using PContBuf = TContBuf*;

class TADCContAcqWorker;

// The callback thread and owner of the ring. The ring's bookkeeping is the
// library's own, under one lock of its own; a thread sleeps only when the
// callback thread finds nothing to deliver, on an event that is set only
// while it sleeps. Freed only after its body ended.
class TADCContBufWorker : public TThread {
public:
    // Creates the callback thread's event and BaseBufCount blank slots;
    // throws std::system_error when the event cannot be created.
    TADCContBufWorker(uint32_t BytesPerBuf, uint32_t BaseBufCount, PContCallback Callback, uint32_t CallbackContext);
    ~TADCContBufWorker() override;

    const uint32_t BytesPerBuf;
    TADCContAcqWorker* MyAcqThread = nullptr;

    // The ring operations.
    PContBuf GetBlankBuf(uint32_t Flags);
    PContBuf GetDataBuf();  // nil once the end is signalled and nothing more is filled
    void MarkBlank(PContBuf Buf);
    void MarkGotData(PContBuf Buf);
    void GetDebugStats(uint32_t& Blanks, uint32_t& Accessings, uint32_t& GotDatas);
    // Tells the body to make its final call once the slots filled so far are delivered.
    void SignalEnd();

protected:
    DWORD Run() override;

private:
    PContBuf AllocBuf();
    void Deliver(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags) const;
    // True when a filled slot waits for the callback thread or the end came.
    bool HasData() const;
    // Sleeps until a slot is filled or the end comes; returns at once when one did.
    void SleepForData();
    // Under the lock: a sleeping callback thread is to be woken once it is released.
    bool TakeSleeper() { return std::exchange(bSleeping, false); }

    std::mutex BufLock;  // guards everything below but the two atomics' reads by HasData
    std::vector<std::unique_ptr<TContBuf>> BufBuf;
    uint32_t BlankCount;  // blank slots the reading thread may take
    std::atomic<int32_t> NextIndexIn{0};
    int32_t NextIndexOut = 0;
    std::atomic<bool> bEndSignalled{false};
    bool bSleeping = false;       // the callback thread sleeps, or is about to, on hDataEvent
    HANDLE hDataEvent = nullptr;  // auto-reset; set only to wake the sleeping callback thread
    TPacedWait DataWait;          // of the callback thread
    TWakerProcessor Processor;    // the callback thread sleeps on the reader's processor
    const PContCallback Callback;
    const uint32_t CallbackContext;
};

// The reading thread. Freed only after its body ended.
class TADCContAcqWorker : public TThread {
public:
    // Creates hStartEvent; throws std::system_error when it cannot.
    TADCContAcqWorker();
    ~TADCContAcqWorker() override;

    uint32_t DI = 0;
    uint32_t TargetPipe = 0;
    bool bCounterControl = false;
    uint16_t DivisorA = 0;
    uint16_t DivisorB = 0;
    std::atomic<uint32_t> IOStatus{0};
    std::atomic<uint32_t> StartResult{0};  // of the start request, recorded before hStartEvent is set
    TADCContBufWorker* MyBufThread = nullptr;
    HANDLE hStartEvent = nullptr;  // set once the start request went out; closed by the start

protected:
    DWORD Run() override;

private:
    DWORD Acquire();
    // Fills slots until told to end; the read in progress when the end comes
    // is cancelled. 0, or the code of a failed read.
    uint32_t ReadUntilTerminated(uint32_t BytesPerBuf);
    uint32_t WriteAcqControl(uint32_t Count, uint32_t ControlWord) const;
    DWORD ReportAcqError(uint32_t ErrorCode);
    // One read of up to Size bytes into the slot, then the slot goes to the
    // callback (bytes came) or back to the ring (none came).
    uint32_t Fill(PContBuf Buf, uint32_t Size);
};
