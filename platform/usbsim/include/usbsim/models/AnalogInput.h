// Firmware of the analog-input products with bulk acquisition: the
// configuration block as the host last wrote it, and a sample source that
// answers the host's requests for samples on bulk IN pipe 0x86.
//
// Requests answered (everything else passes on to the next model):
//   0xD2 IN   the configuration block
//   0xBE OUT  a new configuration block, kept exactly as received
//   0xBC OUT  a 4-byte little-endian control word; word 5 asks for the
//             number of samples in wValue (bits 16-31) and wIndex (bits 0-15),
//             which are queued on pipe 0x86 as 16-bit little-endian counts
//   0xBF OUT  a start: releases the request held for it (see below)
//
// Starts: while bit 2 of TriggerMode is set, a request for samples is held
// (a newer one replaces it) until a start request or Trigger() releases it;
// with the bit clear its samples are sent at once.
//
// Samples follow the scan of the block: channels start to end, each sampled
// Oversample + 1 times in a row, over and over; each request starts again at
// the start channel. A sample's counts come from the internal ground or
// reference that the block's CalMode selects when counts are set for it, else
// from the generator when one is set, else from the channel's counts (0 until set).
//
// A self-running device (SimDevice::SetSelfRunning) streams its continuous
// samples by itself: paced by the clocked start's divisors of its 10 MHz
// counter clock, or as fast as the host reads after the plain start word; the
// scan goes on across batches. It also paces the samples of a request while
// bit 0 of TriggerMode selects the counters as the sample clock and they run:
// counter 2 of block 0, fed by counter 1, at 10 MHz / (count 1 * count 2)
// (Counters8254Model::SampleClockHz); otherwise they are queued at once.
//
// To add a request, extend Control; to answer another control word, extend
// ControlWord; data the host sends on pipe 0x02 arrives in BulkOut. Tests and
// the device's thread both call in, so every member takes the model's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <usbsim/FirmwareModel.h>
#include <usbsim/SimDevice.h>

namespace usbsim {

class PacedSource;

class AnalogInputModel : public FirmwareModel {
public:
    static constexpr uint8_t GetConfigRequest = 0xD2;
    static constexpr uint8_t SetConfigRequest = 0xBE;
    static constexpr uint8_t BulkInControlRequest = 0xBC;
    static constexpr uint32_t AcquireSamplesWord = 5;
    static constexpr uint8_t SamplePipe = 0x86;
    static constexpr uint8_t StartRequest = 0xBF;

    // The counts of sample `sampleNumber` (0 = the first of a request) taken on `channel`.
    using SampleGenerator = std::function<uint16_t(uint32_t channel, uint32_t sampleNumber)>;

    // A block of `configBytes` zero bytes to begin with (20 or 21).
    explicit AnalogInputModel(uint32_t configBytes);
    ~AnalogInputModel() override;

    Bytes Config() const;
    void SetConfig(Bytes block);
    void SetChannelCounts(uint32_t channel, uint16_t counts);
    void SetSampleGenerator(SampleGenerator generator);
    // While the block's CalMode is `calMode`, every sample reads `counts`.
    void SetCalModeCounts(uint8_t calMode, uint16_t counts);
    // Control words received on request 0xBC, in order.
    std::vector<uint32_t> ControlWords() const;

    // The `count` samples one request gets, as the device sends them.
    Bytes Samples(uint32_t count) const;

    std::optional<ControlReply> Control(const SetupPacket& setup, const Bytes& outData) override;
    void AddedTo(std::weak_ptr<SimDevice> device) override;
    void Detached() override;

    // Starts and triggers. The device's external trigger, or a start request:
    // queues the samples of the held request, if any.
    void Trigger();
    // Waits up to `timeout` for a request to be held for a start; true once one is.
    bool WaitUntilHeld(std::chrono::milliseconds timeout);

    // Continuous acquisition (models/ContinuousAcquisition.cpp): control word
    // 0x01000007 or request 0xC5 (paced by the divisors in wValue and wIndex)
    // starts it, 0x00020002 stops it; 0xBC IN answers 4 status bytes, the
    // bytes still held at the last stop in bits 0-15.
    static constexpr uint8_t ClockedStartRequest = 0xC5;
    static constexpr uint32_t ContinuousStartWord = 0x01000007;
    static constexpr uint32_t ContinuousStopWord = 0x00020002;
    static constexpr double PacingClockHz = 10'000'000.0;
    bool Streaming() const;
    // While started: queues the next `count` samples on pipe 0x86.
    void Stream(uint32_t count);
    // Samples still held when the device is stopped: queued at the stop.
    void SetHeldAtStop(uint32_t count);

private:
    bool WaitsForStart() const;  // mutex_ held
    // The requests of continuous acquisition; nullopt for the others.
    std::optional<ControlReply> ContinuousControl(const SetupPacket& setup, const Bytes& outData);
    // Answers one control word; mutex_ not held.
    ControlReply ControlWord(uint32_t word, uint32_t samples);
    uint32_t StartChannel() const;  // of the block; mutex_ held
    uint32_t EndChannel() const;
    // Queues the next `count` samples on pipe 0x86 of `device`, if there is one; mutex_ not held.
    void QueueSamples(const std::shared_ptr<SimDevice>& device, uint32_t count) const;
    // Samples `first` to `first + count - 1` of the scan; mutex_ held.
    Bytes SamplesFrom(uint64_t first, uint32_t count) const;
    // A self-running device's source: started with a continuous acquisition (rate 0: as
    // fast as the host reads) and stopped with it, or for the `samples` of one request;
    // mutex_ not held.
    void StartSource(const std::shared_ptr<SimDevice>& device, double samplesPerSecond,
                     std::optional<uint32_t> samples);
    void StopSource();
    // The samples of one request: paced by RequestClockHz on a self-running device, else
    // queued at once; mutex_ not held.
    void SendRequest(const std::shared_ptr<SimDevice>& device, uint32_t count);
    // The sample clock while the block's TriggerMode bit 0 selects the counters; 0 otherwise.
    double RequestClockHz(const SimDevice& device) const;

    mutable std::mutex mutex_;
    // Makes and queues one batch of continuous samples at a time, so a batch
    // streamed and the samples held at a stop never interleave on the pipe.
    std::mutex streamMutex_;
    std::weak_ptr<SimDevice> device_;
    Bytes config_;
    std::map<uint32_t, uint16_t> channelCounts_;
    std::map<uint8_t, uint16_t> calModeCounts_;
    SampleGenerator generator_;
    std::vector<uint32_t> controlWords_;
    std::optional<uint32_t> heldSamples_;  // a request waiting for its start
    std::condition_variable held_;
    bool streaming_ = false;
    std::unique_ptr<PacedSource> source_;
    uint64_t sourceSamples_ = 0;  // samples the source has queued since its start
    uint32_t heldAtStop_ = 0;     // samples
    uint32_t heldBytesAtStop_ = 0;  // what the status reports
};

}  // namespace usbsim
