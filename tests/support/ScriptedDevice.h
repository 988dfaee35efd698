// A stand-in device library for tests: each call runs the function a test put in
// its place. By default no device is present and every call fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scripted {

using GetDevicesCall = std::function<std::uint32_t()>;
using QueryCall =
    std::function<std::uint32_t(std::uint32_t Index, std::uint32_t *Pid, std::uint32_t *NameSize, char *Name)>;

extern GetDevicesCall OnGetDevices;
extern QueryCall OnQuery;
// Every call made, as "GetDevices", "QueryDeviceInfo 3", "CTR_8254ModeLoad 3 0 0 2 200".
extern std::vector<std::string> Calls;

void Reset();

}  // namespace scripted
