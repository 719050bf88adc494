/* TARQEN: the C interface to the TARQEN family of USB data-acquisition devices.
 *
 * Every device operation takes a device index first (0 to 31, or
 * TARQEN_FIRST_DEVICE / TARQEN_SOLE_DEVICE) and returns a Windows error code,
 * 0 for success. */
#ifndef TARQEN_H
#define TARQEN_H

#include <stdint.h>

#ifdef __cplusplus
/* C linkage keeps the exported names unmangled, so C programs can link to them and they can be
   looked up by plain name. */
#define TARQEN_EXTERN_C extern "C"
#else
#define TARQEN_EXTERN_C
#endif

#if defined(_WIN32)
#define TARQEN_API TARQEN_EXTERN_C
#else
/* Default visibility keeps these functions exported even when the library is built with hidden
   symbols. */
#define TARQEN_API TARQEN_EXTERN_C __attribute__((visibility("default")))
#endif

/* Device-index values */
#define TARQEN_SOLE_DEVICE 0xFFFFFFFDu  /* the only occupied slot */
/* The special values lie at the top of the 32-bit range, well clear of the real slots 0 to 31. */
#define TARQEN_FIRST_DEVICE 0xFFFFFFFEu /* the lowest occupied slot */
#define TARQEN_NO_DEVICE 0xFFFFFFFFu    /* returned when no device qualifies */

/* Device management and queries */
TARQEN_API uint32_t GetDevices(void);
/* Results come back through the pointers because the return value is the error code. Set
   *pNameSize to the room in pName before the call; afterwards it holds the name's length. The name
   should be read by that length and not by a terminator. */
TARQEN_API uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                                    uint32_t* pDIOBytes, uint32_t* pCounters);
TARQEN_API uint32_t ClearDevices(void);
TARQEN_API uint32_t ResolveDeviceIndex(uint32_t DeviceIndex);
TARQEN_API uint32_t TARQEN_CloseDevice(uint32_t DeviceIndex);
/* Returns a slot index and not an error code. Slot 0 is a valid answer, so compare the result with
   TARQEN_NO_DEVICE instead of testing for 0. */
TARQEN_API uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber);
/* The reverse of GetDeviceBySerialNumber, but with an error code as the return value and the
   number stored through the pointer. */
TARQEN_API uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber);
TARQEN_API uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pDataSize, void* pData);
TARQEN_API uint32_t TARQEN_UploadFirmware(void);
TARQEN_API uint32_t SelectDeviceViaUI(uint64_t Arg1, uint64_t Arg2, uint64_t Arg3, uint64_t Arg4, uint64_t Arg5,
                                      uint64_t Arg6, uint64_t Arg7);

/* Generic transfers */
TARQEN_API uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint32_t* pDataSize, void* pData);
/* Request, Value and Index fill the USB setup packet's fields of those names. The size is passed
   by value here, while GenericVendorRead takes a pointer to it. The packet's length field has 16
   bits, so one control transfer carries at most 65535 bytes. */
TARQEN_API uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                       uint32_t DataSize, void* pData);
/* A bulk read can end with fewer bytes than asked for, so use *pBytesTransferred, and not
   DataSize, to tell how much of pData is filled. */
TARQEN_API uint32_t KVO_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                      uint32_t* pBytesTransferred);
TARQEN_API uint32_t KVO_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                       uint32_t* pBytesTransferred);
TARQEN_API uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes);
/* The handle is returned in 32 bits. Windows handles have 32 significant bits, so a 64-bit caller
   must sign-extend the value when turning it into a HANDLE. */
TARQEN_API uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle);

/* Digital I/O ports */
TARQEN_API uint32_t DIO_Configure(uint32_t DeviceIndex, uint8_t bTristate, void* pOutMask, void* pData);
/* Takes a tristate mask where DIO_Configure takes a single flag for the whole call. The mask comes
   last, after the data, so the arguments do not line up with DIO_Configure. */
TARQEN_API uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, void* pOutMask, void* pData, void* pTristateMask);
/* No buffer size is passed, so both masks must be large enough for the board. Note that
   pTristateMask is the second buffer here but the third in DIO_ConfigureEx. */
TARQEN_API uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, void* pOutMask, void* pTristateMask);
TARQEN_API uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bValue);
TARQEN_API uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Value);
/* Takes one byte per port with no length, so pData must cover the whole board: four bytes for a
   board with four ports. QueryDeviceInfo gives the number through pDIOBytes. */
TARQEN_API uint32_t DIO_WriteAll(uint32_t DeviceIndex, void* pData);
TARQEN_API uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pValue);
TARQEN_API uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pValue);
/* Fills one byte per port, with the same size rule as DIO_WriteAll. A short buffer would be
   overrun, since the call cannot know its length. */
TARQEN_API uint32_t DIO_ReadAll(uint32_t DeviceIndex, void* pData);

/* Stream, FIFO, reset, offline and debug controls */
TARQEN_API uint32_t TARQEN_ClearFIFO(uint32_t DeviceIndex, int32_t Method);
TARQEN_API uint32_t TARQEN_GetStreamStatus(uint32_t DeviceIndex, uint32_t* pStatus);
TARQEN_API uint32_t TARQEN_SetStreamingBlockSize(uint32_t DeviceIndex, uint32_t BlockSize);
TARQEN_API uint32_t TARQEN_ResetChip(uint32_t DeviceIndex);
/* Moves a single 16-bit value per call, although the address has 32 bits. */
TARQEN_API uint32_t TARQEN_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value);
TARQEN_API uint32_t TARQEN_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue);
TARQEN_API uint32_t DEB_SetInterface(uint32_t DeviceIndex, uint16_t InterfaceNumber);
TARQEN_API uint32_t DEB_BulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize); /* answers 50 */
/* Like DEB_BulkIn, this has no way to report a byte count. KVO_GenericBulkOut does. */
TARQEN_API uint32_t DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);

/* Direct analog output and channel calibration */
typedef struct TDACChannelValue {
    /* Two 16-bit fields take 4 bytes without padding, so three entries span 12 bytes. Callers
       build arrays of this type, so its layout is part of the binary interface. */
    uint16_t Channel; /* output channel */
    uint16_t Value;   /* output value in device counts */
} TDACChannelValue;
TARQEN_API uint32_t DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value);
/* Count is the number of entries, not bytes. Each entry names its own channel, so the array can
   address just some of them. */
TARQEN_API uint32_t DACMultiDirect(uint32_t DeviceIndex, const TDACChannelValue* pEntries, int32_t Count);
TARQEN_API uint32_t DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode);
/* Neither array has a length, so both must cover the whole board. Analog values take 16 bits each
   and digital ports 8 bits each. */
TARQEN_API uint32_t DACDIO_WriteAll(uint32_t DeviceIndex, const uint16_t* pDACData, const uint8_t* pDIOData);
TARQEN_API uint32_t DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pFileName);

/* Digital streaming */
TARQEN_API uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead);
/* The rates are passed by pointer to non-const, so the call is free to store other values there.
   Pass variables, and set them again before reusing them as requests. */
TARQEN_API uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double* pClockAHz, double* pClockBHz);
TARQEN_API uint32_t DIO_StreamClose(uint32_t DeviceIndex);
/* The request is counted in points but the result in bytes, so the two numbers cannot be compared
   directly. */
TARQEN_API uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, void* pFrameData,
                                    uint32_t* pBytesTransferred);

/* Defaults tables and tick rate */
TARQEN_API uint32_t TARQEN_SaveStateAsDefaults(uint32_t DeviceIndex);
TARQEN_API uint32_t TARQEN_RestoreFactoryDefaults(uint32_t DeviceIndex);
/* The size is a pointer even though the table is being sent, so it needs a variable and not a
   constant. */
TARQEN_API uint32_t TARQEN_SetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
TARQEN_API uint32_t TARQEN_GetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
TARQEN_API uint32_t TARQEN_SetGlobalTickRate(uint32_t DeviceIndex, double* pHz);

/* Automap, PWM, latch and debounce */
TARQEN_API uint32_t DIO_Automap_ClearTable(uint32_t DeviceIndex);
TARQEN_API uint32_t DIO_Automap_SetTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
TARQEN_API uint32_t DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry);
TARQEN_API uint32_t DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
TARQEN_API uint32_t DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pDivisor, void* pData, uint32_t* pDataSize);
TARQEN_API uint32_t DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
TARQEN_API uint32_t DIO_Latch_Reset(uint32_t DeviceIndex);
/* One size accompanies all three buffers, so a caller cannot state a different size for each. */
TARQEN_API uint32_t DIO_Latch_Read(uint32_t DeviceIndex, void* pLatchA, void* pLatchB, void* pLatchC,
                                   uint32_t* pDataSize);
TARQEN_API uint32_t DIO_Deb_SetConfig(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
TARQEN_API uint32_t DIO_Deb_ReadAll(uint32_t DeviceIndex, void* pData);

/* Analog configuration block */
TARQEN_API uint32_t ADC_GetConfig(uint32_t DeviceIndex, void* pConfig, uint32_t* pConfigSize);
/* Starting from the block that ADC_GetConfig returns lets a caller change one setting and send the
   others back as they were. */
TARQEN_API uint32_t ADC_SetConfig(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize);
/* The codes come as an array without a count, while the differential flag is one value for all of
   them. ADC_Range1 sets a single group instead. */
TARQEN_API uint32_t ADC_RangeAll(uint32_t DeviceIndex, const uint8_t* pRangeCodes, uint32_t bDifferential);
TARQEN_API uint32_t ADC_Range1(uint32_t DeviceIndex, uint32_t RangeGroup, uint8_t RangeCode, uint32_t bDifferential);
TARQEN_API uint32_t ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode);
/* The end channel is part of the scan. With limits 4 and 7, the scan calls store results in
   elements 4 to 7, so their buffer needs 8 elements, not 4. */
TARQEN_API uint32_t ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel);
TARQEN_API uint32_t ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample);

/* Bulk acquisition */
TARQEN_API uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf);
/* Reports what is still to come for the buffer given to ADC_BulkAcquire. That buffer must stay
   allocated while bytes are outstanding, because the transfer writes into it. */
TARQEN_API uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft);
TARQEN_API uint32_t ADC_BulkAbort(uint32_t DeviceIndex);
/* Not offered: they answer 50. */
TARQEN_API uint32_t ADC_Start(void);
/* Like its two neighbours, this takes no device index. The answer 50 is ERROR_NOT_SUPPORTED. */
TARQEN_API uint32_t ADC_Stop(void);
TARQEN_API uint32_t ADC_BulkMode(void);

/* 8254 counters, gates and frequency output */
TARQEN_API uint32_t CTR_8254Mode(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode);
/* An 8254 counter is 16 bits wide and treats a load of 0 as the largest count, 65536 in binary
   counting. */
TARQEN_API uint32_t CTR_8254Load(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t LoadValue);
TARQEN_API uint32_t CTR_8254ModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                                     uint16_t LoadValue);
TARQEN_API uint32_t CTR_8254ReadModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                                         uint16_t LoadValue, uint16_t* pValue);
TARQEN_API uint32_t CTR_8254Read(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue);
/* Delivers the count and the status byte from one call, so a caller can judge the count by the
   state that came with it. */
TARQEN_API uint32_t CTR_8254ReadStatus(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue,
                                       uint8_t* pStatus);
/* An 8254 has three 16-bit counters, hence 3 x 2 = 6 bytes. A board with two blocks needs 12 bytes
   here and 13 for CTR_8254ReadLatched. */
TARQEN_API uint32_t CTR_8254ReadAll(uint32_t DeviceIndex, void* pData);     /* 6 bytes per block */
TARQEN_API uint32_t CTR_8254ReadLatched(uint32_t DeviceIndex, void* pData); /* 6 bytes per block, then 1 */
TARQEN_API uint32_t CTR_8254SelectGate(uint32_t DeviceIndex, uint32_t GateIndex);
TARQEN_API uint32_t CTR_SetWaitGates(uint32_t DeviceIndex, uint8_t GateA, uint8_t GateB);
TARQEN_API uint32_t CTR_EndWaitGates(uint32_t DeviceIndex);
TARQEN_API uint32_t CTR_WaitForGate(uint32_t DeviceIndex, uint8_t GateSelector, uint16_t* pData);
/* A counter divides its clock by whole numbers, so many frequencies can only be approximated. pHz
   is not const, so do not rely on it keeping the requested value. */
TARQEN_API uint32_t CTR_StartOutputFreq(uint32_t DeviceIndex, uint32_t Block, double* pHz);

/* Streamed analog output */
TARQEN_API uint32_t DACOutputOpen(uint32_t DeviceIndex, double* pClockHz);
TARQEN_API uint32_t DACOutputOpenNoClear(uint32_t DeviceIndex, double* pClockHz); /* DACOutputOpen by another name */
TARQEN_API uint32_t DACOutputSetCount(uint32_t DeviceIndex, uint32_t ChannelCount);
/* The length is given in points, not bytes, and the samples are 16-bit words. */
TARQEN_API uint32_t DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData);
TARQEN_API uint32_t DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData);
TARQEN_API uint32_t DACOutputStart(uint32_t DeviceIndex);
TARQEN_API uint32_t DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock);
TARQEN_API uint32_t DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz);
TARQEN_API uint32_t DACOutputClose(uint32_t DeviceIndex);
TARQEN_API uint32_t DACOutputCloseNoEnd(uint32_t DeviceIndex);
/* Takes the clock and the whole sample array in one call. NumSamples counts 16-bit values, so 1000
   samples occupy 2000 bytes. */
TARQEN_API uint32_t DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples, uint16_t* pSamples);
/* Not offered: they answer 50 for any device index. */
TARQEN_API uint32_t DACOutputAbort(uint32_t DeviceIndex);
TARQEN_API uint32_t DACOutputStatus(uint32_t DeviceIndex);

/* Custom EEPROM area, lookups by its contents, and flash */
TARQEN_API uint32_t CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData);
/* The size is passed by value, whereas CustomEEPROMRead takes a pointer to it. */
TARQEN_API uint32_t CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      const void* pData);
/* Slot 0 is a valid answer here too. Read the last-error code at once, before another call
   replaces it. */
TARQEN_API uint32_t GetDeviceByEEPROMByte(uint8_t DataByte); /* a slot index; the code is left in last-error */
/* Unlike the single-byte lookup, this lets the caller choose the address and the length of the
   data to compare. */
TARQEN_API uint32_t GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, const void* pData);
TARQEN_API uint32_t TARQEN_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData);
TARQEN_API uint32_t TARQEN_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      const void* pData);
/* Flash is erased by whole sectors, so first read back and save whatever else in the sector must
   survive. */
TARQEN_API uint32_t TARQEN_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector);

/* Pulse-width monitor */
TARQEN_API uint32_t CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex);
TARQEN_API uint32_t CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex);
/* 1104 means that there is no new result yet, so a polling caller should try again and not give up
   as it would on other errors. */
TARQEN_API uint32_t CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter,
                                                 uint16_t* pWidth); /* 1104: nothing measured since the last fetch */

/* SPI port and QMR group operations */
TARQEN_API uint32_t DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value);
TARQEN_API uint32_t DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue);
TARQEN_API uint32_t DIO_QMR_DoSync(uint32_t DeviceIndex, double* pSyncRateHz, double* pDurationA, double* pDurationB,
                                   double* pDurationC);
TARQEN_API uint32_t DIO_QMR_DebounceSet(uint32_t DeviceIndex, uint16_t DebounceCount);
/* A board with four ports needs 8 bytes, twice what DIO_ReadAll fills. */
TARQEN_API uint32_t DIO_QMR_DebounceReadAll(uint32_t DeviceIndex, void* pData); /* 2 bytes per port */
TARQEN_API uint32_t DIO_QMR_ReadAllString(uint32_t DeviceIndex, void* pData, uint32_t* pSize);
/* The size is fixed and not passed, so a shorter block would be read past its end. */
TARQEN_API uint32_t DAC_QMR_SetRangeLimits(uint32_t DeviceIndex, const void* pLimits); /* 32 bytes */
TARQEN_API uint32_t DAC_QMR_ClearRangeLimits(uint32_t DeviceIndex);

/* Scans and triggered scans. pCounts and pVolts are indexed by channel number and must hold
 * the end channel + 1 elements; a triggered scan that its trigger did not start within
 * TimeoutMS gives 1460. */
TARQEN_API uint32_t ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel,
                                     uint16_t* pSample); /* the software start; *pSample = 0 */
/* The buffer is sized by the end channel and not by the number of channels scanned; elements below
   the start channel are part of it too. */
TARQEN_API uint32_t ADC_GetScan(uint32_t DeviceIndex, uint16_t* pCounts);
TARQEN_API uint32_t ADC_GetScanV(uint32_t DeviceIndex, double* pVolts);
/* 1460 is ERROR_TIMEOUT. It tells a trigger that did not come in time from a failed device, so a
   caller can simply wait again. */
TARQEN_API uint32_t ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t* pCounts, int32_t TimeoutMS);
TARQEN_API uint32_t ADC_GetTrigScanV(uint32_t DeviceIndex, double* pVolts, int32_t TimeoutMS);
/* Stores one double, so unlike the scan calls it needs no array indexed by channel. */
TARQEN_API uint32_t ADC_GetChannelV(uint32_t DeviceIndex, uint32_t Channel, double* pVolts);

/* Continuous acquisition */
#if defined(_WIN32)
#define TARQEN_CDECL __cdecl
#else
#define TARQEN_CDECL
#endif
/* Flags of the continuous-acquisition callback. */
enum {
    /* Test for this flag before touching pBuf, since the final call brings no data. */
    ContCallbackEnd = 2,      /* the final call: pBuf nil, BufSize 0 */
    /* The flags are separate bits, so test them with a bitwise AND and not with equality. */
    ContCallbackNewBuffer = 4 /* the first content of a slot the ring grew by */
};
/* Called on the library's callback thread with each filled buffer, in fill order;
 * pBuf stays valid only until the call returns. */
typedef void(TARQEN_CDECL* PContCallback)(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);
/* Context is handed to the callback as 32 bits, too few for a 64-bit pointer; pass an index or a
   key instead. BaseBufCount is only the starting size, as the ring can grow. The callback runs on
   another thread and must copy any data it wants to keep. */
TARQEN_API uint32_t ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                                    uint32_t Context, PContCallback Callback);
TARQEN_API uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize,
                                                           uint32_t BaseBufCount, uint32_t Context,
                                                           PContCallback Callback, double* pHz);
TARQEN_API uint32_t ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus);
TARQEN_API uint32_t ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* Blanks, uint32_t* Accessings,
                                            uint32_t* GotDatas);

/* Fast scans */
TARQEN_API uint32_t ADC_InitFastITScanV(uint32_t DeviceIndex);
/* Takes a number of channels, where ADC_SetScanLimits takes a first and a last channel. */
TARQEN_API uint32_t ADC_SetFastITScanVChannels(uint32_t DeviceIndex, uint32_t ChannelCount);
TARQEN_API uint32_t ADC_GetFastITScanV(uint32_t DeviceIndex, double* pVolts); /* pVolts[channel], channels of the scan */
TARQEN_API uint32_t ADC_ResetFastITScanV(uint32_t DeviceIndex);
TARQEN_API uint32_t ADC_GetITScanV(uint32_t DeviceIndex, double* pVolts);
TARQEN_API uint32_t ADC_QMR_InitFastScanV(uint32_t DeviceIndex);
TARQEN_API uint32_t ADC_QMR_GetFastScanV(uint32_t DeviceIndex, double* pVolts);
TARQEN_API uint32_t ADC_QMR_ResetFastScanV(uint32_t DeviceIndex);

/* Calibration tables. CalFileName is ":AUTO:" (measured), ":NORM:" (nominal), ":1TO1:" or
 * ":NONE:" (identity), or the name of a calibration file (one or two tables of 65536
 * little-endian 16-bit words, bipolar first); SaveFileName nil saves nothing. */
TARQEN_API uint32_t ADC_QueryCal(uint32_t DeviceIndex);
/* One table is 65536 x 2 = 131072 bytes, with a word for each possible 16-bit count, so a file
   with two tables has 262144 bytes. */
TARQEN_API uint32_t ADC_SetCalAndSave(uint32_t DeviceIndex, const char* CalFileName, const char* SaveFileName);
TARQEN_API uint32_t ADC_SetCal(uint32_t DeviceIndex, const char* CalFileName);
/* Takes the configuration block and the calibration choice together, with the same names for
   CalFileName as ADC_SetCal. */
TARQEN_API uint32_t ADC_Initialize(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize,
                                   const char* CalFileName);
TARQEN_API uint32_t ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double* pVolts); /* 0 ground, 1 reference */

#endif /* TARQEN_H */
