/* TARQEN: the C interface to the TARQEN family of USB data-acquisition devices.
 *
 * Plain C (C89 and later) and C++. Every operation is a function with C linkage that returns a
 * 32-bit unsigned value: a result code (a Windows error code, 0 for success) unless its comment
 * says it returns something else.
 *
 * Device index
 *   Every device operation takes a device index first: 0 to 31 names a slot of the library's
 *   device table directly; TARQEN_FIRST_DEVICE names the lowest occupied slot and
 *   TARQEN_SOLE_DEVICE the only occupied slot. A device keeps its slot until it is closed.
 *
 * Result codes that every device operation can return before it does its own work (the
 *   "prologue" below):
 *   TARQEN_ERROR_INVALID_INDEX (1413)  the index is 32 or more and neither special value
 *   TARQEN_ERROR_FILE_NOT_FOUND (2)    no occupied slot qualifies, or the named slot is empty
 *   TARQEN_ERROR_DUP_NAME (52)         TARQEN_SOLE_DEVICE while two or more slots are occupied
 *   TARQEN_ERROR_DEVICE_REMOVED (1617) the slot's device was lost (unplugged); the slot stays
 *                                      reserved until TARQEN_CloseDevice or ClearDevices
 *   TARQEN_ERROR_READ_FAULT (30), or the transfer's code: reading the device descriptor at the
 *                                      first use of the slot failed (the next call tries again)
 *   TARQEN_ERROR_BAD_TOKEN_TYPE (1349) the device lacks what the operation needs
 * Codes of a transfer: the Windows error of the failed request (31 when there is none); a
 * device found gone gives 1617 and the slot is marked lost. 998 means a caller's buffer could
 * not be read or written (operations that guard their whole body give 1359 for it); 1359 is
 * otherwise an unexpected failure inside the library. A nil pointer that an operation needs
 * gives 87 before anything is sent. Sizes no device could serve are refused at once: a bulk
 * transfer, bulk acquisition, digital stream frame or continuous buffer of 2 GiB or more with
 * 87, a continuous ring of 2 GiB or more and a DIO_QMR_ReadAllString room above 65535 bytes
 * with 14. Pointers must otherwise point at the stated number of bytes.
 *
 * Threads
 *   Any thread may call any operation. The library starts threads of its own: the bulk
 *   acquisition worker, the two threads of a continuous acquisition (the callback runs on one of
 *   them), the output-stream worker, the pulse-width monitor and the triggered-scan time-out;
 *   they transfer on the device while the caller's calls do. The library takes no lock over a
 *   device's state, so the calls named in the comments below as "one thread at a time" must not
 *   run on two threads at once for the same device: the digital writes (they share the output
 *   image), the configuration-block editors, scans, calibration and fast scans, one digital
 *   stream, the output-stream frame and close operations, and opening or closing devices
 *   (GetDevices, QueryDeviceInfo, ClearDevices, TARQEN_CloseDevice) against anything else.
 *   Operations on different devices are independent. */
#ifndef TARQEN_H
#define TARQEN_H

#include <stdint.h>

#ifdef __cplusplus
#define TARQEN_EXTERN_C extern "C"
#else
#define TARQEN_EXTERN_C
#endif

#if defined(_WIN32)
#define TARQEN_API TARQEN_EXTERN_C
#else
#define TARQEN_API TARQEN_EXTERN_C __attribute__((visibility("default")))
#endif

/* Device-index values */
#define TARQEN_SOLE_DEVICE 0xFFFFFFFDu  /* the only occupied slot */
#define TARQEN_FIRST_DEVICE 0xFFFFFFFEu /* the lowest occupied slot */
#define TARQEN_NO_DEVICE 0xFFFFFFFFu    /* returned by the lookups when no device qualifies */
#define TARQEN_MAX_DEVICES 32u          /* slots 0 to 31 */

/* Result codes (Windows error codes) and what they mean in this library */
#define TARQEN_SUCCESS 0u
#define TARQEN_ERROR_FILE_NOT_FOUND 2u        /* no device; or nothing open/running to act on */
#define TARQEN_ERROR_TOO_MANY_OPEN_FILES 4u   /* busy: an acquisition or output stream runs */
#define TARQEN_ERROR_INVALID_HANDLE 6u        /* closing an empty slot */
#define TARQEN_ERROR_INVALID_DATA 13u         /* a value out of its range (range code, rate, file) */
#define TARQEN_ERROR_OUTOFMEMORY 14u          /* a count above the operation's limit */
#define TARQEN_ERROR_NOT_READY 21u            /* the output queue is full: retry later */
#define TARQEN_ERROR_BAD_LENGTH 24u           /* a length beyond the memory area */
#define TARQEN_ERROR_SEEK 25u                 /* an address beyond the memory area */
#define TARQEN_ERROR_READ_FAULT 30u           /* short device descriptor */
#define TARQEN_ERROR_GEN_FAILURE 31u          /* the device refused a request */
#define TARQEN_ERROR_HANDLE_EOF 38u           /* short data, or no continuous acquisition running */
#define TARQEN_ERROR_NOT_SUPPORTED 50u        /* not offered by the library or the firmware */
#define TARQEN_ERROR_DUP_NAME 52u             /* several devices where one was meant */
#define TARQEN_ERROR_INVALID_PARAMETER 87u    /* a nil pointer or a bad argument */
#define TARQEN_ERROR_INSUFFICIENT_BUFFER 122u /* the caller's buffer is too small (size written back) */
#define TARQEN_ERROR_MOD_NOT_FOUND 126u       /* a calibration name ":...:" that is no keyword */
#define TARQEN_ERROR_ALREADY_EXISTS 183u      /* the output stream was already started */
#define TARQEN_ERROR_INVALID_ADDRESS 487u     /* a line, port, counter, gate or channel out of range */
#define TARQEN_ERROR_OPERATION_ABORTED 995u   /* the bulk acquisition was aborted */
#define TARQEN_ERROR_NOACCESS 998u            /* a caller's buffer could not be read or written */
#define TARQEN_ERROR_NO_DATA_DETECTED 1104u   /* no pulse width measured since the last fetch */
#define TARQEN_ERROR_DEVICE_NOT_CONNECTED 1167u /* the device is gone (a transfer's code) */
#define TARQEN_ERROR_BAD_TOKEN_TYPE 1349u     /* the device lacks the feature */
#define TARQEN_ERROR_INTERNAL_ERROR 1359u     /* an unexpected failure inside the library */
#define TARQEN_ERROR_INVALID_INDEX 1413u      /* device index out of range */
#define TARQEN_ERROR_TIMEOUT 1460u            /* a triggered or fast scan did not complete in time */
#define TARQEN_ERROR_DEVICE_REMOVED 1617u     /* the slot's device was lost */
#define TARQEN_ERROR_INVALID_USER_BUFFER 1784u /* a continuous buffer size not a multiple of 512 */

/* Bulk pipes */
#define TARQEN_PIPE_EP2_OUT 0x02u /* out: sample, stream and table data */
#define TARQEN_PIPE_EP6_IN 0x86u  /* in: acquired analog data, digital stream reads, gate selector 1 */
#define TARQEN_PIPE_EP2_IN 0x82u  /* in: gate selector 0 */

/* ---- Devices: discovery, queries, lookups ------------------------------------------------
 * The library scans for devices once when it loads and again in GetDevices, QueryDeviceInfo
 * and ClearDevices. One thread at a time against every other operation. */

/* Scans for newly attached devices. Returns a mask, not a code: bit i set when slot i holds a
 * usable device. */
TARQEN_API uint32_t GetDevices(void);
/* What a device is. Each pointer may be nil (nothing stored there).
 * pPID: the USB product ID. pNameSize: in, the room in pName in bytes; out, the product name's
 * length in characters (no terminating zero is stored). pName: the product name, 8-bit text in
 * the system code page. pDIOBytes: number of 8-bit digital ports. pCounters: number of 8254
 * chips (three counters each). Results: prologue; the name request's code; 1359. */
TARQEN_API uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                                    uint32_t* pDIOBytes, uint32_t* pCounters);
/* Closes every device, empties every slot (lost ones too) and scans again. Always 0. */
TARQEN_API uint32_t ClearDevices(void);
/* Returns the slot a device index names (0 to 31), or TARQEN_NO_DEVICE; leaves 0, 2, 52 or
 * 1413 as the thread's last-error value (GetLastError). Does not test that a slot is occupied. */
TARQEN_API uint32_t ResolveDeviceIndex(uint32_t DeviceIndex);
/* Closes the slot's device and empties the slot, also a lost one. 6 for an empty slot. */
TARQEN_API uint32_t TARQEN_CloseDevice(uint32_t DeviceIndex);
/* Returns the lowest slot whose device has this 64-bit serial number, or TARQEN_NO_DEVICE;
 * the last-error value is left alone. */
TARQEN_API uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber);
/* The device's 64-bit serial number (8 EEPROM bytes at 0x1DF8). Results: prologue; the read's
 * code; 50 when the number is 0 or all ones (then *pSerialNumber is all ones). */
TARQEN_API uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber);
/* The serial number as raw little-endian bytes: copies the first min(8, *pDataSize) bytes to
 * pData; *pDataSize is read only. Results: as GetDeviceSerialNumber. */
TARQEN_API uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pDataSize, void* pData);
/* Not offered: the library loads no firmware. Always 50. */
TARQEN_API uint32_t TARQEN_UploadFirmware(void);
/* Not offered: the library shows no device chooser. Reads no argument; always 50. */
TARQEN_API uint32_t SelectDeviceViaUI(uint64_t Arg1, uint64_t Arg2, uint64_t Arg3, uint64_t Arg4, uint64_t Arg5,
                                      uint64_t Arg6, uint64_t Arg7);

/* ---- Generic transfers ---------------------------------------------------------------------
 * Raw vendor requests and bulk transfers; the requests themselves decide what a device does.
 * Any thread. */

/* A vendor control request device to host (request type 0xC0). pDataSize: in, the bytes
 * wanted and the room in pData; out, the bytes received. Results: prologue; the transfer's
 * code (*pDataSize unchanged); 998 for a bad pData. */
TARQEN_API uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint32_t* pDataSize, void* pData);
/* A vendor control request host to device (request type 0x40) with DataSize bytes of pData
 * (nil when DataSize is 0). Results: prologue; the transfer's code; 998 for a bad pData. */
TARQEN_API uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                       uint32_t DataSize, void* pData);
/* One bulk read of up to DataSize bytes from pipe PipeID (low 8 bits, e.g. TARQEN_PIPE_EP6_IN)
 * into pData; *pBytesTransferred receives the bytes read. Blocks until data comes. Results:
 * prologue; the transfer's code. */
TARQEN_API uint32_t KVO_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                      uint32_t* pBytesTransferred);
/* One bulk write of DataSize bytes of pData to pipe PipeID (e.g. TARQEN_PIPE_EP2_OUT). */
TARQEN_API uint32_t KVO_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                       uint32_t* pBytesTransferred);
/* The pipe addresses of a WinUSB device. pPipeCount: in, the room in pPipes in entries; out,
 * the number of pipes. 50 on a device reached through the kernel driver. */
TARQEN_API uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes);
/* The low 32 bits of the slot's device handle. Results: prologue. */
TARQEN_API uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle);

/* ---- Digital I/O ports ---------------------------------------------------------------------
 * A device has DIOBytes 8-bit ports (QueryDeviceInfo), port 0 first; line n is bit n mod 8 of
 * port n / 8. The library keeps an output image: every write sends all ports, so writing one
 * line or port leaves the others as last written. The output-enable mask has one bit per port
 * on most products, (bits + 7) / 8 bytes. Writes: one thread at a time per device.
 * Results of all: prologue; 1349 (no digital ports); the request's code. */

/* Sets the outputs and the output-enable mask. bTristate is sent to the device as is. pOutMask:
 * the mask bytes; pData: DIOBytes output bytes (they become the output image). 87 for a nil
 * pointer. */
TARQEN_API uint32_t DIO_Configure(uint32_t DeviceIndex, uint8_t bTristate, void* pOutMask, void* pData);
/* As DIO_Configure, with a tristate mask (products with tristate control, else 1349). */
TARQEN_API uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, void* pOutMask, void* pData, void* pTristateMask);
/* Reads the output-enable mask into pOutMask and the tristate mask into pTristateMask
 * (products with tristate control, else 1349). 87 for a nil pointer. */
TARQEN_API uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, void* pOutMask, void* pTristateMask);
/* Sets (bValue non-zero) or clears line BitIndex. 487 when the line does not exist. */
TARQEN_API uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bValue);
/* Writes Value to port ByteIndex. 487 when the port does not exist. */
TARQEN_API uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Value);
/* Writes all ports from pData, DIOBytes bytes. */
TARQEN_API uint32_t DIO_WriteAll(uint32_t DeviceIndex, void* pData);
/* Reads line BitIndex: *pValue is 1 or 0. 487 when the line does not exist. */
TARQEN_API uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pValue);
/* Reads port ByteIndex into *pValue. 487 when the port does not exist. */
TARQEN_API uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pValue);
/* Reads all ports into pData, DIOBytes bytes. */
TARQEN_API uint32_t DIO_ReadAll(uint32_t DeviceIndex, void* pData);

/* ---- Stream, FIFO, reset, offline and debug controls --------------------------------------- */

/* Clears the device's FIFO; Method 0, 1, 5 or 86 selects how, anything else gives 87. */
TARQEN_API uint32_t TARQEN_ClearFIFO(uint32_t DeviceIndex, int32_t Method);
/* Reads the 32-bit stream status into *pStatus (left unchanged on failure). */
TARQEN_API uint32_t TARQEN_GetStreamStatus(uint32_t DeviceIndex, uint32_t* pStatus);
/* Sets the piece size of bulk streaming (default 31744): bytes per read of the bulk acquisition
 * worker, 16-bit points per transfer of digital streaming. Sends nothing. */
TARQEN_API uint32_t TARQEN_SetStreamingBlockSize(uint32_t DeviceIndex, uint32_t BlockSize);
/* Holds and releases the processor of the device's USB controller. 1359 on a failure inside. */
TARQEN_API uint32_t TARQEN_ResetChip(uint32_t DeviceIndex);
/* Writes one 16-bit offline word at Address. */
TARQEN_API uint32_t TARQEN_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value);
/* Reads one 16-bit offline word at Address into *pValue (left unchanged on failure). */
TARQEN_API uint32_t TARQEN_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue);
/* Not offered: runs the prologue, then answers 50; InterfaceNumber is not used. */
TARQEN_API uint32_t DEB_SetInterface(uint32_t DeviceIndex, uint16_t InterfaceNumber);
/* Not offered: always 50, reads no argument. */
TARQEN_API uint32_t DEB_BulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);
/* Writes DataSize bytes of pData to bulk pipe PipeID; the count written is not reported. */
TARQEN_API uint32_t DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);

/* ---- Direct analog output and channel calibration ------------------------------------------
 * Output values are device counts. The direct writes answer 4 while an output stream is open
 * or closing. */
typedef struct TDACChannelValue {
    /* Two 16-bit fields take 4 bytes without padding, so three entries span 12 bytes. Callers
       build arrays of this type, so its layout is part of the binary interface. */
    uint16_t Channel; /* output channel */
    uint16_t Value;   /* output value in device counts */
} TDACChannelValue;
/* Writes Value to output Channel. Results: prologue; 1349 (no direct outputs); 4; 487 (no such
 * channel); the request's code. */
TARQEN_API uint32_t DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value);
/* Writes Count channel values at once; 0 for Count 0 (nothing sent). Results as DACDirect, 487
 * when the highest channel does not exist. */
TARQEN_API uint32_t DACMultiDirect(uint32_t DeviceIndex, const TDACChannelValue* pEntries, int32_t Count);
/* Selects the board's output range; the low 16 bits of RangeCode are sent unchecked. 1349 on
 * products without a selectable range. */
TARQEN_API uint32_t DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode);
/* Writes every direct output (pDACData: one 16-bit value per output) and every digital port
 * (pDIOData: DIOBytes bytes; the output image is not changed) in one request. 1349 without
 * ports or outputs; 1359. */
TARQEN_API uint32_t DACDIO_WriteAll(uint32_t DeviceIndex, const uint16_t* pDACData, const uint8_t* pDIOData);
/* Loads output Channel's calibration table into device flash from a text file of 65536 values,
 * one a line, or resets it to identity for ":1TO1:" or ":NONE:". Results: prologue; 1349 (no flash or no
 * channel calibration); 487 (no such channel); the erase's or request's code; the file's system
 * code (31 when none); 14; 38 (fewer than 65536 values); 13 (a line that is no number). */
TARQEN_API uint32_t DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pFileName);

/* ---- Digital streaming ---------------------------------------------------------------------
 * Frames of 16-bit points over a bulk pipe, paced by the device's two stream clocks. One thread
 * at a time per device. Results: prologue; 1349 (no digital streaming); then as stated. */

/* Opens the stream for reading (bIsRead non-zero, device to host) or writing. 4 when open. */
TARQEN_API uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead);
/* Sets the two stream clocks. *pClockAHz, *pClockBHz: in, the rates wanted in Hz (0 stops a
 * clock); out, the rates obtained. Both pointers must be valid. */
TARQEN_API uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double* pClockAHz, double* pClockBHz);
/* Closes the stream. 2 when none is open. */
TARQEN_API uint32_t DIO_StreamClose(uint32_t DeviceIndex);
/* Moves one frame of FramePoints 16-bit points (2 * FramePoints bytes at pFrameData) in the
 * stream's direction, in pieces of the streaming block size; *pBytesTransferred receives the
 * bytes moved. 2 when not open; 87 for 0 points; the transfer's code, or 38 for a short piece;
 * 1359. */
TARQEN_API uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, void* pFrameData,
                                    uint32_t* pBytesTransferred);

/* ---- Defaults tables and tick rate (firmware with the newer feature set) -------------------
 * Results: prologue; 50 when the firmware lacks the feature set, or the query's code; 24 and
 * 998 where stated; the request's code; 1359. */

/* The device stores its present state as its power-on defaults. */
TARQEN_API uint32_t TARQEN_SaveStateAsDefaults(uint32_t DeviceIndex);
/* The device returns to its factory defaults. */
TARQEN_API uint32_t TARQEN_RestoreFactoryDefaults(uint32_t DeviceIndex);
/* Sends *pDataSize bytes of pData as the defaults table; *pDataSize is read only. */
TARQEN_API uint32_t TARQEN_SetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
/* Reads the defaults table into pData. *pDataSize: in, the room; out, the bytes received. */
TARQEN_API uint32_t TARQEN_GetDefaultsTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
/* Sets the device's global tick rate to *pHz hertz (read only). */
TARQEN_API uint32_t TARQEN_SetGlobalTickRate(uint32_t DeviceIndex, double* pHz);

/* ---- Automap, PWM, latch and debounce (firmware with the newer feature set) ----------------
 * Results as the defaults operations above; DIO_Latch_Read also 13. */

TARQEN_API uint32_t DIO_Automap_ClearTable(uint32_t DeviceIndex); /* clears the automap table */
/* Sends a new automap table of *pDataSize bytes (at most 64, else 24), rounded down to even
 * (written back). */
TARQEN_API uint32_t DIO_Automap_SetTable(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
/* Adds the one 16-bit entry *pEntry to the automap table. */
TARQEN_API uint32_t DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry);
/* Sets the automap tick divisor to the byte *pDivisor. */
TARQEN_API uint32_t DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/* Sets the PWM divisor (*pDivisor) and *pDataSize bytes of PWM data (at most 16, else 24),
 * rounded down to even (written back). */
TARQEN_API uint32_t DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pDivisor, void* pData, uint32_t* pDataSize);
/* Sets the latch divisor to the byte *pDivisor. */
TARQEN_API uint32_t DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/* Reads the latches and discards them. */
TARQEN_API uint32_t DIO_Latch_Reset(uint32_t DeviceIndex);
/* Reads the three latch sets into pLatchA, pLatchB and pLatchC, min(*pDataSize, DIOBytes)
 * bytes each. *pDataSize: in, the room in each buffer; out, DIOBytes. 13 for a short reply. */
TARQEN_API uint32_t DIO_Latch_Read(uint32_t DeviceIndex, void* pLatchA, void* pLatchB, void* pLatchC,
                                   uint32_t* pDataSize);
/* Sends *pDataSize bytes (at most 1024, else 24) of debounce configuration; read only. */
TARQEN_API uint32_t DIO_Deb_SetConfig(uint32_t DeviceIndex, void* pData, uint32_t* pDataSize);
/* Reads the debounced inputs, DIOBytes bytes, into pData. */
TARQEN_API uint32_t DIO_Deb_ReadAll(uint32_t DeviceIndex, void* pData);

/* ---- Analog input: the configuration block -------------------------------------------------
 * Devices with bulk analog input keep a configuration block of 20 bytes (16-channel products)
 * or 21 bytes (32 to 160 channels); the library keeps no copy: every editor reads the block,
 * changes it and writes it back. Bytes:
 *   0-15  one byte per range group: bits 0-2 the range code, bit 3 set = differential input.
 *         Channel ch belongs to group ch / 1 (16 channels), ch / 4 or ch / 8 (more channels).
 *   16    calibration mode: 0 = channels measured normally (1, 3, 5, 7: calibration inputs)
 *   17    trigger mode: start and trigger bits, interpreted by the device
 *   18    scan limits: bits 0-3 the start channel, bits 4-7 the end channel (low 4 bits each)
 *   19    oversample: each channel of a scan is sampled oversample + 1 times (0 to 255)
 *   20    (21-byte blocks) bits 0-3 bits 4-7 of the start channel, bits 4-7 of the end channel
 * Range codes: 0 = 0 to 10 V, 1 = -10 to 10 V, 2 = 0 to 5 V, 3 = -5 to 5 V, 4 = 0 to 2 V,
 * 5 = -2 to 2 V, 6 = 0 to 1 V, 7 = -1 to 1 V (bit 0 set = bipolar). Samples are 16-bit
 * unsigned counts, full scale 65536 counts over the range. The editors: one thread at a time.
 * Results of all: prologue; 1349 (no configuration block); the transfers' codes. */

/* Reads the block into pConfig. *pConfigSize: in, the room in bytes; out, the block's size.
 * 122 (size written back, nothing read) when the room is too small; 87 for a nil pConfig. */
TARQEN_API uint32_t ADC_GetConfig(uint32_t DeviceIndex, void* pConfig, uint32_t* pConfigSize);
/* Writes the caller's block unchanged; *pConfigSize and 122, 87 as for ADC_GetConfig. */
TARQEN_API uint32_t ADC_SetConfig(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize);
/* Sets every range group: pRangeCodes holds one range code (0 to 7, else 13) per group, 16
 * bytes; bDifferential non-zero makes every input differential. 87 for nil. */
TARQEN_API uint32_t ADC_RangeAll(uint32_t DeviceIndex, const uint8_t* pRangeCodes, uint32_t bDifferential);
/* Sets one range group's range code and differential flag; RangeGroup is the group's byte
 * index (0 to 15, else 487), not a channel number. */
TARQEN_API uint32_t ADC_Range1(uint32_t DeviceIndex, uint32_t RangeGroup, uint8_t RangeCode, uint32_t bDifferential);
/* Sets the trigger mode (byte 17) and the calibration mode (byte 16). */
TARQEN_API uint32_t ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode);
/* Sets the first and last channel of a scan (inclusive); 87 for limits the device lacks or a
 * start above the end. */
TARQEN_API uint32_t ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel);
/* Sets the extra samples per channel (byte 19). */
TARQEN_API uint32_t ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample);

/* ---- Analog input: bulk acquisition --------------------------------------------------------
 * A worker thread of the library reads the samples into the caller's buffer while the call
 * returns at once; poll for the bytes left. 4 while a bulk or continuous acquisition runs. */

/* Acquires BufSize bytes (BufSize / 2 16-bit samples, BufSize even) into pBuf, which must stay
 * valid until the acquisition has ended. Results: prologue; 1349 (no bulk input); 4. */
TARQEN_API uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf);
/* *pBytesLeft receives the bytes still to come (0 when done). 2 when no acquisition was ever
 * started; once the worker has ended, 995 after an abort or the failed read's code. */
TARQEN_API uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft);
/* Stops a running bulk acquisition; its worker then ends with 995. 2 when none was started. */
TARQEN_API uint32_t ADC_BulkAbort(uint32_t DeviceIndex);
/* Not offered: they answer 50. */
TARQEN_API uint32_t ADC_Start(void);
/* Like its two neighbours, this takes no device index. The answer 50 is ERROR_NOT_SUPPORTED. */
TARQEN_API uint32_t ADC_Stop(void);
TARQEN_API uint32_t ADC_BulkMode(void);

/* ---- 8254 counters, gates and frequency output ---------------------------------------------
 * A device has Counters 8254 chips ("blocks", QueryDeviceInfo's pCounters) of three counters
 * each. A counter is named by Block and Counter: Block above 0 names counter Counter (0 to 2)
 * of that block; Block 0 makes Counter a flat number over all blocks (block Counter / 3,
 * counter Counter % 3). An address that does not exist gives 487. Modes are the 8254's, 0 to 5
 * (487 otherwise). Results of all: prologue; 1349 (no counters); 487; the request's code. */

TARQEN_API uint32_t CTR_8254Mode(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode);
/* Loads the 16-bit count LoadValue. */
TARQEN_API uint32_t CTR_8254Load(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t LoadValue);
/* Sets the mode and loads the count in one request; 1359. */
TARQEN_API uint32_t CTR_8254ModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                                     uint16_t LoadValue);
/* Sets the mode, loads the count and reads the counter's count back into *pValue. */
TARQEN_API uint32_t CTR_8254ReadModeLoad(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint32_t Mode,
                                         uint16_t LoadValue, uint16_t* pValue);
/* Reads the counter's present 16-bit count into *pValue. */
TARQEN_API uint32_t CTR_8254Read(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue);
/* Reads the count into *pValue and the 8254 status byte into *pStatus. */
TARQEN_API uint32_t CTR_8254ReadStatus(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter, uint16_t* pValue,
                                       uint8_t* pStatus);
/* Reads every counter's count, 16 bits each, 6 bytes per block, into pData. */
TARQEN_API uint32_t CTR_8254ReadAll(uint32_t DeviceIndex, void* pData);
/* As CTR_8254ReadAll, latched at once, then one more byte: 6 * blocks + 1 bytes. */
TARQEN_API uint32_t CTR_8254ReadLatched(uint32_t DeviceIndex, void* pData);
/* Selects gate input GateIndex (products with selectable gates, else 1349). */
TARQEN_API uint32_t CTR_8254SelectGate(uint32_t DeviceIndex, uint32_t GateIndex);
/* Sets the two gates that CTR_WaitForGate waits on (products with selectable gates). */
TARQEN_API uint32_t CTR_SetWaitGates(uint32_t DeviceIndex, uint8_t GateA, uint8_t GateB);
/* Ends the gate waits. */
TARQEN_API uint32_t CTR_EndWaitGates(uint32_t DeviceIndex);
/* Waits for gate selector 0 or 1 (else 487) and stores the 2 bytes the device sends into
 * pData; blocks until the gate event comes. */
TARQEN_API uint32_t CTR_WaitForGate(uint32_t DeviceIndex, uint8_t GateSelector, uint16_t* pData);
/* Outputs a square wave from block Block (counters 1 and 2 in series). *pHz: in, the rate
 * wanted in Hz, 0 or below stops the output; out, the rate obtained (the counters' clock over
 * the two divisors). 87 for a nil pHz; 13 when no divisors reach the rate. */
TARQEN_API uint32_t CTR_StartOutputFreq(uint32_t DeviceIndex, uint32_t Block, double* pHz);

/* ---- Streamed analog output ----------------------------------------------------------------
 * Open a stream, hand over frames of points (each point one 16-bit word per output channel),
 * start it, close it. A worker thread of the library sends the queued blocks. Order:
 * DACOutputOpen; DACOutputSetCount, DACOutputSetInterlock, DACOutputSetClock as needed;
 * DACOutputFrame (retry after 21); DACOutputStart (or the worker starts it once enough is
 * queued); DACOutputClose. Frames and close: one thread at a time per device. Results of all:
 * prologue; 1349 (no streamed output); 2 (not open); then as stated; 1359. */

/* Opens a stream with its clock: *pClockHz in, the rate wanted in Hz; out, the rate obtained.
 * 4 while a stream is open or closing; the set-up requests' codes. */
TARQEN_API uint32_t DACOutputOpen(uint32_t DeviceIndex, double* pClockHz);
TARQEN_API uint32_t DACOutputOpenNoClear(uint32_t DeviceIndex, double* pClockHz); /* DACOutputOpen by another name */
/* Sets the output channels per point, 1 to 8 (87 for 0, 14 above 8). */
TARQEN_API uint32_t DACOutputSetCount(uint32_t DeviceIndex, uint32_t ChannelCount);
/* Queues one frame: FramePoints points (1 to 6400: 87, 14) of ChannelCount words each at
 * pFrameData, values 0 to 4095; the library marks each point's last word and the frame's end.
 * 21 when 32 blocks are waiting (retry); 998 for a bad pFrameData. */
TARQEN_API uint32_t DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData);
/* As DACOutputFrame, words queued unchanged: the caller sets bits 12-15 (0x2000 a point's last
 * word, 0x4000 the frame's last word). */
TARQEN_API uint32_t DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData);
/* Starts the output of what is queued. 183 when already started. */
TARQEN_API uint32_t DACOutputStart(uint32_t DeviceIndex);
/* Sets (non-zero) or clears the output interlock. */
TARQEN_API uint32_t DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock);
/* Sets the stream clock, with or without an open stream; *pClockHz as for DACOutputOpen. */
TARQEN_API uint32_t DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz);
/* Closes the stream: the worker sends what is queued, then ends the output. */
TARQEN_API uint32_t DACOutputClose(uint32_t DeviceIndex);
/* Closes the stream without ending the output. */
TARQEN_API uint32_t DACOutputCloseNoEnd(uint32_t DeviceIndex);
/* Plays NumSamples words (below 131072, else 14) from pSamples at *pClockHz in one call, sent
 * as given, without an open stream (4 while one is open or closing). */
TARQEN_API uint32_t DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples, uint16_t* pSamples);
/* Not offered: they answer 50 for any device index. */
TARQEN_API uint32_t DACOutputAbort(uint32_t DeviceIndex);
TARQEN_API uint32_t DACOutputStatus(uint32_t DeviceIndex);

/* ---- Custom EEPROM area, lookups by its contents, and flash --------------------------------
 * Transfer codes as GenericVendorRead and GenericVendorWrite (998 for a bad pData). */

/* Reads *pDataSize bytes of the custom EEPROM area from StartAddress into pData; *pDataSize
 * out, the bytes received. 25 for an address beyond the area, 24 for a length beyond it (both
 * before the device index is checked). */
TARQEN_API uint32_t CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData);
/* Writes DataSize bytes of pData to the custom area at StartAddress; 25 and 24 as above. */
TARQEN_API uint32_t CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      const void* pData);
/* Returns the lowest slot whose custom byte 0 equals DataByte, or TARQEN_NO_DEVICE; leaves 0
 * (one match), 52 (several) or 2 (none) in the thread's last-error value. */
TARQEN_API uint32_t GetDeviceByEEPROMByte(uint8_t DataByte);
/* Returns the lowest slot whose custom area holds the DataSize bytes of pData at StartAddress,
 * or TARQEN_NO_DEVICE; last-error value as GetDeviceByEEPROMByte, 24 for more than 256 bytes. */
TARQEN_API uint32_t GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, const void* pData);
/* Reads *pDataSize bytes (rounded down to even, written back) of flash from byte address
 * StartAddress. Results: prologue; 1349 (no flash); the request's code. */
TARQEN_API uint32_t TARQEN_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, void* pData);
/* Writes DataSize bytes (rounded down to even) of pData to flash at byte address StartAddress,
 * in pieces of 4096 bytes; stops at the first failing piece. Erase the sectors first. */
TARQEN_API uint32_t TARQEN_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      const void* pData);
/* Erases flash sector Sector (all bytes 0xFF). */
TARQEN_API uint32_t TARQEN_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector);

/* ---- Pulse-width monitor -------------------------------------------------------------------
 * A monitor thread reads all counters over and over; a counter's measurement is its last count
 * that stayed unchanged between two readings. Fetching clears it. */

/* Starts the device's monitor. Results: prologue; 1349 (no counters); 1359. */
TARQEN_API uint32_t CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex);
/* Stops the monitor. 2 when none runs. */
TARQEN_API uint32_t CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex);
/* Fetches one counter's measurement (Block, Counter as for the counters) into *pWidth, in
 * counts. 487; 2 when no monitor runs; 998; 1104 when nothing was measured since the last
 * fetch. */
TARQEN_API uint32_t CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t Block, uint32_t Counter,
                                                 uint16_t* pWidth);

/* ---- SPI port and QMR group operations ------------------------------------------------------
 * Results: prologue; 1349 (the device lacks the port or the feature); the request's code. */

/* Writes Value to register Register of SPI device Address. */
TARQEN_API uint32_t DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value);
/* Reads register Register of SPI device Address into *pValue. */
TARQEN_API uint32_t DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue);
/* Starts a synchronized reading: *pSyncRateHz the sync rate in Hz and the three durations in
 * seconds, each in the value wanted and out the value obtained. All four must be valid. */
TARQEN_API uint32_t DIO_QMR_DoSync(uint32_t DeviceIndex, double* pSyncRateHz, double* pDurationA, double* pDurationB,
                                   double* pDurationC);
/* Sets the debounce count of the inputs. */
TARQEN_API uint32_t DIO_QMR_DebounceSet(uint32_t DeviceIndex, uint16_t DebounceCount);
/* Reads the debounced inputs, 2 bytes per port, into pData. */
TARQEN_API uint32_t DIO_QMR_DebounceReadAll(uint32_t DeviceIndex, void* pData);
/* Reads the inputs again and again into pData until it is full: *pSize in, the room in bytes;
 * out, the bytes of every complete reading stored. */
TARQEN_API uint32_t DIO_QMR_ReadAllString(uint32_t DeviceIndex, void* pData, uint32_t* pSize);
/* Sends the 32 bytes of range limits at pLimits (998 when unreadable). */
TARQEN_API uint32_t DAC_QMR_SetRangeLimits(uint32_t DeviceIndex, const void* pLimits);
/* Clears the range limits. */
TARQEN_API uint32_t DAC_QMR_ClearRangeLimits(uint32_t DeviceIndex);

/* ---- Analog input: scans and triggered scans -----------------------------------------------
 * A scan measures every channel from the block's start to end channel once (each sampled
 * oversample + 1 times and averaged). pCounts and pVolts are indexed by channel number and must
 * hold end channel + 1 elements; only the scanned ones are written. One thread at a time.
 * Results: prologue; 1349 (no analog input); the configuration and transfer codes; 4 while
 * another acquisition runs. */

/* The software start of an acquisition on the device; *pSample is set to 0, no sample is read.
 * 1349 on products without bulk input; 4 during a bulk acquisition; 87 for a nil pSample; 998. */
TARQEN_API uint32_t ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel, uint16_t* pSample);
/* One software-started scan in counts (16-bit, 0 to 65535). */
TARQEN_API uint32_t ADC_GetScan(uint32_t DeviceIndex, uint16_t* pCounts);
/* One software-started scan in volts, by each channel's range code (calibrated when a table
 * was loaded, see ADC_SetCal). */
TARQEN_API uint32_t ADC_GetScanV(uint32_t DeviceIndex, double* pVolts);
/* One scan started by the device's trigger, in counts; 1460 when the trigger did not start it
 * within TimeoutMS milliseconds. */
TARQEN_API uint32_t ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t* pCounts, int32_t TimeoutMS);
/* As ADC_GetTrigScan, in volts. */
TARQEN_API uint32_t ADC_GetTrigScanV(uint32_t DeviceIndex, double* pVolts, int32_t TimeoutMS);
/* Volts of one channel, taken from a full scan; 1413 for a channel the device lacks. */
TARQEN_API uint32_t ADC_GetChannelV(uint32_t DeviceIndex, uint32_t Channel, double* pVolts);

/* ---- Analog input: continuous acquisition --------------------------------------------------
 * The device streams samples into a ring of buffers; the library calls the caller's callback
 * with each filled buffer, in fill order, on a thread of its own (never the caller's), one call
 * at a time. The callback gets pBuf, the 16-bit samples, and BufSize, the number of BYTES
 * received (BufSize / 2 samples); pBuf stays valid only until the callback returns. Flags is 0,
 * or ContCallbackNewBuffer for the first content of a buffer the ring grew by; the last call has
 * ContCallbackEnd with pBuf nil and BufSize 0. Context is the caller's value from the start.
 * Results of all: prologue; 1349 (no bulk input); 1359. */
#if defined(_WIN32)
#define TARQEN_CDECL __cdecl
#else
#define TARQEN_CDECL
#endif
/* Flags of the continuous-acquisition callback. */
enum {
    ContCallbackEnd = 2,      /* the final call: pBuf nil, BufSize 0 */
    ContCallbackNewBuffer = 4 /* the first content of a slot the ring grew by */
};
typedef void(TARQEN_CDECL* PContCallback)(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);
/* Starts a continuous acquisition at the rate the device is set to. BufSize: bytes per
 * buffer, a multiple of 512 (else 1784); BaseBufCount: buffers made at the start (the ring
 * grows when the callback falls behind); Context: handed to every callback; Callback must be
 * valid (87 for nil). 4 while a bulk or continuous acquisition runs. */
TARQEN_API uint32_t ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                                    uint32_t Context, PContCallback Callback);
/* As ADC_BulkContinuousCallbackStart, paced by the device's counters: *pHz in, the sample rate
 * wanted in Hz; out, the rate obtained. 87 for a nil pHz. */
TARQEN_API uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize,
                                                           uint32_t BaseBufCount, uint32_t Context,
                                                           PContCallback Callback, double* pHz);
/* Stops the acquisition and returns after the final callback. *pIOStatus (pIOStatus may be
 * nil) receives the acquisition's own code: 0, or the failed transfer's code (1617 for a lost
 * device). 38 when no continuous acquisition runs. Not from inside the callback. */
TARQEN_API uint32_t ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus);
/* The numbers of ring buffers blank, being filled and filled but not yet delivered. 38 when no
 * continuous acquisition runs. */
TARQEN_API uint32_t ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* Blanks, uint32_t* Accessings,
                                            uint32_t* GotDatas);

/* ---- Analog input: fast scans --------------------------------------------------------------
 * Order: an initialization, any number of scans, then the reset, which puts the saved block
 * back. pVolts is indexed by channel number, end channel + 1 doubles. One thread at a time.
 * Results: prologue; 1349 (no bulk input or no 20-byte block); the transfers' codes; 1460 when
 * a scan does not end within a second; 38 for missing bytes; 1359 (also before an init). */

/* Saves the block and sets up the internally timed fast scan. */
TARQEN_API uint32_t ADC_InitFastITScanV(uint32_t DeviceIndex);
/* Sets the channels of the fast scan, 21 before ADC_InitFastITScanV. */
TARQEN_API uint32_t ADC_SetFastITScanVChannels(uint32_t DeviceIndex, uint32_t ChannelCount);
/* One fast scan in volts. 4 while another acquisition runs. */
TARQEN_API uint32_t ADC_GetFastITScanV(uint32_t DeviceIndex, double* pVolts);
/* Puts the saved block back; 122 when none was saved. */
TARQEN_API uint32_t ADC_ResetFastITScanV(uint32_t DeviceIndex);
/* Initialization, one fast scan and reset in one call. */
TARQEN_API uint32_t ADC_GetITScanV(uint32_t DeviceIndex, double* pVolts);
/* As the three above for the QMR products' fast scan. */
TARQEN_API uint32_t ADC_QMR_InitFastScanV(uint32_t DeviceIndex);
TARQEN_API uint32_t ADC_QMR_GetFastScanV(uint32_t DeviceIndex, double* pVolts);
TARQEN_API uint32_t ADC_QMR_ResetFastScanV(uint32_t DeviceIndex);

/* ---- Analog input: calibration -------------------------------------------------------------
 * A calibration table maps each of the 65536 counts to a corrected count, one table for the
 * unipolar and one for the bipolar ranges. CalFileName is ":AUTO:" (measured on the internal
 * ground and reference), ":NORM:" (nominal), ":1TO1:" or ":NONE:" (identity), or the name of a
 * calibration file (one or two tables of 65536 little-endian 16-bit words, bipolar first).
 * SaveFileName nil saves nothing, else the tables are written to that file. One thread at a
 * time. Results: prologue; 1349 (no bulk input); the query's code, 50 when the device takes
 * no tables; the file's system code (31 when none); 126 (":...:" that is no keyword); 13 (a
 * measured table out of bounds); 38 (a file shorter than a table); the upload's code. */

/* 0 when the device takes calibration tables. */
TARQEN_API uint32_t ADC_QueryCal(uint32_t DeviceIndex);
/* Builds or loads the tables, uploads them and saves them to SaveFileName. */
TARQEN_API uint32_t ADC_SetCalAndSave(uint32_t DeviceIndex, const char* CalFileName, const char* SaveFileName);
/* ADC_SetCalAndSave without a save file. */
TARQEN_API uint32_t ADC_SetCal(uint32_t DeviceIndex, const char* CalFileName);
/* Writes the block pConfig (nil writes none; *pConfigSize as for ADC_SetConfig), then
 * calibrates with CalFileName (nil: none). */
TARQEN_API uint32_t ADC_Initialize(uint32_t DeviceIndex, const void* pConfig, uint32_t* pConfigSize,
                                   const char* CalFileName);
/* Measures the internal ground (CalRefIndex 0) or reference (1; else 1413) in volts into
 * *pVolts. */
TARQEN_API uint32_t ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double* pVolts);

#endif /* TARQEN_H */
