// The board maker's device access library: the four calls Varnock makes and the
// constants it relies on. A real board library and the simulated libbremmel.so both
// export exactly these symbols, so either one can be loaded under the program.
//
// Every call returns a status; 0 is success. All calls come from one thread, one at
// a time.
#pragma once

#include <cstdint>

// The library that defines the calls builds with BREMMEL_BUILDING_LIBRARY and
// exports them; a program imports them. A Windows DLL needs both said (the program
// links the DLL's import library); on Linux only the library marks its symbols, the
// rest of it being hidden.
#if defined(_WIN32) && defined(BREMMEL_BUILDING_LIBRARY)
#define BREMMEL_API __declspec(dllexport)
#elif defined(_WIN32)
#define BREMMEL_API __declspec(dllimport)
#elif defined(BREMMEL_BUILDING_LIBRARY)
#define BREMMEL_API __attribute__((visibility("default")))
#else
#define BREMMEL_API
#endif

// The reserved index that names "the library's default device" in place of 0 to 7.
inline constexpr std::uint32_t DefaultDeviceIndex = 0xFFFFFFFDu;
// The product identifier of a board this program drives.
inline constexpr std::uint32_t CompatibleProductID = 0x8020u;

extern "C" {

// Out: a mask with bit i set where a device is present at index i.
BREMMEL_API std::uint32_t GetDevices(void);

// DeviceIndex: in, 0 to 31 or DefaultDeviceIndex.
// PID: out, may be null; the product identifier.
// NameSize: in and out, may be null; on entry the capacity of Name in bytes, on
//   return the name's length in bytes, never more than that capacity.
// Name: out, may be null; receives the name as 8-bit text in the system code page,
//   never more than NameSize bytes; it is not terminated when the name fills it.
// Extra1, Extra2: reserved; pass null.
// Only the non-null pointers are written, and none of them when the call fails.
BREMMEL_API std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID, std::uint32_t *NameSize,
                                          char *Name, void *Extra1, void *Extra2);

// In: device, block (always 0), counter 0 to 14, mode 0 to 5. Sets the counter's
// mode without loading a count.
BREMMEL_API std::uint32_t CTR_8254Mode(std::uint32_t DeviceIndex, std::uint32_t BlockIndex, std::uint32_t CounterIndex,
                                       std::uint32_t Mode);

// In: as CTR_8254Mode, plus the count; the counter takes 0 as 65536. Sets the mode
// and loads the count; the counter then runs in that mode.
BREMMEL_API std::uint32_t CTR_8254ModeLoad(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                           std::uint32_t CounterIndex, std::uint32_t Mode, std::uint16_t LoadValue);

}  // extern "C"
