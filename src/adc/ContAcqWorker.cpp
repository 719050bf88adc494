// The reading thread of continuous acquisition: start, one bulk read per
// slot until told to end, then stop, ask what the device still holds and
// drain at most one slot of it.
#include <algorithm>
#include <new>
#include <system_error>

#include "adc/AnalogDevice.h"
#include "adc/ContBufThreads.h"
#include "core/CoreExports.h"
#include "core/CoreRequests.h"
#include "core/PendingTransfers.h"

TADCContAcqWorker::TADCContAcqWorker() : hStartEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!hStartEvent) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEventW");
}

TADCContAcqWorker::~TADCContAcqWorker() {
    if (hStartEvent) CloseHandle(hStartEvent);
}

// A start the device refused ends the thread at once: nothing was started,
// so nothing is stopped or read.
DWORD TADCContAcqWorker::Run() {
    SetThreadPriority(Handle(), THREAD_PRIORITY_TIME_CRITICAL);
    StartResult = bCounterControl ? VendorRequestOut(DI, VR_ADCClockedStart, DivisorA, DivisorB, 0, nullptr)
                                  : WriteAcqControl(0, ContAcqStartWord);
    SetEvent(hStartEvent);
    if (StartResult != ERROR_SUCCESS) return StartResult;
    try {
        return Acquire();
    } catch (const std::bad_alloc&) {  // the ring could not grow
        const DWORD result = ReportAcqError(ERROR_OUTOFMEMORY);
        WriteAcqControl(0, ContAcqStopWord);
        return result;
    }
}

DWORD TADCContAcqWorker::Acquire() {
    const uint32_t bytesPerBuf = MyBufThread->BytesPerBuf;
    if (uint32_t code = ReadUntilTerminated(bytesPerBuf)) {
        const DWORD result = ReportAcqError(code);
        WriteAcqControl(0, ContAcqStopWord);
        return result;
    }
    WriteAcqControl(0, ContAcqStopWord);

    uint8_t status[ContAcqStatusBytes] = {};
    uint32_t statusSize = sizeof(status);
    if (uint32_t code = VendorRequestIn(DI, VR_BulkInControl, 0, 0, &statusSize, status)) return ReportAcqError(code);
    // What the device holds beyond one slot stays there.
    const uint32_t remaining = std::min<uint32_t>(status[0] | (status[1] << 8), bytesPerBuf);
    if (remaining != 0) {
        PContBuf buf = MyBufThread->GetBlankBuf(0);
        if (uint32_t code = Fill(buf, remaining)) {
            MyBufThread->MarkBlank(buf);
            return ReportAcqError(code);
        }
    }
    return ERROR_SUCCESS;
}

uint32_t TADCContAcqWorker::ReadUntilTerminated(uint32_t BytesPerBuf) {
    const CancellableTransfers cancellable(*this);
    while (!Terminated()) {
        PContBuf buf = MyBufThread->GetBlankBuf(0);
        const uint32_t code = Fill(buf, BytesPerBuf);
        if (code == ERROR_OPERATION_ABORTED && Terminated()) {
            MyBufThread->MarkBlank(buf);  // the end cancelled it: not a failure
            return ERROR_SUCCESS;
        }
        if (code) return code;
    }
    return ERROR_SUCCESS;
}

uint32_t TADCContAcqWorker::Fill(PContBuf Buf, uint32_t Size) {
    Buf->UsedSize = 0;
    if (uint32_t code = DeviceBulkIn(DI, TargetPipe, Buf->ADBuf.data(), Size, &Buf->UsedSize)) return code;
    if (Buf->UsedSize != 0)
        MyBufThread->MarkGotData(Buf);
    else
        MyBufThread->MarkBlank(Buf);
    return ERROR_SUCCESS;
}

// The start word's result ends a refused start; the stop word's is not examined.
uint32_t TADCContAcqWorker::WriteAcqControl(uint32_t Count, uint32_t ControlWord) const {
    return SendBulkInControl(DI, Count, ControlWord);
}

// Records the failure and signals the end; the result is the thread's exit value.
DWORD TADCContAcqWorker::ReportAcqError(uint32_t ErrorCode) {
    IOStatus = ErrorCode;
    MyBufThread->SignalEnd();
    return ErrorCode;
}
