// A stand-in for the board maker's library whose CTR_8254ModeLoad ends the process,
// as a maker's library that crashes in a call does; its other calls answer one
// Korvalt at index 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define EXPORTED extern "C" __attribute__((visibility("default")))

EXPORTED std::uint32_t GetDevices(void)
{
    return 1;
}

EXPORTED std::uint32_t QueryDeviceInfo(std::uint32_t Index, std::uint32_t *PID, std::uint32_t *NameSize, char *Name,
                                       void *, void *)
{
    if (Index != 0 && Index != 0xFFFFFFFDu) return 0x0D;
    if (PID) *PID = 0x8020;
    if (NameSize) {
        const std::uint32_t Length = *NameSize < 7 ? *NameSize : 7;
        if (Name) std::memcpy(Name, "Korvalt", Length);  // NOLINT(bugprone-not-null-terminated-result)
        *NameSize = Length;
    }
    return 0;
}

EXPORTED std::uint32_t CTR_8254Mode(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return 0;
}

EXPORTED std::uint32_t CTR_8254ModeLoad(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t)
{
    std::abort();
}
