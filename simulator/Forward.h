// The board maker's own library, loaded so that the simulated library can pass every
// call to it (BREMMEL_FORWARD=PATH): the real board answers, and the journal, the
// capture and the feed follow what it was told. A library is taken only when it is
// named by an absolute path, is a regular file, exports all four calls itself and is
// not this simulated library under another name; anything else is refused, with the
// reason, and nothing is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bremmel {

// The four calls of device/Bremmel.h, as one library exports them.
struct DeviceCalls {
    std::uint32_t (*GetDevices)() = nullptr;
    std::uint32_t (*QueryDeviceInfo)(std::uint32_t, std::uint32_t *, std::uint32_t *, char *, void *, void *) = nullptr;
    std::uint32_t (*CTR_8254Mode)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*CTR_8254ModeLoad)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                      std::uint16_t) = nullptr;
};

// What only the simulated library exports: its test interface (bremmel::sim::CallCount),
// there in every build of it, so that a copy of an older one is known too.
inline constexpr const char *SimulatorMark = "_ZN7bremmel3sim9CallCountEv";

class MakersLibrary {
public:
    // Loads the library at Path (UTF-8 on Windows). Own holds this library's calls: a
    // library that hands back any of them would call itself. nullptr, with the
    // reason in Fault, when the library is refused.
    static std::unique_ptr<MakersLibrary> Load(const std::string &Path, const DeviceCalls &Own, std::string &Fault);
    ~MakersLibrary();
    MakersLibrary(const MakersLibrary &) = delete;
    MakersLibrary &operator=(const MakersLibrary &) = delete;

    const DeviceCalls &Calls() const { return Found; }

private:
    MakersLibrary(void *Handle, const DeviceCalls &Found) : Handle(Handle), Found(Found) {}

    void *Handle;
    DeviceCalls Found;
};

}  // namespace bremmel
