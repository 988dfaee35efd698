// The feed's shared-memory object as the system keeps it, for the feed's writer
// (Feed.cpp) and its reader (scope/FeedReader.cpp) alike: its name, whose it is, the
// writer's object made whole and mapped, and a reader's object opened without trust.
// One file for each system: FeedObjectLinux.cpp (a file in /dev/shm, locks saying
// who holds it), FeedObjectWindows.cpp (a named file mapping and, while its writer
// runs, an event, in generations) and FeedObjectMemory.cpp (in the browser, one
// process: a block of its memory by name).
#pragma once

#include "Said.h"
#include "SharedField.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// In the browser the program and the scope run in one process, and a feed is a block
// of that process's memory under the feed's name. BREMMEL_FEED_IN_MEMORY builds that
// way on the desktop too (FeedObjectMemory.cpp in place of the system's), for the
// tests of it.
#if defined(__EMSCRIPTEN__) && !defined(BREMMEL_FEED_IN_MEMORY)
#define BREMMEL_FEED_IN_MEMORY 1
#endif

namespace bremmel::feed {

// The system's name of the object for NAME: on Linux "/bremmel-feed-UID-NAME", so
// that every user has names of their own; on Windows "Local\bremmel-feed-NAME", in
// the session's own namespace, and for a later generation "Local\bremmel-feed-NAME.G"
// (a name cannot hold '.', so no NAME's object is another's generation); in memory
// "bremmel-feed-NAME".
std::string ObjectName(std::string_view Name, unsigned Generation = 0);
// The owner a feed's header carries, and a reader asks of it: the user id on Linux;
// 0 on Windows and in memory.
std::uint32_t OwnUser();
// This process's number, as a writer's header carries it.
std::uint32_t ThisProcess();

// Where a feed of NAME stands, as a writer that wants the name or a scope that looks
// for it sees it. Nothing is waited on, and another user's object is never touched.
struct Looked {
    enum Kind {
        Free,     // nothing at the name
        Live,     // a running writer holds it
        Left,     // this user's feed whose writer is gone: it may be replaced
        Held,     // this user's object that a scope holds for the program it started:
                  // the next writer takes it over in place (Linux)
        Refused,  // something else is there (Why)
    };
    Kind What = Free;
    std::string Why;
};
Looked Look(std::string_view Name);
// Removes NAME's feed when it is this user's and its writer is gone; true when
// nothing is left at the name.
bool RemoveLeftBehind(std::string_view Name);

#if !defined(_WIN32) && !defined(BREMMEL_FEED_IN_MEMORY)
// The object's path: the shared memory folder's, and ObjectName's.
std::string ObjectPath(std::string_view Name);
// A scope that starts a program keeps its feed's name for the whole run: it makes
// the object (empty) before the program starts and holds a read lock far past its
// end for as long as it shows the program. A writer takes a held object over in
// place and leaves the name to the scope when it ends, so that the name is never
// free between two processes of the run. Hold returns the descriptor that holds
// Name, or -1 with the fault; closing it lets go. (On Windows a mapping keeps its
// name while anyone holds it, and in memory the block does.)
int Hold(std::string_view Name, std::string &Fault);
#endif

// The writer's object: made whole, zeroed with this process's header in it, before a
// reader can take it for a running writer's, and mapped to write. Destroyed, it
// lets the name go where the name is still its own.
class WrittenObject {
public:
    // NAME's object (NAME checked already), or null with the fault.
    static std::unique_ptr<WrittenObject> Make(std::string_view Name, std::string &Fault);
    ~WrittenObject();
    WrittenObject(const WrittenObject &) = delete;
    WrittenObject &operator=(const WrittenObject &) = delete;

    std::byte *Base() const { return Mapped; }
    // The system's name of the object.
    const std::string &Name() const { return Named; }
    // Whether a write found the object cut short under it (Linux: the writer's own
    // memory took the write), and why.
    bool Faulted() const { return Hit && Hit->load(std::memory_order_relaxed); }
    std::string Broken() const;

    struct System;

private:
    explicit WrittenObject(std::unique_ptr<System> Own);
    std::unique_ptr<System> Own;
    std::byte *Mapped = nullptr;
    std::string Named;
    const std::atomic<bool> *Hit = nullptr;
};

// A reader's object: what another process writes, read by copy. The reader trusts
// none of it; it only asks the system where it is, how long it is now, and whether
// its writer runs.
class ReadObject {
public:
    enum class Opened { Yes, Missing, Refused };
    // Opens NAME's object (NAME checked already). Missing: nothing at the name yet,
    // or nothing a writer made whole; Refused: the object is bad (Fault).
    static Opened Open(std::string_view Name, std::unique_ptr<ReadObject> &Into, std::string &Fault);
    ~ReadObject();
    ReadObject(const ReadObject &) = delete;
    ReadObject &operator=(const ReadObject &) = delete;

    // Copies [Offset, Offset + Size) out of the object; false where it does not reach.
    bool Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const;
    // A field the writer changes while it is read, loaded whole (acquire).
    bool FetchShared(std::uint64_t Offset, std::uint64_t &Into) const;
    // The object's bytes now.
    std::uint64_t Available() const;
    // The writer has ended: on Linux its lock on the object is gone, on Windows the
    // event it holds while it runs, in memory the block says so.
    bool WriterEnded() const;
    // Whether the object is one a scope holds for a program it started (Linux).
    bool Held() const;
    // Whether a running writer now has a feed of NAME other than this object.
    bool NewerRun(std::string_view Name) const;

    struct System;

private:
    explicit ReadObject(std::unique_ptr<System> Own);
    std::unique_ptr<System> Own;
};

// Copies out of bytes in this process's memory (a mapped view, a block, or bytes a
// caller gives), as ReadObject::Fetch and FetchShared do.
inline bool FetchFrom(std::span<const std::byte> Bytes, std::uint64_t Offset, void *Into, std::size_t Size)
{
    if (Size == 0) return true;
    if (Offset > Bytes.size() || Size > Bytes.size() - Offset) return false;
    std::memcpy(Into, Bytes.data() + Offset, Size);
    return true;
}
inline bool FetchSharedFrom(std::span<std::byte> Bytes, std::uint64_t Offset, std::uint64_t &Into)
{
    if (Offset > Bytes.size() || sizeof Into > Bytes.size() - Offset) return false;
    auto &Field = *reinterpret_cast<std::uint64_t *>(Bytes.data() + Offset);
    Into = SharedField<std::uint64_t>(Field).load(std::memory_order_acquire);
    return true;
}

}  // namespace bremmel::feed
