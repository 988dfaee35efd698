// A device library that fails every call, built as its own libbremmel.so and loaded
// in place of the simulated one: it reports a device at every index, and then every
// query and every programming call fails without writing through a pointer.
#include "device/Bremmel.h"

namespace {
constexpr std::uint32_t Failure = 0xDEADu;
}

extern "C" {

__attribute__((visibility("default"))) std::uint32_t GetDevices(void)
{
    return 0xFFFFFFFFu;
}

__attribute__((visibility("default"))) std::uint32_t QueryDeviceInfo(std::uint32_t, std::uint32_t *, std::uint32_t *,
                                                                     char *, void *, void *)
{
    return Failure;
}

__attribute__((visibility("default"))) std::uint32_t CTR_8254Mode(std::uint32_t, std::uint32_t, std::uint32_t,
                                                                  std::uint32_t)
{
    return Failure;
}

__attribute__((visibility("default"))) std::uint32_t CTR_8254ModeLoad(std::uint32_t, std::uint32_t, std::uint32_t,
                                                                      std::uint32_t, std::uint16_t)
{
    return Failure;
}

}  // extern "C"
