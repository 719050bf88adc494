// Every operation against hostile arguments: each pointer it takes nil and on a
// page the process cannot reach, and its sizes at their edges. Each case runs
// in a child process of its own, on a freshly initialized device, and must
// return its code: a crash or a hang fails the case, not the run.
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <TARQEN.h>

#include <usbsim/models/ExtendedFeatures.h>

#include "ChildRun.h"
#include "common/DeviceFixture.h"
#include "common/InaccessiblePage.h"
#include "core/CoreExports.h"
#include "support/ExportGuard.h"

namespace {

using tarqen::test::Slot;

// These ids name the simulated product a row needs: RunCase attaches a device with the row's id,
// so an operation is tried on a product that has its feature. DIO_StreamFrame, for one, uses
// StreamPorts, and CTR_WaitForGate uses GatedCounters.
constexpr uint16_t Ports = 0x8001;         // 4 ports, 3 counter blocks, debounce, custom clocks
constexpr uint16_t StreamPorts = 0x800C;   // 4 ports, tristates, digital stream, SPI
constexpr uint16_t GatedCounters = 0x8020; // 5 counter blocks with selectable gates
constexpr uint16_t AnalogIn = 0x8040;      // 16 bulk analog inputs
constexpr uint16_t AnalogOut = 0x807E;     // 4 outputs, flash, board range, channel calibration
constexpr uint16_t OutputStream = 0x4001;  // streamed analog output

// AllCases compares codes by value. A nil case that expects this number also has to leave the
// device log empty, unless the row's setup is not quiet. Refused further down is the same number
// under a name for sizes.
constexpr uint32_t Nil = ERROR_INVALID_PARAMETER;  // a nil pointer: refused before anything is sent
// Expected where the operation reports the unreachable address itself. Such a case says nothing
// about the log, because a request may have gone out before the caller's memory was touched.
constexpr uint32_t NoAccess = ERROR_NOACCESS;
// Like NoAccess, it makes no claim about the log. In these tables it stands in the column for the
// inaccessible page, never in the one for nil.
constexpr uint32_t Guard = ERROR_INTERNAL_ERROR;  // the code of an operation that guards its whole body
// Together with Refused, this is one of the two size codes for which AllCases also demands an
// empty log.
constexpr uint32_t TooLarge = ERROR_OUTOFMEMORY;  // a count too large: refused before anything is made
constexpr uint32_t Refused = ERROR_INVALID_PARAMETER;  // a size no transfer carries: refused as nil is
constexpr uint32_t NoDevice = TARQEN_NO_DEVICE;
// AllCases drops the case when it meets this value, so it must differ from every code a row can
// really expect.
constexpr uint32_t NotTried = 0xFFFFFFFE;  // a form the case leaves out

// Valid room for every pointer and size a case does not try.
constexpr size_t RoomBytes = size_t{4} << 20;
// The block is mapped once, on the first call, and never unmapped. All callers share it, so two
// pointers in one call, such as pOutMask and pData of DIO_Configure, are the same address.
// Anonymous memory starts out as zeros, so input read from it is zero until something writes
// there. At 4 MiB it covers 65536 elements of the small types used here, but not the edges
// 0x80000000 and 0xFFFFFFFF: an operation that used such a size as it stands would run past the
// end.
void* Room() {
    // A failed mmap gives MAP_FAILED, not null, and the static would keep that value. The test
    // checks for it before it builds any case.
    static void* const room = mmap(nullptr, RoomBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return room;
}
// The same shared block under another type, not a separate one per type. The mapping starts on a
// page boundary, so it is aligned for the integers and doubles read through it.
template <class T>
T* RoomAs() {
    return static_cast<T*>(Room());
}
// A fresh value for an in/out argument; each case runs once in its own process.
template <class T>
T* Fresh(T value) {
    // Nothing frees the object, so the pointer stays valid for as long as the operation or a
    // worker it started may hold it. T comes from the literal: Fresh(64u) gives a uint32_t pointer
    // and Fresh(1000.0) a double pointer, while a byte has to be spelled Fresh(uint8_t{1}).
    return new T(value);
}
// Gives the tried pointer the type its parameter needs. The address is not changed or read: nil
// stays nil, and the inaccessible page is first touched by the operation.
template <class T>
T* As(void* p) {
    return static_cast<T*>(p);
}
// A valid callback for the rows that try another argument of a continuous acquisition; without one
// they would end with the code for a nil callback.
void IgnoreSamples(uint16_t*, uint32_t, uint32_t, uint32_t) {}

// A bulk acquisition into pBuf, followed to its end: what its worker met in the
// caller's buffer comes back from the poll.
uint32_t AcquiredInto(void* pBuf) {
    // A start that fails leaves no acquisition to follow, so its code is returned at once and no
    // poll can replace it.
    if (uint32_t result = ADC_BulkAcquire(Slot, 64, pBuf)) return result;
    // The loop ends in one of two ways: a poll fails and its code stays in result, or a poll
    // succeeds with no bytes left and result is 0. It has no limit of its own; if bytes never ran
    // out, the case would hang and be failed from outside the child.
    uint32_t bytesLeft = 0;
    uint32_t result;
    while ((result = ADC_BulkPoll(Slot, &bytesLeft)) == ERROR_SUCCESS && bytesLeft != 0) Sleep(1);
    // For the inaccessible page this is the failing poll's code, which the row expects to be
    // NoAccess although the start itself succeeded.
    return result;
}

// What a case needs in place before its call; its own requests are not counted.
// `quiet`: nothing but the operation talks to the device afterwards, so the
// log shows whether the operation sent anything.
struct Setup {
    // A plain function pointer, so the lambdas given to it cannot capture anything; what they need
    // comes through the device argument, Slot or Room. Null means there is nothing to prepare. The
    // codes of the calls made inside are not looked at, so a setup that did not take effect shows
    // only in the code of the operation after it.
    void (*prepare)(usbsim::SimDevice&) = nullptr;
    // When false, AllCases never claims an empty log for the row, because requests from the
    // background would be counted as the operation's own. The expected code is still checked.
    bool quiet = true;
};
// DIO_StreamFrame is tried on an open stream, so that its code comes from the argument under test
// and not from the state of the stream. The device parameter is unused here; it is there because
// all setups share one signature.
constexpr Setup OpenDigitalStream{[](usbsim::SimDevice&) { DIO_StreamOpen(Slot, 0); }};
// The clock is a valid 1000.0 in a fresh object, so opening does not depend on the argument the
// row tries afterwards.
constexpr Setup OpenOutputStream{[](usbsim::SimDevice&) { DACOutputOpen(Slot, Fresh(1000.0)); }};
// Goes before both ADC_GetFastITScanV and ADC_SetFastITScanVChannels, the second of which is a
// size row: a setup can serve both tables.
constexpr Setup InitFastScan{[](usbsim::SimDevice&) { ADC_InitFastITScanV(Slot); }};
// The row that uses this expects ERROR_TIMEOUT for the inaccessible page, not an access code, so
// there the scan ends before the pointer matters.
constexpr Setup InitQmrFastScan{[](usbsim::SimDevice&) { ADC_QMR_InitFastScanV(Slot); }};
// The acquisition fills Room, which is valid memory, so the only pointer that can fail in the
// ADC_BulkPoll row is the one passed to the poll.
constexpr Setup StartBulkAcquisition{[](usbsim::SimDevice&) { ADC_BulkAcquire(Slot, 64, Room()); }};
// The monitor reads the counters all the time.
constexpr Setup StartPulseWidths{[](usbsim::SimDevice&) { CTR_StartMeasuringPulseWidth(Slot); }, false};
// Gives ADC_BulkContinuousEnd and ADC_BulkContinuousDebug a running acquisition to act on. Its
// buffer size of 1024 and count of 4 are the same ones the start rows use when they try something
// else.
constexpr Setup StartContinuous{
    [](usbsim::SimDevice&) { ADC_BulkContinuousCallbackStart(Slot, 1024, 4, 0, IgnoreSamples); }};
// For requests no firmware model of the product answers.
constexpr Setup AnswerEveryRequest{[](usbsim::SimDevice& device) {
    // The match has no field set, and the reply is 64 zero bytes whatever was asked. With its
    // request answered, an operation gets as far as using the caller's pointer, and the row can
    // expect NoAccess instead of the code of a failed request.
    device.Answer(usbsim::RequestMatch{}, usbsim::ControlReply::Ack(usbsim::Bytes(64, 0)));
}};

// One row tries one argument and becomes two cases, nil and the inaccessible page, or only the nil
// case when badCode is NotTried. An operation with several pointers has a row for each. The last
// two members have defaults, so most rows stop at the call; GetPipes needs a binding but no setup
// and writes {} to step over it.
struct PointerRow {
    const char* operation;
    // Used only for the case's name: operation, blank, argument, then the form tried, as in
    // "GetPipes pPipes nil".
    const char* argument;
    uint16_t product;
    // A 0 here marks an argument that may be nil, such as each output of QueryDeviceInfo: the call
    // still has to succeed. Only the value Nil adds the check that nothing was sent;
    // ERROR_PATH_NOT_FOUND for a nil CalFileName, for example, is compared as a code alone.
    uint32_t nilCode;
    // The code shows whether the pointer is reached at all. ADC_GetTrigScan with a time-out of 0
    // expects ERROR_TIMEOUT, since counts are withheld after a time-out and the buffer is not
    // written; ADC_GetTrigScanV does hand over its volts then, so the same page gives NoAccess.
    // The two Callback arguments use NotTried.
    uint32_t badCode;
    // Passes the tried pointer in one place and valid values in all others, so that a wrong code
    // can be put down to that argument. A new row has to keep to this, or its two cases no longer
    // say which argument was refused.
    uint32_t (*call)(void* pointer);
    Setup setup = {};
    // How the simulated device is bound when it is attached. The GetPipes rows are the ones that
    // ask for WinUSB instead of the default.
    usbsim::Binding binding = usbsim::Binding::KernelDriver;
};

// clang-format off
const PointerRow PointerRows[] = {
    {"QueryDeviceInfo", "pPID", Ports, 0, Guard, [](void* p) { return QueryDeviceInfo(Slot, As<uint32_t>(p), Fresh(64u), RoomAs<char>(), nullptr, nullptr); }},
    {"QueryDeviceInfo", "pNameSize", Ports, 0, Guard, [](void* p) { return QueryDeviceInfo(Slot, nullptr, As<uint32_t>(p), RoomAs<char>(), nullptr, nullptr); }},
    {"QueryDeviceInfo", "pName", Ports, 0, Guard, [](void* p) { return QueryDeviceInfo(Slot, nullptr, Fresh(64u), As<char>(p), nullptr, nullptr); }},
    {"QueryDeviceInfo", "pDIOBytes", Ports, 0, Guard, [](void* p) { return QueryDeviceInfo(Slot, nullptr, nullptr, nullptr, As<uint32_t>(p), nullptr); }},
    {"QueryDeviceInfo", "pCounters", Ports, 0, Guard, [](void* p) { return QueryDeviceInfo(Slot, nullptr, nullptr, nullptr, nullptr, As<uint32_t>(p)); }},
    {"GetDeviceSerialNumber", "pSerialNumber", Ports, Nil, NoAccess, [](void* p) { return GetDeviceSerialNumber(Slot, As<uint64_t>(p)); }},
    {"GetDeviceUniqueStr", "pDataSize", Ports, Nil, NoAccess, [](void* p) { return GetDeviceUniqueStr(Slot, As<uint32_t>(p), Room()); }},
    {"GetDeviceUniqueStr", "pData", Ports, Nil, NoAccess, [](void* p) { return GetDeviceUniqueStr(Slot, Fresh(64u), p); }},
    {"GenericVendorRead", "pDataSize", Ports, Nil, NoAccess, [](void* p) { return GenericVendorRead(Slot, 0xA2, 0, 0, As<uint32_t>(p), Room()); }},
    {"GenericVendorRead", "pData", Ports, NoAccess, NoAccess, [](void* p) { return GenericVendorRead(Slot, 0xA2, 0, 0, Fresh(4u), p); }},
    {"GenericVendorWrite", "pData", Ports, Nil, NoAccess, [](void* p) { return GenericVendorWrite(Slot, 0x12, 0, 0, 4, p); }},
    {"KVO_GenericBulkIn", "pData", Ports, Nil, NoAccess, [](void* p) { return KVO_GenericBulkIn(Slot, 0x86, p, 4, Fresh(0u)); }},
    {"KVO_GenericBulkIn", "pBytesTransferred", Ports, 0, NoAccess, [](void* p) { return KVO_GenericBulkIn(Slot, 0x86, Room(), 0, As<uint32_t>(p)); }},
    {"KVO_GenericBulkOut", "pData", Ports, Nil, NoAccess, [](void* p) { return KVO_GenericBulkOut(Slot, 0x02, p, 4, Fresh(0u)); }},
    {"KVO_GenericBulkOut", "pBytesTransferred", Ports, 0, NoAccess, [](void* p) { return KVO_GenericBulkOut(Slot, 0x02, Room(), 4, As<uint32_t>(p)); }},
    {"GetPipes", "pPipeCount", Ports, Nil, NoAccess, [](void* p) { return GetPipes(Slot, As<uint32_t>(p), RoomAs<uint32_t>()); }, {}, usbsim::Binding::WinUSB},
    {"GetPipes", "pPipes", Ports, Nil, NoAccess, [](void* p) { return GetPipes(Slot, Fresh(8u), As<uint32_t>(p)); }, {}, usbsim::Binding::WinUSB},
    {"GetDeviceHandle", "pHandle", Ports, Nil, NoAccess, [](void* p) { return GetDeviceHandle(Slot, As<uint32_t>(p)); }},
    {"DIO_Configure", "pOutMask", Ports, Nil, NoAccess, [](void* p) { return DIO_Configure(Slot, 0, p, Room()); }},
    {"DIO_Configure", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_Configure(Slot, 0, Room(), p); }},
    {"DIO_ConfigureEx", "pOutMask", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_ConfigureEx(Slot, p, Room(), Room()); }},
    {"DIO_ConfigureEx", "pData", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_ConfigureEx(Slot, Room(), p, Room()); }},
    {"DIO_ConfigureEx", "pTristateMask", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_ConfigureEx(Slot, Room(), Room(), p); }},
    {"DIO_ConfigurationQuery", "pOutMask", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_ConfigurationQuery(Slot, p, Room()); }},
    {"DIO_ConfigurationQuery", "pTristateMask", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_ConfigurationQuery(Slot, Room(), p); }},
    {"DIO_WriteAll", "pData", Ports, Nil, Guard, [](void* p) { return DIO_WriteAll(Slot, p); }},
    {"DIO_Read1", "pValue", Ports, Nil, Guard, [](void* p) { return DIO_Read1(Slot, 0, As<uint8_t>(p)); }},
    {"DIO_Read8", "pValue", Ports, Nil, Guard, [](void* p) { return DIO_Read8(Slot, 0, As<uint8_t>(p)); }},
    {"DIO_ReadAll", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_ReadAll(Slot, p); }},
    {"TARQEN_GetStreamStatus", "pStatus", StreamPorts, Nil, NoAccess, [](void* p) { return TARQEN_GetStreamStatus(Slot, As<uint32_t>(p)); }, AnswerEveryRequest},
    {"TARQEN_OfflineRead1", "pValue", Ports, Nil, NoAccess, [](void* p) { return TARQEN_OfflineRead1(Slot, 0, As<uint16_t>(p)); }, AnswerEveryRequest},
    {"DEB_BulkOut", "pData", Ports, Nil, NoAccess, [](void* p) { return DEB_BulkOut(Slot, 0x02, p, 4); }},
    {"DACMultiDirect", "pEntries", AnalogOut, Nil, NoAccess, [](void* p) { return DACMultiDirect(Slot, As<TDACChannelValue>(p), 1); }},
    {"DACDIO_WriteAll", "pDACData", AnalogOut, Nil, Guard, [](void* p) { return DACDIO_WriteAll(Slot, As<uint16_t>(p), RoomAs<uint8_t>()); }},
    {"DACDIO_WriteAll", "pDIOData", AnalogOut, Nil, Guard, [](void* p) { return DACDIO_WriteAll(Slot, RoomAs<uint16_t>(), As<uint8_t>(p)); }},
    {"DACSetChannelCal", "pFileName", AnalogOut, Nil, NoAccess, [](void* p) { return DACSetChannelCal(Slot, 0, As<char>(p)); }},
    {"DIO_StreamSetClocks", "pClockAHz", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_StreamSetClocks(Slot, As<double>(p), Fresh(0.0)); }},
    {"DIO_StreamSetClocks", "pClockBHz", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_StreamSetClocks(Slot, Fresh(0.0), As<double>(p)); }},
    {"DIO_StreamFrame", "pFrameData", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_StreamFrame(Slot, 4, p, Fresh(0u)); }, OpenDigitalStream},
    {"DIO_StreamFrame", "pBytesTransferred", StreamPorts, Nil, Guard, [](void* p) { return DIO_StreamFrame(Slot, 4, Room(), As<uint32_t>(p)); }, OpenDigitalStream},
    {"TARQEN_SetDefaultsTable", "pData", Ports, Nil, NoAccess, [](void* p) { return TARQEN_SetDefaultsTable(Slot, p, Fresh(16u)); }},
    {"TARQEN_SetDefaultsTable", "pDataSize", Ports, Nil, Guard, [](void* p) { return TARQEN_SetDefaultsTable(Slot, Room(), As<uint32_t>(p)); }},
    {"TARQEN_GetDefaultsTable", "pData", Ports, Nil, NoAccess, [](void* p) { return TARQEN_GetDefaultsTable(Slot, p, Fresh(16u)); }},
    {"TARQEN_GetDefaultsTable", "pDataSize", Ports, Nil, Guard, [](void* p) { return TARQEN_GetDefaultsTable(Slot, Room(), As<uint32_t>(p)); }},
    {"TARQEN_SetGlobalTickRate", "pHz", Ports, Nil, Guard, [](void* p) { return TARQEN_SetGlobalTickRate(Slot, As<double>(p)); }},
    {"DIO_Automap_SetTable", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_Automap_SetTable(Slot, p, Fresh(4u)); }},
    {"DIO_Automap_SetTable", "pDataSize", Ports, Nil, Guard, [](void* p) { return DIO_Automap_SetTable(Slot, Room(), As<uint32_t>(p)); }},
    {"DIO_Automap_AddEntry", "pEntry", Ports, Nil, NoAccess, [](void* p) { return DIO_Automap_AddEntry(Slot, As<uint16_t>(p)); }},
    {"DIO_Automap_SetTickDivisor", "pDivisor", Ports, Nil, NoAccess, [](void* p) { return DIO_Automap_SetTickDivisor(Slot, As<uint8_t>(p)); }},
    {"DIO_PWM_SetAll", "pDivisor", Ports, Nil, NoAccess, [](void* p) { return DIO_PWM_SetAll(Slot, As<uint8_t>(p), Room(), Fresh(4u)); }},
    {"DIO_PWM_SetAll", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_PWM_SetAll(Slot, Fresh(uint8_t{1}), p, Fresh(4u)); }},
    {"DIO_PWM_SetAll", "pDataSize", Ports, Nil, Guard, [](void* p) { return DIO_PWM_SetAll(Slot, Fresh(uint8_t{1}), Room(), As<uint32_t>(p)); }},
    {"DIO_Latch_SetDivisor", "pDivisor", Ports, Nil, NoAccess, [](void* p) { return DIO_Latch_SetDivisor(Slot, As<uint8_t>(p)); }},
    {"DIO_Latch_Read", "pLatchA", Ports, Nil, NoAccess, [](void* p) { return DIO_Latch_Read(Slot, p, Room(), Room(), Fresh(4u)); }},
    {"DIO_Latch_Read", "pLatchB", Ports, Nil, NoAccess, [](void* p) { return DIO_Latch_Read(Slot, Room(), p, Room(), Fresh(4u)); }},
    {"DIO_Latch_Read", "pLatchC", Ports, Nil, NoAccess, [](void* p) { return DIO_Latch_Read(Slot, Room(), Room(), p, Fresh(4u)); }},
    {"DIO_Latch_Read", "pDataSize", Ports, Nil, Guard, [](void* p) { return DIO_Latch_Read(Slot, Room(), Room(), Room(), As<uint32_t>(p)); }},
    {"DIO_Deb_SetConfig", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_Deb_SetConfig(Slot, p, Fresh(4u)); }},
    {"DIO_Deb_SetConfig", "pDataSize", Ports, Nil, Guard, [](void* p) { return DIO_Deb_SetConfig(Slot, Room(), As<uint32_t>(p)); }},
    {"DIO_Deb_ReadAll", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_Deb_ReadAll(Slot, p); }},
    {"ADC_GetConfig", "pConfig", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetConfig(Slot, p, Fresh(20u)); }},
    {"ADC_GetConfig", "pConfigSize", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetConfig(Slot, Room(), As<uint32_t>(p)); }},
    {"ADC_SetConfig", "pConfig", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_SetConfig(Slot, p, Fresh(20u)); }},
    {"ADC_SetConfig", "pConfigSize", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_SetConfig(Slot, Room(), As<uint32_t>(p)); }},
    {"ADC_RangeAll", "pRangeCodes", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_RangeAll(Slot, As<uint8_t>(p), 0); }},
    {"ADC_BulkAcquire", "pBuf", AnalogIn, Nil, NoAccess, [](void* p) { return AcquiredInto(p); }},
    {"ADC_BulkPoll", "pBytesLeft", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_BulkPoll(Slot, As<uint32_t>(p)); }, StartBulkAcquisition},
    {"CTR_8254ReadModeLoad", "pValue", Ports, Nil, NoAccess, [](void* p) { return CTR_8254ReadModeLoad(Slot, 0, 0, 2, 100, As<uint16_t>(p)); }},
    {"CTR_8254Read", "pValue", Ports, Nil, NoAccess, [](void* p) { return CTR_8254Read(Slot, 0, 0, As<uint16_t>(p)); }},
    {"CTR_8254ReadStatus", "pValue", Ports, Nil, NoAccess, [](void* p) { return CTR_8254ReadStatus(Slot, 0, 0, As<uint16_t>(p), Fresh(uint8_t{0})); }},
    {"CTR_8254ReadStatus", "pStatus", Ports, Nil, NoAccess, [](void* p) { return CTR_8254ReadStatus(Slot, 0, 0, Fresh(uint16_t{0}), As<uint8_t>(p)); }},
    {"CTR_8254ReadAll", "pData", Ports, Nil, NoAccess, [](void* p) { return CTR_8254ReadAll(Slot, p); }},
    {"CTR_8254ReadLatched", "pData", Ports, Nil, NoAccess, [](void* p) { return CTR_8254ReadLatched(Slot, p); }},
    {"CTR_WaitForGate", "pData", GatedCounters, Nil, NoAccess, [](void* p) { return CTR_WaitForGate(Slot, 0, As<uint16_t>(p)); }},
    {"CTR_StartOutputFreq", "pHz", Ports, Nil, NoAccess, [](void* p) { return CTR_StartOutputFreq(Slot, 0, As<double>(p)); }},
    {"CTR_GetPulseWidthMeasurement", "pWidth", Ports, Nil, NoAccess, [](void* p) { return CTR_GetPulseWidthMeasurement(Slot, 0, 0, As<uint16_t>(p)); }, StartPulseWidths},
    {"DACOutputOpen", "pClockHz", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputOpen(Slot, As<double>(p)); }},
    {"DACOutputSetClock", "pClockHz", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputSetClock(Slot, As<double>(p)); }},
    {"DACOutputFrame", "pFrameData", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputFrame(Slot, 4, As<uint16_t>(p)); }, OpenOutputStream},
    {"DACOutputFrameRaw", "pFrameData", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputFrameRaw(Slot, 4, As<uint16_t>(p)); }, OpenOutputStream},
    {"DACOutputProcess", "pClockHz", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputProcess(Slot, As<double>(p), 4, RoomAs<uint16_t>()); }},
    {"DACOutputProcess", "pSamples", OutputStream, Nil, NoAccess, [](void* p) { return DACOutputProcess(Slot, Fresh(1000.0), 4, As<uint16_t>(p)); }},
    {"CustomEEPROMRead", "pDataSize", Ports, Nil, NoAccess, [](void* p) { return CustomEEPROMRead(Slot, 0, As<uint32_t>(p), Room()); }},
    {"CustomEEPROMRead", "pData", Ports, Nil, NoAccess, [](void* p) { return CustomEEPROMRead(Slot, 0, Fresh(4u), p); }},
    {"CustomEEPROMWrite", "pData", Ports, Nil, NoAccess, [](void* p) { return CustomEEPROMWrite(Slot, 0, 4, p); }},
    {"GetDeviceByEEPROMData (its code)", "pData", Ports, Nil, NoAccess, [](void* p) { GetDeviceByEEPROMData(0, 4, p); return GetLastError(); }},
    {"TARQEN_FlashRead", "pDataSize", AnalogOut, Nil, NoAccess, [](void* p) { return TARQEN_FlashRead(Slot, 0, As<uint32_t>(p), Room()); }},
    {"TARQEN_FlashRead", "pData", AnalogOut, Nil, NoAccess, [](void* p) { return TARQEN_FlashRead(Slot, 0, Fresh(4u), p); }},
    {"TARQEN_FlashWrite", "pData", AnalogOut, Nil, NoAccess, [](void* p) { return TARQEN_FlashWrite(Slot, 0, 4, p); }},
    {"DIO_SPI_Read", "pValue", StreamPorts, Nil, NoAccess, [](void* p) { return DIO_SPI_Read(Slot, 0, 0, As<uint8_t>(p)); }, AnswerEveryRequest},
    {"DIO_QMR_DoSync", "pSyncRateHz", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_DoSync(Slot, As<double>(p), Fresh(0.001), Fresh(0.001), Fresh(0.001)); }},
    {"DIO_QMR_DoSync", "pDurationA", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_DoSync(Slot, Fresh(100.0), As<double>(p), Fresh(0.001), Fresh(0.001)); }},
    {"DIO_QMR_DoSync", "pDurationB", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_DoSync(Slot, Fresh(100.0), Fresh(0.001), As<double>(p), Fresh(0.001)); }},
    {"DIO_QMR_DoSync", "pDurationC", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_DoSync(Slot, Fresh(100.0), Fresh(0.001), Fresh(0.001), As<double>(p)); }},
    {"DIO_QMR_DebounceReadAll", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_DebounceReadAll(Slot, p); }, AnswerEveryRequest},
    {"DIO_QMR_ReadAllString", "pData", Ports, Nil, NoAccess, [](void* p) { return DIO_QMR_ReadAllString(Slot, p, Fresh(8u)); }},
    {"DIO_QMR_ReadAllString", "pSize", Ports, Nil, Guard, [](void* p) { return DIO_QMR_ReadAllString(Slot, Room(), As<uint32_t>(p)); }},
    {"DAC_QMR_SetRangeLimits", "pLimits", Ports, Nil, NoAccess, [](void* p) { return DAC_QMR_SetRangeLimits(Slot, p); }},
    {"ADC_GetImmediate", "pSample", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetImmediate(Slot, 0, As<uint16_t>(p)); }},
    {"ADC_GetScan", "pCounts", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetScan(Slot, As<uint16_t>(p)); }},
    {"ADC_GetScanV", "pVolts", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetScanV(Slot, As<double>(p)); }},
    {"ADC_GetTrigScan", "pCounts", AnalogIn, Nil, ERROR_TIMEOUT, [](void* p) { return ADC_GetTrigScan(Slot, As<uint16_t>(p), 0); }},
    {"ADC_GetTrigScanV", "pVolts", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetTrigScanV(Slot, As<double>(p), 0); }},
    {"ADC_GetChannelV", "pVolts", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_GetChannelV(Slot, 0, As<double>(p)); }},
    {"ADC_BulkContinuousCallbackStart", "Callback", AnalogIn, Nil, NotTried, [](void* p) { return ADC_BulkContinuousCallbackStart(Slot, 1024, 4, 0, reinterpret_cast<PContCallback>(p)); }},
    {"ADC_BulkContinuousCallbackStartClocked", "Callback", AnalogIn, Nil, NotTried, [](void* p) { return ADC_BulkContinuousCallbackStartClocked(Slot, 1024, 4, 0, reinterpret_cast<PContCallback>(p), Fresh(1000.0)); }},
    {"ADC_BulkContinuousCallbackStartClocked", "pHz", AnalogIn, Nil, Guard, [](void* p) { return ADC_BulkContinuousCallbackStartClocked(Slot, 1024, 4, 0, IgnoreSamples, As<double>(p)); }},
    {"ADC_BulkContinuousEnd", "pIOStatus", AnalogIn, 0, Guard, [](void* p) { return ADC_BulkContinuousEnd(Slot, As<uint32_t>(p)); }, StartContinuous},
    {"ADC_BulkContinuousDebug", "Blanks", AnalogIn, Nil, Guard, [](void* p) { return ADC_BulkContinuousDebug(Slot, As<uint32_t>(p), Fresh(0u), Fresh(0u)); }, StartContinuous},
    {"ADC_BulkContinuousDebug", "Accessings", AnalogIn, Nil, Guard, [](void* p) { return ADC_BulkContinuousDebug(Slot, Fresh(0u), As<uint32_t>(p), Fresh(0u)); }, StartContinuous},
    {"ADC_BulkContinuousDebug", "GotDatas", AnalogIn, Nil, Guard, [](void* p) { return ADC_BulkContinuousDebug(Slot, Fresh(0u), Fresh(0u), As<uint32_t>(p)); }, StartContinuous},
    {"ADC_GetFastITScanV", "pVolts", AnalogIn, Nil, Guard, [](void* p) { return ADC_GetFastITScanV(Slot, As<double>(p)); }, InitFastScan},
    {"ADC_GetITScanV", "pVolts", AnalogIn, Nil, Guard, [](void* p) { return ADC_GetITScanV(Slot, As<double>(p)); }},
    {"ADC_QMR_GetFastScanV", "pVolts", AnalogIn, Nil, ERROR_TIMEOUT, [](void* p) { return ADC_QMR_GetFastScanV(Slot, As<double>(p)); }, InitQmrFastScan},
    {"ADC_SetCalAndSave", "CalFileName", AnalogIn, ERROR_PATH_NOT_FOUND, NoAccess, [](void* p) { return ADC_SetCalAndSave(Slot, As<char>(p), nullptr); }},
    {"ADC_SetCalAndSave", "SaveFileName", AnalogIn, 0, NoAccess, [](void* p) { return ADC_SetCalAndSave(Slot, ":NONE:", As<char>(p)); }},
    {"ADC_SetCal", "CalFileName", AnalogIn, ERROR_PATH_NOT_FOUND, NoAccess, [](void* p) { return ADC_SetCal(Slot, As<char>(p)); }},
    {"ADC_Initialize", "pConfig", AnalogIn, 0, NoAccess, [](void* p) { return ADC_Initialize(Slot, p, Fresh(20u), ":NONE:"); }},
    {"ADC_Initialize", "pConfigSize", AnalogIn, Nil, NoAccess, [](void* p) { return ADC_Initialize(Slot, Room(), As<uint32_t>(p), ":NONE:"); }},
    {"ADC_Initialize", "CalFileName", AnalogIn, 0, NoAccess, [](void* p) { return ADC_Initialize(Slot, Room(), Fresh(20u), As<char>(p)); }},
    {"ADC_GetCalRefV", "pVolts", AnalogIn, Nil, Guard, [](void* p) { return ADC_GetCalRefV(Slot, 0, As<double>(p)); }},
};
// clang-format on

// The sizes every size case is tried at.
constexpr uint32_t SizeEdges[] = {0, 1, 65535, 65536, 0x80000000, 0xFFFFFFFF};

// One row becomes up to six cases, one for each entry of SizeEdges that is not marked NotTried.
// The other arguments are valid, as in the pointer table, so the size alone decides the code.
struct SizeRow {
    const char* operation;
    const char* argument;
    uint16_t product;
    // Matched to SizeEdges by position. The array grows with that list, but a row with too few
    // codes still compiles and the rest become 0, which means success; a new edge therefore needs
    // a new code in every row. The codes need not rise with the size: ADC_BulkAcquire refuses 1
    // and 65535 but takes 65536.
    uint32_t codes[std::size(SizeEdges)];  // the code at each edge, NotTried where the device would wait
    // Receives the bare number and brings it into the form the operation wants: Fresh(n) where the
    // size is read through a pointer, or a cast where it is signed. DACMultiDirect thus gets -1
    // for the edge 0xFFFFFFFF and still has to return 0.
    uint32_t (*call)(uint32_t size);
    Setup setup = {};
    usbsim::Binding binding = usbsim::Binding::KernelDriver;
};

// clang-format off
const SizeRow SizeRows[] = {
    {"GenericVendorRead", "*pDataSize", Ports, {0, 0, 0, Refused, Refused, Refused}, [](uint32_t n) { return GenericVendorRead(Slot, 0xA2, 0, 0, Fresh(n), Room()); }},
    {"GenericVendorWrite", "DataSize", Ports, {0, 0, 0, Refused, Refused, Refused}, [](uint32_t n) { return GenericVendorWrite(Slot, 0x12, 0, 0, n, Room()); }},
    {"KVO_GenericBulkIn", "DataSize", Ports, {0, NotTried, NotTried, NotTried, Refused, Refused}, [](uint32_t n) { return KVO_GenericBulkIn(Slot, 0x86, Room(), n, Fresh(0u)); }},
    {"KVO_GenericBulkOut", "DataSize", Ports, {0, 0, 0, 0, Refused, Refused}, [](uint32_t n) { return KVO_GenericBulkOut(Slot, 0x02, Room(), n, Fresh(0u)); }},
    {"DEB_BulkOut", "DataSize", Ports, {0, 0, 0, 0, Refused, Refused}, [](uint32_t n) { return DEB_BulkOut(Slot, 0x02, Room(), n); }},
    {"GetDeviceUniqueStr", "*pDataSize", Ports, {0, 0, 0, 0, 0, 0}, [](uint32_t n) { return GetDeviceUniqueStr(Slot, Fresh(n), Room()); }},
    {"QueryDeviceInfo", "*pNameSize", Ports, {0, 0, 0, 0, 0, 0}, [](uint32_t n) { return QueryDeviceInfo(Slot, nullptr, Fresh(n), RoomAs<char>(), nullptr, nullptr); }},
    {"GetPipes", "*pPipeCount", Ports, {0, 0, 0, 0, 0, 0}, [](uint32_t n) { return GetPipes(Slot, Fresh(n), RoomAs<uint32_t>()); }, {}, usbsim::Binding::WinUSB},
    {"CustomEEPROMRead", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return CustomEEPROMRead(Slot, 0, Fresh(n), Room()); }},
    {"CustomEEPROMWrite", "DataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return CustomEEPROMWrite(Slot, 0, n, Room()); }},
    {"TARQEN_FlashRead", "*pDataSize", AnalogOut, {0, 0, 0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return TARQEN_FlashRead(Slot, 0, Fresh(n), Room()); }},
    {"TARQEN_FlashWrite", "DataSize", AnalogOut, {0, 0, 0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return TARQEN_FlashWrite(Slot, 0, n, Room()); }},
    {"TARQEN_SetDefaultsTable", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return TARQEN_SetDefaultsTable(Slot, Room(), Fresh(n)); }},
    {"TARQEN_GetDefaultsTable", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return TARQEN_GetDefaultsTable(Slot, Room(), Fresh(n)); }},
    {"TARQEN_SetStreamingBlockSize", "BlockSize", StreamPorts, {Refused, 0, 0, 0, Refused, Refused}, [](uint32_t n) { return TARQEN_SetStreamingBlockSize(Slot, n); }},
    {"DIO_StreamFrame", "FramePoints", StreamPorts, {Refused, 0, 0, 0, Refused, Refused}, [](uint32_t n) { return DIO_StreamFrame(Slot, n, Room(), Fresh(0u)); }, OpenDigitalStream},
    {"DIO_Automap_SetTable", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return DIO_Automap_SetTable(Slot, Room(), Fresh(n)); }},
    {"DIO_PWM_SetAll", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return DIO_PWM_SetAll(Slot, Fresh(uint8_t{1}), Room(), Fresh(n)); }},
    {"DIO_Latch_Read", "*pDataSize", Ports, {ERROR_INVALID_DATA, ERROR_INVALID_DATA, ERROR_INVALID_DATA, ERROR_INVALID_DATA, ERROR_INVALID_DATA, ERROR_INVALID_DATA}, [](uint32_t n) { return DIO_Latch_Read(Slot, Room(), Room(), Room(), Fresh(n)); }},
    {"DIO_Deb_SetConfig", "*pDataSize", Ports, {0, 0, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH, ERROR_BAD_LENGTH}, [](uint32_t n) { return DIO_Deb_SetConfig(Slot, Room(), Fresh(n)); }},
    {"DIO_QMR_ReadAllString", "*pSize", Ports, {0, 0, 0, TooLarge, TooLarge, TooLarge}, [](uint32_t n) { return DIO_QMR_ReadAllString(Slot, Room(), Fresh(n)); }},
    {"ADC_GetConfig", "*pConfigSize", AnalogIn, {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER, 0, 0, 0, 0}, [](uint32_t n) { return ADC_GetConfig(Slot, Room(), Fresh(n)); }},
    {"ADC_SetConfig", "*pConfigSize", AnalogIn, {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER, 0, 0, 0, 0}, [](uint32_t n) { return ADC_SetConfig(Slot, Room(), Fresh(n)); }},
    {"ADC_BulkAcquire", "BufSize", AnalogIn, {0, Refused, Refused, 0, Refused, Refused}, [](uint32_t n) { return ADC_BulkAcquire(Slot, n, Room()); }},
    {"ADC_SetFastITScanVChannels", "ChannelCount", AnalogIn, {Refused, 0, 0, 0, 0, 0}, [](uint32_t n) { return ADC_SetFastITScanVChannels(Slot, n); }, InitFastScan},
    {"ADC_BulkContinuousCallbackStart", "BufSize", AnalogIn, {ERROR_INVALID_USER_BUFFER, ERROR_INVALID_USER_BUFFER, ERROR_INVALID_USER_BUFFER, 0, Refused, ERROR_INVALID_USER_BUFFER}, [](uint32_t n) { return ADC_BulkContinuousCallbackStart(Slot, n, 4, 0, IgnoreSamples); }},
    {"ADC_BulkContinuousCallbackStart", "BaseBufCount", AnalogIn, {0, 0, 0, 0, TooLarge, TooLarge}, [](uint32_t n) { return ADC_BulkContinuousCallbackStart(Slot, 1024, n, 0, IgnoreSamples); }},
    {"ADC_BulkContinuousCallbackStartClocked", "BufSize", AnalogIn, {ERROR_INVALID_USER_BUFFER, ERROR_INVALID_USER_BUFFER, ERROR_INVALID_USER_BUFFER, 0, Refused, ERROR_INVALID_USER_BUFFER}, [](uint32_t n) { return ADC_BulkContinuousCallbackStartClocked(Slot, n, 4, 0, IgnoreSamples, Fresh(1000.0)); }},
    {"DACMultiDirect", "Count", AnalogOut, {0, 0, 0, 0, 0, 0}, [](uint32_t n) { return DACMultiDirect(Slot, RoomAs<TDACChannelValue>(), static_cast<int32_t>(n)); }},
    {"DACOutputSetCount", "ChannelCount", OutputStream, {Refused, 0, TooLarge, TooLarge, TooLarge, TooLarge}, [](uint32_t n) { return DACOutputSetCount(Slot, n); }, OpenOutputStream},
    {"DACOutputFrame", "FramePoints", OutputStream, {Refused, 0, TooLarge, TooLarge, TooLarge, TooLarge}, [](uint32_t n) { return DACOutputFrame(Slot, n, RoomAs<uint16_t>()); }, OpenOutputStream},
    {"DACOutputFrameRaw", "FramePoints", OutputStream, {Refused, 0, TooLarge, TooLarge, TooLarge, TooLarge}, [](uint32_t n) { return DACOutputFrameRaw(Slot, n, RoomAs<uint16_t>()); }, OpenOutputStream},
    {"DACOutputProcess", "NumSamples", OutputStream, {0, 0, 0, 0, TooLarge, TooLarge}, [](uint32_t n) { return DACOutputProcess(Slot, Fresh(1000.0), n, RoomAs<uint16_t>()); }},
    {"GetDeviceByEEPROMData", "DataSize", Ports, {0, NoDevice, NoDevice, NoDevice, NoDevice, NoDevice}, [](uint32_t n) { return GetDeviceByEEPROMData(0, n, Room()); }},
};
// clang-format on

struct Case {
    // Printed beside a mismatch. All cases share one test, so this text is what tells which of
    // them failed.
    std::string name;
    uint16_t product;
    uint32_t expected;
    bool nothingSent;  // the case must fail before anything reaches the device
    // A std::function, unlike the rows' plain pointers, because each call carries its row and the
    // pointer or size to pass. It takes no argument, so RunCase treats both tables alike.
    std::function<uint32_t()> call;
    // A copy of the row's setup; RunCase runs it after the device is open and before the log is
    // cleared.
    Setup setup;
    usbsim::Binding binding;
};

// Flattens both tables into one list, pointer rows first. The calls keep references to rows, which
// is sound because the tables live as long as the program. The inaccessible address is only stored
// here, so its page has to stay mapped until the last case has run.
std::vector<Case> AllCases(void* inaccessible) {
    std::vector<Case> cases;
    for (const PointerRow& row : PointerRows) {
        const std::string name = std::string(row.operation) + " " + row.argument;
        // The log is checked only when the code is Nil and the setup is quiet. DIO_ReadAll
        // qualifies; QueryDeviceInfo does not, as it expects 0; CTR_GetPulseWidthMeasurement does
        // not either, because its monitor keeps reading the counters.
        cases.push_back({name + " nil", row.product, row.nilCode, row.nilCode == Nil && row.setup.quiet,
                         [&row] { return row.call(nullptr); }, row.setup, row.binding});
        // Leaves out the second form where a row has no code for it. The nil case above has
        // already been added.
        if (row.badCode != NotTried)
            cases.push_back({name + " without access", row.product, row.badCode, false,
                             [&row, inaccessible] { return row.call(inaccessible); }, row.setup, row.binding});
    }
    for (const SizeRow& row : SizeRows)
        for (size_t edge = 0; edge < std::size(SizeEdges); ++edge) {
            // The same index picks the code and the size, which is why NotTried has to hold a
            // place in the row and cannot simply be left out. For KVO_GenericBulkIn edges 1 to 3
            // are skipped, leaving the cases for 0, 0x80000000 and 0xFFFFFFFF.
            const uint32_t code = row.codes[edge];
            if (code == NotTried) continue;
            // A local copy for the lambda to capture by value: the call runs long after this loop
            // has ended, when edge no longer exists.
            const uint32_t size = SizeEdges[edge];
            // The size is printed in decimal, so the edge 0x80000000 appears as "= 2147483648" in
            // a failure.
            const std::string name = std::string(row.operation) + " " + row.argument + " = " + std::to_string(size);
            // Only these two codes promise that nothing was sent. ERROR_BAD_LENGTH,
            // ERROR_INVALID_DATA and the buffer errors are compared as codes, with no claim about
            // the log.
            const bool refused = code == TooLarge || code == Refused;
            cases.push_back({name, row.product, code, refused && row.setup.quiet,
                             [&row, size] { return row.call(size); }, row.setup, row.binding});
        }
    return cases;
}

// Each case has a simulated bus of its own, in its own process, so cases run side by side.
constexpr size_t ChildrenAtOnce = 8;

// Adds nothing to the fixture; it gives the test its suite name.
class CallerArguments : public tarqen::test::DeviceFixture {};

// The child's side: a fresh device, initialized (and the setup run) before the
// log is cleared, so the log then holds only what the operation itself sent.
std::pair<uint32_t, bool> RunCase(const Case& c) {
    // The whole start-up is repeated for each case, so no state of the library or device carries
    // over from one case to the next.
    EnsureLibraryStarted();
    // The device is put on the bus before ScanDevices runs, so that the scan can find it and the
    // operation can reach it through Slot.
    auto device = usbsim::SimBus::Instance().Attach(c.product, c.binding);
    ScanDevices();
    device->AddModel(std::make_shared<usbsim::ExtendedFeaturesModel>());  // for the extended-feature senders
    // This copy serves only the two calls below. The operations in the tables and the setups name
    // Slot itself.
    uint32_t slot = Slot;
    OpenDevice(slot);
    // Without this, the first operation that needs the answer would ask for it after the log is
    // cleared, and a case that must send nothing would fail for a request that has nothing to do
    // with its argument.
    RequireFirmware20(slot);  // the firmware's answer is kept: the operations ask only once
    if (c.setup.prepare) c.setup.prepare(*device);
    // Has to stay the last step before the call. Anything the opening or the setup sent would
    // otherwise be counted against the operation.
    device->Log().Clear();
    const uint32_t code = c.call();
    // The log is read as soon as the operation returns. The second value is true when it is empty,
    // and the test holds it against the case's nothingSent.
    return {code, device->Log().Size() == 0};
}

// Builds the full list in the parent, runs each case in a child and then compares the outcomes one
// by one. A mismatch does not stop the loop, so one run reports every case that differs.
TEST_F(CallerArguments, EveryOperationAnswersHostileArgumentsWithACode) {
    // Declared first and kept to the end of the test, because the cases hold its bare address
    // while the children run.
    InaccessiblePage page;
    ASSERT_TRUE(page.Mapped());
    // The first call to Room, so the mapping is made here in the parent. A failure ends the test
    // before any case can pass the bad address as valid memory.
    ASSERT_NE(Room(), MAP_FAILED);
    const std::vector<Case> cases = AllCases(page.Bytes());
    std::vector<ChildRun> runs;
    // Each run refers to its case in place. The vector is const and outlives the runs, so the
    // references hold.
    for (const Case& c : cases) runs.push_back([&c] { return RunCase(c); });
    // The result is used by index: outcome i has to belong to run i, whatever order the children
    // finish in.
    const std::vector<ChildOutcome> outcomes = RunInChildren(runs, ChildrenAtOnce);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The last field is strict only where the case claims it. With nothingSent true, the child
        // must report an empty log. With it false, the child's own answer is copied into the
        // expectation, so that field always agrees: a NoAccess case passes whether or not a
        // request went out first.
        const ChildOutcome expected{true, 0, c.expected, c.nothingSent || outcomes[i].sentNothing};
        // Compares the descriptions as text, so a failure prints the whole outcome next to the
        // expected one and not just the first field that differs.
        EXPECT_EQ(outcomes[i].Describe(), expected.Describe()) << c.name;
    }
}

}  // namespace
