/* Built as C89, C99, C++98 and C++20 with pedantic errors: the header is plain C, and its
   constants, callback type and structure are usable from each. */
#include <TARQEN.h>

/* In C an initializer of a static array must be a constant expression, so a name the header
   defined as anything else would not compile here. C++20 adds a check of range: inside braces, a
   constant that does not fit uint32_t, such as a negative one, is an error. */
static const uint32_t ResultCodes[] = {
    TARQEN_SUCCESS,
    TARQEN_ERROR_FILE_NOT_FOUND,
    TARQEN_ERROR_TOO_MANY_OPEN_FILES,
    TARQEN_ERROR_INVALID_HANDLE,
    TARQEN_ERROR_INVALID_DATA,
    TARQEN_ERROR_OUTOFMEMORY,
    TARQEN_ERROR_NOT_READY,
    TARQEN_ERROR_BAD_LENGTH,
    TARQEN_ERROR_SEEK,
    TARQEN_ERROR_READ_FAULT,
    TARQEN_ERROR_GEN_FAILURE,
    TARQEN_ERROR_HANDLE_EOF,
    TARQEN_ERROR_NOT_SUPPORTED,
    TARQEN_ERROR_DUP_NAME,
    TARQEN_ERROR_INVALID_PARAMETER,
    TARQEN_ERROR_INSUFFICIENT_BUFFER,
    TARQEN_ERROR_MOD_NOT_FOUND,
    TARQEN_ERROR_ALREADY_EXISTS,
    TARQEN_ERROR_INVALID_ADDRESS,
    TARQEN_ERROR_OPERATION_ABORTED,
    TARQEN_ERROR_NOACCESS,
    TARQEN_ERROR_NO_DATA_DETECTED,
    TARQEN_ERROR_DEVICE_NOT_CONNECTED,
    TARQEN_ERROR_BAD_TOKEN_TYPE,
    TARQEN_ERROR_INTERNAL_ERROR,
    TARQEN_ERROR_INVALID_INDEX,
    TARQEN_ERROR_TIMEOUT,
    TARQEN_ERROR_DEVICE_REMOVED,
    TARQEN_ERROR_INVALID_USER_BUFFER};
static const uint32_t DeviceIndexes[] = {TARQEN_SOLE_DEVICE, TARQEN_FIRST_DEVICE, TARQEN_NO_DEVICE, TARQEN_MAX_DEVICES};
static const uint32_t Pipes[] = {TARQEN_PIPE_EP2_OUT, TARQEN_PIPE_EP6_IN, TARQEN_PIPE_EP2_IN};

/* The calling convention is part of the function's type where the platform has several, so it must
   be the one PContCallback names, or the assignment in TarqenHeaderCheck fails. The void casts
   keep the unused parameters from raising warnings. */
static void TARQEN_CDECL OnBuffer(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
    (void)pBuf;
    (void)BufSize;
    (void)Flags;
    (void)Context;
}

uint32_t TarqenHeaderCheck(void);
uint32_t TarqenHeaderCheck(void) {
    /* Assigned without a cast, so the compiler itself compares OnBuffer's signature with the
       header's callback type. */
    PContCallback callback = OnBuffer;
    TDACChannelValue entry;
    entry.Channel = 0;
    entry.Value = ResultCodes[0] == TARQEN_SUCCESS ? 1 : 0;
    /* Reading one element of each table keeps the static arrays in use; the comparison with 0 adds
       nothing, as callback points at a function. */
    return entry.Value + (callback == 0) + DeviceIndexes[0] + Pipes[0] + (uint32_t)ContCallbackEnd +
           (uint32_t)ContCallbackNewBuffer;
}
