// A simulated device's state, scripts, faults and bulk pipes.
#include <algorithm>

#include <usbsim/ErrorCodes.h>
#include <usbsim/SimDevice.h>

#include "ByteOrder.h"
#include "DeviceMemory.h"

namespace usbsim {
namespace {

bool IsCancelled(const Cancellation* cancel) { return cancel && cancel->Cancelled(); }

}  // namespace

// An unset field matches any value, so a match with no field set accepts every request.
bool RequestMatch::Matches(const SetupPacket& setup) const {
    return (!bmRequestType || *bmRequestType == setup.bmRequestType) && (!bRequest || *bRequest == setup.bRequest) &&
           (!wValue || *wValue == setup.wValue) && (!wIndex || *wIndex == setup.wIndex);
}

SimDevice::SimDevice(uint16_t productId, Binding binding, std::string interfacePath)
    : productId_(productId),
      binding_(binding),
      interfacePath_(std::move(interfacePath)),
      productName_(u"TARQEN DIO-32"),
      eeprom_(EepromSize, 0xFF),
      flash_(FlashSize, 0xFF),
      firmwareFeatureReply_{0x03, 0x00, 0x02},
      pipes_{{0x02, 2, 512}, {0x86, 2, 512}, {0x82, 2, 512}} {}

bool SimDevice::Attached() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

void SimDevice::SetProductName(std::u16string name) {
    std::lock_guard lock(mutex_);
    productName_ = std::move(name);
}

// Stored least significant byte first: 0x4000000000000001 becomes 01, six zero bytes, then 40.
void SimDevice::SetSerialNumber(uint64_t serial) { WriteEeprom(SerialNumberAddress, LittleEndianBytes(serial, 8)); }

void SimDevice::WriteEeprom(uint16_t address, const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    WriteMemory(eeprom_, address, bytes);
}

Bytes SimDevice::ReadEeprom(uint16_t address, size_t size) const {
    std::lock_guard lock(mutex_);
    return ReadMemory(eeprom_, address, size);
}

void SimDevice::SetFirmwareFeatureReply(Bytes reply) {
    std::lock_guard lock(mutex_);
    firmwareFeatureReply_ = std::move(reply);
}

Bytes SimDevice::ReadFlash(uint32_t address, size_t size) const {
    std::lock_guard lock(mutex_);
    return ReadMemory(flash_, address, size);
}

void SimDevice::SetPipes(std::vector<PipeDescriptor> pipes) {
    std::lock_guard lock(mutex_);
    pipes_ = std::move(pipes);
}

std::vector<PipeDescriptor> SimDevice::Pipes() const {
    std::lock_guard lock(mutex_);
    return pipes_;
}

void SimDevice::Script(RequestMatch match, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    // Appended at the end, where TakeScript starts looking, so a newer script overrides an older
    // one that matches the same request.
    scripts_.emplace_back(match, std::move(reply));
}

// A positive times is the number of requests answered before the script is dropped; zero or less
// keeps it until ClearScripts.
void SimDevice::Answer(RequestMatch match, ControlReply reply, int times) {
    ScriptedReply scripted;
    scripted.reply = std::move(reply);
    scripted.times = times;
    Script(std::move(match), std::move(scripted));
}

void SimDevice::FailBulk(uint8_t pipe, BulkFault fault) {
    std::lock_guard lock(mutex_);
    // Faults on a pipe are used oldest first, unlike scripts.
    bulkFaults_[pipe].push_back(fault);
}

void SimDevice::QueueBulkIn(uint8_t pipe, Bytes bytes) {
    {
        std::lock_guard lock(mutex_);
        bulkIn_[pipe].Append(std::move(bytes));
    }
    changed_.notify_all();
}

size_t SimDevice::BulkInQueued(uint8_t pipe) const {
    std::lock_guard lock(mutex_);
    const auto queue = bulkIn_.find(pipe);
    return queue == bulkIn_.end() ? 0 : queue->second.Size();
}

void SimDevice::SetSelfRunning(bool selfRunning) {
    std::lock_guard lock(mutex_);
    selfRunning_ = selfRunning;
}

bool SimDevice::SelfRunning() const {
    std::lock_guard lock(mutex_);
    return selfRunning_;
}

void SimDevice::ClearScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

void SimDevice::HoldBulkOut() {
    std::lock_guard lock(mutex_);
    holdArmed_ = true;
}

bool SimDevice::WaitUntilHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return holding_; });
}

void SimDevice::ReleaseBulkOut() {
    {
        std::lock_guard lock(mutex_);
        holdArmed_ = false;
        holding_ = false;
    }
    changed_.notify_all();
}

bool SimDevice::WaitForWaitingCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waitingCalls_ >= count; });
}

template <class Done>
void SimDevice::WaitCounted(std::unique_lock<std::mutex>& lock, Done done,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (done()) return;
    ++waitingCalls_;
    changed_.notify_all();
    if (deadline)
        changed_.wait_until(lock, *deadline, done);
    else
        changed_.wait(lock, done);
    --waitingCalls_;
}

void SimDevice::WakeWaits() {
    { std::lock_guard lock(mutex_); }  // a wait between its test and its sleep gets the notice
    changed_.notify_all();
}

void SimDevice::WaitFor(std::chrono::nanoseconds duration, Cancellation* cancel) {
    const Cancellation::WakeScope wake(cancel, [this] { WakeWaits(); });
    std::unique_lock lock(mutex_);
    WaitCounted(lock, [&] { return !attached_ || IsCancelled(cancel); }, std::chrono::steady_clock::now() + duration);
}

std::optional<ControlReply> SimDevice::WaitScriptDelay(std::chrono::milliseconds delay, Cancellation* cancel) {
    if (delay.count() <= 0) return std::nullopt;
    WaitFor(delay, cancel);
    if (IsCancelled(cancel)) return ControlReply::Fail(error::OperationAborted);
    if (!Attached()) return ControlReply::Fail(error::DeviceNotConnected);
    return std::nullopt;
}

std::optional<FaceResult> SimDevice::WaitWhileHeld(Cancellation* cancel) {
    const Cancellation::WakeScope wake(cancel, [this] { WakeWaits(); });
    std::unique_lock lock(mutex_);
    if (!holdArmed_) return std::nullopt;
    holdArmed_ = false;
    holding_ = true;
    changed_.notify_all();
    WaitCounted(lock, [&] { return !holding_ || IsCancelled(cancel); });
    if (!IsCancelled(cancel)) return std::nullopt;
    holding_ = false;
    return FaceResult::Failure(error::OperationAborted);
}

void SimDevice::AddModel(std::shared_ptr<FirmwareModel> model) {
    // Called before mutex_ is taken, so the model may use the device's locking methods. The weak
    // pointer does not by itself create an ownership cycle with models_.
    model->AddedTo(weak_from_this());
    std::lock_guard lock(mutex_);
    models_.push_back(std::move(model));
}

std::optional<ScriptedReply> SimDevice::TakeScript(const SetupPacket& setup) {
    std::lock_guard lock(mutex_);
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (!it->first.Matches(setup)) continue;
        // Copied because the entry may be erased on the next line.
        ScriptedReply reply = it->second;
        // A reverse iterator's base() points one element further on. With scripts A, B, C and it
        // at B, it.base() is C and std::next(it).base() is B, the one to erase.
        if (it->second.times > 0 && --it->second.times == 0) scripts_.erase(std::next(it).base());
        return reply;
    }
    return std::nullopt;
}

SimDevice::ControlOutcome SimDevice::HandleControl(const SetupPacket& setup, const Bytes& outData,
                                                   Cancellation* cancel) {
    ControlOutcome outcome;
    if (auto script = TakeScript(setup)) {
        if (auto failure = WaitScriptDelay(script->delay, cancel)) return {*failure, std::nullopt};
        outcome = {script->reply, script->reportedBytes};
    } else {
        std::vector<std::shared_ptr<FirmwareModel>> models;
        {
            std::lock_guard lock(mutex_);
            models = models_;
        }
        std::lock_guard firmware(firmwareMutex_);
        for (auto& model : models) model->Observe(setup, outData);
        std::optional<ControlReply> reply;
        for (auto it = models.begin(); it != models.end() && !reply; ++it) reply = (*it)->Control(setup, outData);
        outcome.reply = reply ? *reply : BuiltInControl(setup, outData);
    }
    Bytes& data = outcome.reply.data;
    data.resize(setup.IsIn() ? std::min<size_t>(data.size(), setup.wLength) : 0);
    return outcome;
}

// Reads pipes_ without locking, so the caller must hold mutex_.
bool SimDevice::HasPipe(uint8_t pipe, bool in) const {
    bool pipeIsIn = (pipe & 0x80) != 0;
    return pipeIsIn == in && std::any_of(pipes_.begin(), pipes_.end(), [&](auto& p) { return p.pipeId == pipe; });
}

std::optional<BulkFault> SimDevice::TakeBulkFault(uint8_t pipe) {
    auto found = bulkFaults_.find(pipe);
    if (found == bulkFaults_.end() || found->second.empty()) return std::nullopt;
    BulkFault fault = found->second.front();
    // The caller must hold mutex_. With times 2 the fault hits two transfers and is then removed;
    // with times 0 it stays in front, and later faults on the pipe are never reached.
    if (fault.times > 0 && --found->second.front().times == 0) found->second.pop_front();
    return fault;
}

FaceResult SimDevice::BulkRead(uint8_t pipe, uint8_t* buffer, uint32_t size, std::optional<uint32_t>& reportedBytes,
                               Cancellation* cancel) {
    const Cancellation::WakeScope wake(cancel, [this] { WakeWaits(); });
    std::unique_lock lock(mutex_);
    if (!attached_) return FaceResult::Failure(error::DeviceNotConnected);
    if (!HasPipe(pipe, true)) return FaceResult::Failure(error::InvalidParameter);
    auto fault = TakeBulkFault(pipe);
    if (fault && !fault->ok) return FaceResult::Failure(fault->error);
    auto& queue = bulkIn_[pipe];
    WaitCounted(lock, [&] { return !attached_ || !queue.Empty() || size == 0 || IsCancelled(cancel); });
    if (!attached_) return FaceResult::Failure(error::DeviceNotConnected);
    if (queue.Empty() && size != 0) return FaceResult::Failure(error::OperationAborted);
    const auto count = static_cast<uint32_t>(queue.Take(buffer, size));
    if (fault) reportedBytes = fault->reportedBytes;
    return FaceResult::Success(count);
}

FaceResult SimDevice::BulkWrite(uint8_t pipe, const uint8_t* buffer, uint32_t size,
                                std::optional<uint32_t>& reportedBytes, Cancellation* cancel) {
    std::vector<std::shared_ptr<FirmwareModel>> models;
    {
        std::lock_guard lock(mutex_);
        if (!attached_) return FaceResult::Failure(error::DeviceNotConnected);
        if (!HasPipe(pipe, false)) return FaceResult::Failure(error::InvalidParameter);
        auto fault = TakeBulkFault(pipe);
        if (fault && !fault->ok) return FaceResult::Failure(fault->error);
        if (fault) reportedBytes = fault->reportedBytes;
        models = models_;
    }
    const ByteView data(buffer, size);  // the host's buffer stays put until the write returns
    std::chrono::nanoseconds lasts{};
    {
        std::lock_guard firmware(firmwareMutex_);
        if (auto failure = WaitWhileHeld(cancel)) return *failure;
        if (SelfRunning())
            for (auto& model : models) lasts = std::max(lasts, model->BulkOutLasts(pipe, data));
    }
    // Consuming the data at the device's pace leaves its control requests free meanwhile.
    if (lasts.count() > 0) {
        WaitFor(lasts, cancel);
        if (IsCancelled(cancel)) return FaceResult::Failure(error::OperationAborted);
    }
    std::lock_guard firmware(firmwareMutex_);
    for (auto& model : models) model->BulkOut(pipe, data);
    return FaceResult::Success(size);
}

void SimDevice::MarkDetached() {
    std::vector<std::shared_ptr<FirmwareModel>> models;
    {
        std::lock_guard lock(mutex_);
        attached_ = false;
        holding_ = false;  // a held write goes on
        models = models_;
    }
    changed_.notify_all();
    for (auto& model : models) model->Detached();
}

uint32_t SimDevice::AcquireOpen(bool exclusive) {
    std::lock_guard lock(mutex_);
    // An exclusive open needs a device with no opens, and blocks all others while held. Two shared
    // opens coexist, but a third, exclusive one is denied until both are released.
    if (heldExclusive_ || (exclusive && openCount_ > 0)) return error::AccessDenied;
    ++openCount_;
    // No exclusive hold exists at this point, so a shared open cannot clear one by storing false.
    heldExclusive_ = exclusive;
    return 0;
}

// The flag must be the one given to AcquireOpen; Connection keeps it for its destructor.
void SimDevice::ReleaseOpen(bool exclusive) {
    std::lock_guard lock(mutex_);
    --openCount_;
    if (exclusive) heldExclusive_ = false;
}

}  // namespace usbsim
