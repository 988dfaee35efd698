// The feed's object in the browser, where the program and the scope are one
// process: a block of its memory, in a registry of the process by name. Its writer
// makes it, refusing a name whose block has a running writer and replacing an ended
// one; the writer and every reader that opened the block keep it alive, and a reader
// copies what it reads out of it, under the same sequence and stamps as across
// processes.
#include "Feed.h"
#include "FeedObject.h"

#include <atomic>
#include <map>
#include <unistd.h>
#include <vector>

namespace bremmel::feed {
namespace {

struct Block {
    static_assert(TotalSize % 8 == 0);
    std::vector<std::uint64_t> Words = std::vector<std::uint64_t>(TotalSize / 8);
    std::atomic<bool> Running{false};  // its writer runs
    std::span<std::byte> Bytes() { return std::as_writable_bytes(std::span(Words)); }
};

std::map<std::string, std::shared_ptr<Block>, std::less<>> &Blocks()
{
    static std::map<std::string, std::shared_ptr<Block>, std::less<>> Named;
    return Named;
}

// The block at NAME now, or null.
std::shared_ptr<Block> FindBlock(std::string_view Name)
{
    const auto Found = Blocks().find(Name);
    return Found == Blocks().end() ? nullptr : Found->second;
}

}  // namespace

std::string ObjectName(std::string_view Name, unsigned)
{
    return "bremmel-feed-" + std::string(Name);
}

// One process, and no other user to keep out.
std::uint32_t OwnUser()
{
    return 0;
}

std::uint32_t ThisProcess()
{
    return static_cast<std::uint32_t>(getpid());
}

Looked Look(std::string_view Name)
{
    const std::shared_ptr<Block> There = FindBlock(Name);
    if (!There) return {};
    if (There->Running.load()) return {Looked::Live, Quoted(ObjectName(Name)) + " is in use by a running program"};
    return {Looked::Left, {}};
}

bool RemoveLeftBehind(std::string_view Name)
{
    const auto Found = Blocks().find(Name);
    if (Found == Blocks().end()) return true;
    if (Found->second->Running.load()) return false;
    Blocks().erase(Found);
    return true;
}

struct WrittenObject::System {
    std::string Name;
    std::shared_ptr<Block> Memory;
};

std::unique_ptr<WrittenObject> WrittenObject::Make(std::string_view Name, std::string &Fault)
{
    const Looked There = Look(Name);
    if (There.What == Looked::Live) {
        Fault = There.Why;
        return nullptr;
    }
    // A block left by an ended writer is replaced; a reader that still holds it reads
    // the last of it.
    auto Made = std::make_unique<System>();
    Made->Name = std::string(Name);
    Made->Memory = std::make_shared<Block>();
    *reinterpret_cast<Header *>(Made->Memory->Words.data()) = NewHeader();
    Made->Memory->Running.store(true);
    Blocks().insert_or_assign(Made->Name, Made->Memory);
    return std::unique_ptr<WrittenObject>(new WrittenObject(std::move(Made)));
}

WrittenObject::WrittenObject(std::unique_ptr<System> Made)
    : Own(std::move(Made)), Mapped(Own->Memory->Bytes().data()), Named(ObjectName(Own->Name))
{
}

WrittenObject::~WrittenObject()
{
    Own->Memory->Running.store(false);
    // The name goes only while it is still this writer's.
    const auto Found = Blocks().find(Own->Name);
    if (Found != Blocks().end() && Found->second == Own->Memory) Blocks().erase(Found);
}

std::string WrittenObject::Broken() const
{
    return {};
}

struct ReadObject::System {
    // Held, so that the block outlives its writer while this reader shows its last.
    std::shared_ptr<Block> Memory;
};

ReadObject::ReadObject(std::unique_ptr<System> Opened) : Own(std::move(Opened)) {}
ReadObject::~ReadObject() = default;

ReadObject::Opened ReadObject::Open(std::string_view Name, std::unique_ptr<ReadObject> &Into, std::string &)
{
    auto M = std::make_unique<System>();
    M->Memory = FindBlock(Name);
    if (!M->Memory) return Opened::Missing;
    Into.reset(new ReadObject(std::move(M)));
    return Opened::Yes;
}

bool ReadObject::Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const
{
    return FetchFrom(Own->Memory->Bytes(), Offset, Into, Size);
}

bool ReadObject::FetchShared(std::uint64_t Offset, std::uint64_t &Into) const
{
    return FetchSharedFrom(Own->Memory->Bytes(), Offset, Into);
}

std::uint64_t ReadObject::Available() const
{
    return Own->Memory->Bytes().size();
}

bool ReadObject::WriterEnded() const
{
    return !Own->Memory->Running.load();
}

bool ReadObject::Held() const
{
    return false;
}

bool ReadObject::NewerRun(std::string_view Name) const
{
    const std::shared_ptr<Block> There = FindBlock(Name);
    return There && There != Own->Memory && There->Running.load();
}

}  // namespace bremmel::feed
