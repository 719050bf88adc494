/* TARQEN: the C interface to the TARQEN family of USB data-acquisition devices.
 *
 * Every device operation takes a device index first (0 to 31, or
 * TARQEN_FIRST_DEVICE / TARQEN_SOLE_DEVICE) and returns a Windows error code,
 * 0 for success. */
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
#define TARQEN_NO_DEVICE 0xFFFFFFFFu    /* returned when no device qualifies */

/* Device management and queries */
TARQEN_API uint32_t GetDevices(void);
TARQEN_API uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                                    uint32_t* pDIOBytes, uint32_t* pCounters);
TARQEN_API uint32_t ClearDevices(void);
TARQEN_API uint32_t ResolveDeviceIndex(uint32_t DeviceIndex);
TARQEN_API uint32_t TARQEN_CloseDevice(uint32_t DeviceIndex);
TARQEN_API uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber);
TARQEN_API uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber);
TARQEN_API uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pDataSize, void* pData);
TARQEN_API uint32_t TARQEN_UploadFirmware(void);
TARQEN_API uint32_t SelectDeviceViaUI(uint64_t Arg1, uint64_t Arg2, uint64_t Arg3, uint64_t Arg4, uint64_t Arg5,
                                      uint64_t Arg6, uint64_t Arg7);

/* Generic transfers */
TARQEN_API uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint32_t* pDataSize, void* pData);
TARQEN_API uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                       uint32_t DataSize, void* pData);
TARQEN_API uint32_t KVO_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                      uint32_t* pBytesTransferred);
TARQEN_API uint32_t KVO_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                       uint32_t* pBytesTransferred);
TARQEN_API uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes);
TARQEN_API uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle);

/* Digital I/O ports */
TARQEN_API uint32_t DIO_Configure(uint32_t DeviceIndex, uint8_t bTristate, void* pOutMask, void* pData);
TARQEN_API uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, void* pOutMask, void* pData, void* pTristateMask);
TARQEN_API uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, void* pOutMask, void* pTristateMask);
TARQEN_API uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bValue);
TARQEN_API uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Value);
TARQEN_API uint32_t DIO_WriteAll(uint32_t DeviceIndex, void* pData);
TARQEN_API uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pValue);
TARQEN_API uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pValue);
TARQEN_API uint32_t DIO_ReadAll(uint32_t DeviceIndex, void* pData);

#endif /* TARQEN_H */
