"""The first device's product ID and a scan in volts, from Python through ctypes."""
import ctypes
import os

tarqen = ctypes.CDLL(os.environ.get("TARQEN_LIBRARY", "libtarqen.so.2"))
FIRST_DEVICE = 0xFFFFFFFE
u32 = ctypes.c_uint32

tarqen.QueryDeviceInfo.argtypes = [u32] + [ctypes.POINTER(u32), ctypes.POINTER(u32), ctypes.c_char_p] + [
    ctypes.POINTER(u32)] * 2
tarqen.QueryDeviceInfo.restype = u32
tarqen.ADC_GetScanV.argtypes = [u32, ctypes.POINTER(ctypes.c_double)]
tarqen.ADC_GetScanV.restype = u32

pid = u32()
assert tarqen.QueryDeviceInfo(FIRST_DEVICE, ctypes.byref(pid), None, None, None, None) == 0
volts = (ctypes.c_double * 16)()  # indexed by channel: room for the end channel + 1
result = tarqen.ADC_GetScanV(FIRST_DEVICE, volts)
print(f"PID 0x{pid.value:04X}, scan result {result}, channel 0 reads {volts[0]:+.3f} V")
