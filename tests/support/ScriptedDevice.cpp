#include "ScriptedDevice.h"

#include "device/Bremmel.h"

namespace scripted {

GetDevicesCall OnGetDevices;
QueryCall OnQuery;
std::vector<std::string> Calls;

void Reset()
{
    OnGetDevices = [] { return 0u; };
    OnQuery = [](std::uint32_t, std::uint32_t *, std::uint32_t *, char *) { return 1u; };
    Calls.clear();
}

}  // namespace scripted

using namespace scripted;

extern "C" std::uint32_t GetDevices(void)
{
    Calls.emplace_back("GetDevices");
    return OnGetDevices ? OnGetDevices() : 0;
}

extern "C" std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID, std::uint32_t *NameSize,
                                         char *Name, void *, void *)
{
    Calls.push_back("QueryDeviceInfo " + std::to_string(DeviceIndex));
    return OnQuery ? OnQuery(DeviceIndex, PID, NameSize, Name) : 1;
}

extern "C" std::uint32_t CTR_8254Mode(std::uint32_t DeviceIndex, std::uint32_t BlockIndex, std::uint32_t CounterIndex,
                                      std::uint32_t Mode)
{
    Calls.push_back("CTR_8254Mode " + std::to_string(DeviceIndex) + " " + std::to_string(BlockIndex) + " " +
                    std::to_string(CounterIndex) + " " + std::to_string(Mode));
    return 1;
}

extern "C" std::uint32_t CTR_8254ModeLoad(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                          std::uint32_t CounterIndex, std::uint32_t Mode, std::uint16_t LoadValue)
{
    Calls.push_back("CTR_8254ModeLoad " + std::to_string(DeviceIndex) + " " + std::to_string(BlockIndex) + " " +
                    std::to_string(CounterIndex) + " " + std::to_string(Mode) + " " + std::to_string(LoadValue));
    return 1;
}
