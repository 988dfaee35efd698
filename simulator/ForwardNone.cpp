// In the browser no other library can be loaded: BREMMEL_FORWARD is refused, saying so.
#include "Forward.h"

namespace bremmel {

std::unique_ptr<MakersLibrary> MakersLibrary::Load(const std::string &, const DeviceCalls &, std::string &Fault)
{
    Fault = "the maker's library cannot be loaded in a browser";
    return nullptr;
}

// Never made in a page, so never called: the page has no thread to watch a call from.
void MakersLibrary::InFlight::Wake() {}

std::uint32_t MakersLibrary::QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID, std::uint32_t *NameSize,
                                             char *Name, void *Extra1, void *Extra2, std::chrono::nanoseconds &Took,
                                             bool &Late) const
{
    return Run("QueryDeviceInfo", Took, Late,
               [&] { return Found.QueryDeviceInfo(DeviceIndex, PID, NameSize, Name, Extra1, Extra2); });
}

// Never made in a page: there is no handle to let go.
MakersLibrary::~MakersLibrary()
{
    static_cast<void>(Handle);
}

}  // namespace bremmel
