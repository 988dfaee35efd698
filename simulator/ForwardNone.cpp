// In the browser no other library can be loaded: BREMMEL_FORWARD is refused, saying so.
#include "Forward.h"

namespace bremmel {

std::unique_ptr<MakersLibrary> MakersLibrary::Load(const std::string &, const DeviceCalls &, std::string &Fault)
{
    Fault = "the maker's library cannot be loaded in a browser";
    return nullptr;
}

// Never made in a page: there is no handle to let go.
MakersLibrary::~MakersLibrary()
{
    static_cast<void>(Handle);
}

}  // namespace bremmel
