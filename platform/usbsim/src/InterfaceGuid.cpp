// The interface class GUIDs of the two bindings.
#include <usbsim/Types.h>

namespace usbsim {

GuidBytes InterfaceGuidOf(Binding binding) {
    // {D52D27E3-CF76-25EB-72EA-596F2234C0E1} and {88D87F5A-EA16-93FC-2165-39C91C36C96E}
    static constexpr GuidBytes kernelDriver{0xE3, 0x27, 0x2D, 0xD5, 0x76, 0xCF, 0xEB, 0x25,
                                            0x72, 0xEA, 0x59, 0x6F, 0x22, 0x34, 0xC0, 0xE1};
    static constexpr GuidBytes winUsb{0x5A, 0x7F, 0xD8, 0x88, 0x16, 0xEA, 0xFC, 0x93,
                                      0x21, 0x65, 0x39, 0xC9, 0x1C, 0x36, 0xC9, 0x6E};
    return binding == Binding::KernelDriver ? kernelDriver : winUsb;
}

}  // namespace usbsim
