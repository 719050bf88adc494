// One simulated device: descriptors, EEPROM, flash, firmware models, scripts,
// fault injection and the log of every transfer that reached it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <usbsim/BulkInQueue.h>
#include <usbsim/Cancellation.h>
#include <usbsim/FirmwareModel.h>
#include <usbsim/TransferLog.h>
#include <usbsim/Types.h>

namespace usbsim {

// Which control requests a script or a fault applies to; empty fields match any.
struct RequestMatch {
    std::optional<uint8_t> bmRequestType;
    std::optional<uint8_t> bRequest;
    std::optional<uint16_t> wValue;
    std::optional<uint16_t> wIndex;

    bool Matches(const SetupPacket& setup) const;
    static RequestMatch Request(uint8_t bRequest) { return {std::nullopt, bRequest, std::nullopt, std::nullopt}; }
    static RequestMatch DeviceDescriptor() { return {0x80, 0x06, 0x0100, std::nullopt}; }
};

// A scripted answer that takes the place of the firmware for matching requests.
// Scripts come before the models and the built-in firmware; of several scripts
// that match, the newest answers. `delay` is waited before the answer, on both
// faces; a cancel ends the wait with ERROR_OPERATION_ABORTED, unplugging with
// ERROR_DEVICE_NOT_CONNECTED.
struct ScriptedReply {
    ControlReply reply;
    // Kernel-driver face: report this many bytes returned instead of the true
    // count (e.g. more than asked, or 38 and fewer).
    std::optional<uint32_t> reportedBytes;
    std::chrono::milliseconds delay{0};
    int times = -1;  // how many requests it answers; -1 = all
};

// A bulk-pipe fault: the next transfers on the pipe fail or report a count.
// A failing fault ends the transfer at once (a read does not wait for data);
// with `ok` the transfer runs as usual and the host is told `reportedBytes`.
// Faults queued for one pipe apply in the order they were added.
struct BulkFault {
    bool ok = false;
    uint32_t error = 0;
    std::optional<uint32_t> reportedBytes;
    int times = 1;  // how many transfers it applies to; -1 = all
};

struct PipeDescriptor {
    uint8_t pipeId = 0;   // endpoint address
    uint32_t pipeType = 2; // USBD_PIPE_TYPE: 2 = bulk
    uint16_t maxPacketSize = 512;
};

class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    static constexpr size_t EepromSize = 8192;
    static constexpr size_t FlashSize = 2 * 1024 * 1024;
    static constexpr uint16_t SerialNumberAddress = 0x1DF8;

    SimDevice(uint16_t productId, Binding binding, std::string interfacePath);

    uint16_t ProductId() const { return productId_; }
    Binding GetBinding() const { return binding_; }
    const std::string& InterfacePath() const { return interfacePath_; }
    bool Attached() const;

    // Descriptors and stored contents (tests set them before or after attach).
    Bytes DeviceDescriptor() const;                  // 18 bytes, idProduct at 10-11
    void SetProductName(std::u16string name);        // string descriptor 2
    const std::u16string& ProductName() const { return productName_; }
    void SetSerialNumber(uint64_t serial);           // EEPROM 0x1DF8, little-endian
    void WriteEeprom(uint16_t address, const Bytes& bytes);
    Bytes ReadEeprom(uint16_t address, size_t size) const;
    void SetFirmwareFeatureReply(Bytes reply);       // answer of request 0xA3
    Bytes ReadFlash(uint32_t address, size_t size) const;
    void SetPipes(std::vector<PipeDescriptor> pipes);
    std::vector<PipeDescriptor> Pipes() const;

    // Scripting and faults.
    void Script(RequestMatch match, ScriptedReply reply);
    // The common script: `reply` for the next `times` matching requests (-1: all).
    void Answer(RequestMatch match, ControlReply reply, int times = -1);
    void FailBulk(uint8_t pipe, BulkFault fault);
    void QueueBulkIn(uint8_t pipe, Bytes bytes);     // data the device will send on an IN pipe
    size_t BulkInQueued(uint8_t pipe) const;          // bytes queued on an IN pipe, not yet read
    void ClearScripts();

    // A self-running device makes the samples of its acquisitions and streams
    // by itself, at the rate its clock was set to or as fast as the host reads,
    // and consumes the samples streamed to it at its clock (a bulk write waits
    // while they play, ended early by a cancel, as a held write, or by an
    // unplug, after which it goes on); otherwise (the default) a test feeds
    // them and writes are taken at once. Set before the acquisition starts.
    void SetSelfRunning(bool selfRunning);
    bool SelfRunning() const;

    // The next bulk write waits inside the device, before any model sees it,
    // until ReleaseBulkOut or the unplugging of the device (then it goes on as
    // usual) or until it is cancelled (then it fails and no model sees it).
    // Meanwhile the device answers no control request.
    void HoldBulkOut();
    bool WaitUntilHeld(std::chrono::milliseconds timeout) const;  // false when the time ran out
    void ReleaseBulkOut();
    // True once `count` host calls wait inside the device (a bulk read for
    // data, a held or paced write, a scripted delay); false when the time ran out.
    bool WaitForWaitingCalls(size_t count, std::chrono::milliseconds timeout) const;

    // Firmware models (chosen by product ID at attach; tests may add more).
    void AddModel(std::shared_ptr<FirmwareModel> model);
    template <class Model>
    std::shared_ptr<Model> GetModel() const {
        std::lock_guard lock(mutex_);
        for (auto& m : models_)
            if (auto typed = std::dynamic_pointer_cast<Model>(m)) return typed;
        return nullptr;
    }

    TransferLog& Log() { return log_; }

    // Called by the host faces. Control: `outData` holds the OUT data stage;
    // the IN reply comes back already cut to wLength. A bulk read blocks until
    // data is queued and returns at most `size` bytes of it; it ends with
    // ERROR_DEVICE_NOT_CONNECTED when the device is detached, and with
    // ERROR_OPERATION_ABORTED when `cancel` (may be nil) is cancelled. Bulk transfers on
    // an endpoint the device lacks (or in the wrong direction) fail with
    // ERROR_INVALID_PARAMETER. Calls into the models are made one at a time.
    struct ControlOutcome {
        ControlReply reply;
        std::optional<uint32_t> reportedBytes;
    };
    ControlOutcome HandleControl(const SetupPacket& setup, const Bytes& outData, Cancellation* cancel = nullptr);
    FaceResult BulkRead(uint8_t pipe, uint8_t* buffer, uint32_t size, std::optional<uint32_t>& reportedBytes,
                        Cancellation* cancel = nullptr);
    FaceResult BulkWrite(uint8_t pipe, const uint8_t* buffer, uint32_t size, std::optional<uint32_t>& reportedBytes,
                         Cancellation* cancel = nullptr);

    // Bus bookkeeping. AcquireOpen answers 0 or ERROR_ACCESS_DENIED (exclusive
    // open of an open device, or any open of one held exclusively).
    void MarkDetached();
    uint32_t AcquireOpen(bool exclusive);
    void ReleaseOpen(bool exclusive);

private:
    ControlReply BuiltInControl(const SetupPacket& setup, const Bytes& outData);
    std::optional<ScriptedReply> TakeScript(const SetupPacket& setup);
    // Both expect mutex_ held: the endpoint check and the next fault of a pipe.
    bool HasPipe(uint8_t pipe, bool in) const;
    std::optional<BulkFault> TakeBulkFault(uint8_t pipe);
    // Wakes every wait inside the device to look at its state again.
    void WakeWaits();
    // Waits on changed_ under `lock` until `done` (or `deadline`), counted as a waiting call.
    template <class Done>
    void WaitCounted(std::unique_lock<std::mutex>& lock, Done done,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Waits `duration`, or until the device is unplugged or `cancel` is cancelled, counted as a waiting call.
    void WaitFor(std::chrono::nanoseconds duration, Cancellation* cancel);
    // Waits `delay` for a scripted answer; the failure that cut it short, if any.
    std::optional<ControlReply> WaitScriptDelay(std::chrono::milliseconds delay, Cancellation* cancel);
    // Holds an armed bulk write (firmwareMutex_ held); the failure that ended it, if any.
    std::optional<FaceResult> WaitWhileHeld(Cancellation* cancel);

    const uint16_t productId_;
    const Binding binding_;
    const std::string interfacePath_;

    std::mutex firmwareMutex_;  // serializes the models and the built-in firmware
    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;  // data queued, unplugged, hold ended, cancelled
    bool attached_ = true;
    bool selfRunning_ = false;
    unsigned openCount_ = 0;
    bool heldExclusive_ = false;
    bool holdArmed_ = false;
    bool holding_ = false;
    size_t waitingCalls_ = 0;
    std::u16string productName_;
    std::vector<uint8_t> eeprom_;
    std::vector<uint8_t> flash_;
    Bytes firmwareFeatureReply_;
    std::vector<PipeDescriptor> pipes_;
    std::vector<std::pair<RequestMatch, ScriptedReply>> scripts_;
    std::map<uint8_t, std::deque<BulkFault>> bulkFaults_;
    std::map<uint8_t, BulkInQueue> bulkIn_;
    std::vector<std::shared_ptr<FirmwareModel>> models_;
    TransferLog log_;
};

}  // namespace usbsim
