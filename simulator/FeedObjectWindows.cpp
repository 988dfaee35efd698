// The feed's object on Windows: a named file mapping in the session's namespace.
// A mapping lives while any process holds it, so that a scope showing an ended run
// keeps its name; a new run then takes the next generation. A writer holds its
// generation's event (ObjectName + ".live") while it runs.
#include "Feed.h"
#include "FeedObject.h"
#include "Text.h"
#include "WindowsHandle.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace bremmel::feed {
namespace {

constexpr unsigned Generations = 8;

std::wstring LiveName(std::string_view Name, unsigned Generation)
{
    return Widened(ObjectName(Name, Generation) + ".live");
}

// NAME's generation's file mapping opened to read, as the writer's look and every
// reader open it: empty, with the system's error kept, where it cannot be.
Handle OpenMapping(std::string_view Name, unsigned Generation)
{
    return Handle(OpenFileMappingW(FILE_MAP_READ, FALSE, Widened(ObjectName(Name, Generation)).c_str()));
}

// Whether a running writer holds NAME's generation.
bool WriterRunning(std::string_view Name, unsigned Generation)
{
    return static_cast<bool>(Handle(OpenEventW(SYNCHRONIZE, FALSE, LiveName(Name, Generation).c_str())));
}

// A reader looks at a writer's event for a moment only: seen three times over a few
// milliseconds, it is a running writer's.
bool HeldByWriter(std::string_view Name, unsigned Generation)
{
    for (int Look = 0; Look < 3; ++Look) {
        if (!WriterRunning(Name, Generation)) return false;
        if (Look < 2) Sleep(2);
    }
    return true;
}

bool MappingExists(std::string_view Name, unsigned Generation)
{
    if (OpenMapping(Name, Generation)) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::string ObjectName(std::string_view Name, unsigned Generation)
{
    std::string Object = "Local\\bremmel-feed-" + std::string(Name);
    if (Generation > 0) Object.append(1, '.').append(std::to_string(Generation));
    return Object;
}

std::uint32_t OwnUser()
{
    return 0;
}

std::uint32_t ThisProcess()
{
    return GetCurrentProcessId();
}

Looked Look(std::string_view Name)
{
    Looked Seen;
    for (unsigned G = 0; G < Generations; ++G) {
        if (HeldByWriter(Name, G)) return {Looked::Live, "in use by a running program"};
        if (MappingExists(Name, G)) Seen.What = Looked::Left;
    }
    return Seen;
}

bool RemoveLeftBehind(std::string_view)
{
    // A mapping goes when its last holder closes it; there is nothing to remove.
    return true;
}

struct WrittenObject::System {
    std::string Object;
    Handle Live;  // closed after the mapping, as the writer ends
    Handle Mapping;
    void *Base = nullptr;
};

std::unique_ptr<WrittenObject> WrittenObject::Make(std::string_view Name, std::string &Fault)
{
    for (unsigned G = 0; G < Generations; ++G) {
        if (HeldByWriter(Name, G)) {
            Fault = Quoted(ObjectName(Name, G)) + " is in use by a running program";
            return nullptr;
        }
    }
    // The first generation that nobody holds: an ended run's mapping that a scope still
    // shows keeps its own.
    for (unsigned G = 0; G < Generations; ++G) {
        auto Made = std::make_unique<System>();
        Made->Object = ObjectName(Name, G);
        Made->Live = Handle(CreateEventW(nullptr, TRUE, FALSE, LiveName(Name, G).c_str()));
        if (!Made->Live || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        Made->Mapping = Handle(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  static_cast<DWORD>(TotalSize), Widened(Made->Object).c_str()));
        if (!Made->Mapping || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        Made->Base = MapViewOfFile(Made->Mapping.Value, FILE_MAP_ALL_ACCESS, 0, 0, TotalSize);
        if (!Made->Base) {
            const DWORD Error = GetLastError();
            Fault = "cannot map " + Quoted(Made->Object) + ": " + SystemMessage(Error);
            return nullptr;
        }
        *static_cast<Header *>(Made->Base) = NewHeader();
        return std::unique_ptr<WrittenObject>(new WrittenObject(std::move(Made)));
    }
    Fault = "every one of the " + std::to_string(Generations) + " names for " + Quoted(ObjectName(Name)) +
            " is held (by scopes that still show ended runs, or by another program)";
    return nullptr;
}

WrittenObject::WrittenObject(std::unique_ptr<System> Made)
    : Own(std::move(Made)), Mapped(static_cast<std::byte *>(Own->Base)), Named(Own->Object)
{
}

WrittenObject::~WrittenObject()
{
    UnmapViewOfFile(Own->Base);
}

std::string WrittenObject::Broken() const
{
    return {};
}

struct ReadObject::System {
    std::string Name;
    unsigned Generation = 0;
    Handle Mapping;
    void *Base = nullptr;
    std::size_t Committed = 0;
    ~System()
    {
        if (Base) UnmapViewOfFile(Base);
    }
    std::span<std::byte> Bytes() const { return {static_cast<std::byte *>(Base), Committed}; }
};

ReadObject::ReadObject(std::unique_ptr<System> Opened) : Own(std::move(Opened)) {}
ReadObject::~ReadObject() = default;

ReadObject::Opened ReadObject::Open(std::string_view Name, std::unique_ptr<ReadObject> &Into, std::string &Fault)
{
    // A running writer's generation first; else the last an ended run left.
    int Chosen = -1;
    for (unsigned G = 0; G < Generations && Chosen < 0; ++G)
        if (WriterRunning(Name, G)) Chosen = static_cast<int>(G);
    for (unsigned G = 0; G < Generations && Chosen < 0; ++G)
        if (OpenMapping(Name, G)) Chosen = static_cast<int>(G);
    if (Chosen < 0) return Opened::Missing;
    auto M = std::make_unique<System>();
    M->Name = std::string(Name);
    M->Generation = static_cast<unsigned>(Chosen);
    const std::string Object = ObjectName(Name, M->Generation);
    const std::string Where = Quoted(Object);
    M->Mapping = OpenMapping(Name, M->Generation);
    if (!M->Mapping) {
        const DWORD Error = GetLastError();
        if (Error == ERROR_FILE_NOT_FOUND) return Opened::Missing;
        Fault = "cannot open " + Where + ": " + SystemMessage(Error);
        return Opened::Refused;
    }
    M->Base = MapViewOfFile(M->Mapping.Value, FILE_MAP_READ, 0, 0, 0);
    if (!M->Base) {
        Fault = "cannot map " + Where + ": " + SystemMessage(GetLastError());
        return Opened::Refused;
    }
    // Only committed pages are read: a mapping made with pages reserved but not
    // committed would fault its reader.
    std::size_t Committed = 0;
    for (auto *At = static_cast<const char *>(M->Base);;) {
        MEMORY_BASIC_INFORMATION Region{};
        if (VirtualQuery(At, &Region, sizeof Region) == 0 || Region.AllocationBase != M->Base) break;
        if (Region.State != MEM_COMMIT) {
            Fault = Where + ": its pages are not all committed (" + std::to_string(Committed) + " bytes are)";
            return Opened::Refused;
        }
        Committed += Region.RegionSize;
        At += Region.RegionSize;
    }
    if (Committed < sizeof(Header)) {
        Fault = "cut short: " + std::to_string(Committed) + " bytes, less than a feed's header";
        return Opened::Refused;
    }
    Header Seen;
    std::memcpy(&Seen, M->Base, sizeof Seen);
    // A writer makes its mapping and then writes the header: not there yet.
    if (std::all_of(std::begin(Seen.Magic), std::end(Seen.Magic), [](char C) { return C == 0; }))
        return Opened::Missing;
    SYSTEM_INFO Machine{};
    GetSystemInfo(&Machine);
    const std::uint64_t Page = Machine.dwPageSize;
    if (std::memcmp(Seen.Magic, Magic.data(), Magic.size()) == 0 &&
        (Seen.TotalSize > ~std::uint64_t{0} - Page || (Seen.TotalSize + Page - 1) / Page * Page != Committed)) {
        Fault = Where + " holds " + std::to_string(Committed) + " bytes, but its header says " +
                std::to_string(Seen.TotalSize);
        return Opened::Refused;
    }
    M->Committed = Committed;
    Into.reset(new ReadObject(std::move(M)));
    return Opened::Yes;
}

bool ReadObject::Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const
{
    return FetchFrom(Own->Bytes(), Offset, Into, Size);
}

bool ReadObject::FetchShared(std::uint64_t Offset, std::uint64_t &Into) const
{
    return FetchSharedFrom(Own->Bytes(), Offset, Into);
}

std::uint64_t ReadObject::Available() const
{
    return Own->Committed;
}

bool ReadObject::WriterEnded() const
{
    return !WriterRunning(Own->Name, Own->Generation);
}

bool ReadObject::Held() const
{
    return false;
}

bool ReadObject::NewerRun(std::string_view Name) const
{
    for (unsigned G = 0; G < Generations; ++G)
        if ((Own->Name != Name || G != Own->Generation) && WriterRunning(Name, G)) return true;
    return false;
}

}  // namespace bremmel::feed
