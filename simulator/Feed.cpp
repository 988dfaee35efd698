#include "Feed.h"

#include "Said.h"
#include "SharedField.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#elif defined(BREMMEL_FEED_IN_MEMORY)
#include <map>
#include <unistd.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bremmel::feed {
namespace {

// Drops from Calls[0, End) what no longer shapes the board (see TrimCalls), in
// place, keeping the order.
void KeepNeeded(std::vector<Call> &Calls, std::size_t End)
{
    if (End == 0) return;
    constexpr std::size_t None = ~std::size_t{0};
    std::array<std::size_t, Board::CounterCount> Last;
    Last.fill(None);
    for (std::size_t I = 0; I < End; ++I)
        if (Calls[I].Counter < Last.size()) Last[Calls[I].Counter] = I;
    std::size_t EarliestGated = None;
    for (std::uint32_t C = Board::FirstGated; C <= Board::LastGated; ++C)
        EarliestGated = std::min(EarliestGated, Last[C]);
    // Counter 0's state follows from its last call alone; a gated counter's from its
    // own last call and OUT0 since, which follows from counter 0's last call before it.
    std::size_t ClockFrom = Last[0];
    if (EarliestGated != None) {
        ClockFrom = EarliestGated;
        for (std::size_t I = 0; I < EarliestGated; ++I)
            if (Calls[I].Counter == 0) ClockFrom = I;
    }
    std::size_t To = 0;
    for (std::size_t I = 0; I < Calls.size(); ++I) {
        const std::uint32_t C = Calls[I].Counter;
        bool Keep = true;
        if (I < End && C >= Last.size())
            Keep = false;
        else if (I < End && C == 0)
            Keep = I == Last[0] || (ClockFrom != None && I >= ClockFrom);
        else if (I < End)
            Keep = I == Last[C];
        if (Keep) Calls[To++] = Calls[I];
    }
    Calls.resize(To);
}

std::string Quoted(const std::string &Object)
{
    std::string Text(1, '"');
    Text.append(Object).append(1, '"');
    return Text;
}

SharedField<std::uint64_t> Shared(std::uint64_t &Field)
{
    return SharedField<std::uint64_t>(Field);
}

}  // namespace

std::string CheckName(std::string_view Name)
{
    if (Name.empty()) return "the name is empty";
    if (Name.size() > LongestFeedName) return "the name is longer than 64 characters";
    for (char C : Name) {
        const bool Allowed =
            (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
        if (!Allowed) return "the name may hold only letters, digits, '-' and '_'";
    }
    // The scope's command line reads such a name as an option: a feed it could not
    // be shown by name.
    if (Name.front() == '-') return "the name may not begin with '-'";
    return {};
}

std::string ObjectName(std::string_view Name, unsigned Generation)
{
#ifdef _WIN32
    std::string Object = "Local\\bremmel-feed-" + std::string(Name);
    if (Generation > 0) Object.append(1, '.').append(std::to_string(Generation));
    return Object;
#elif defined(BREMMEL_FEED_IN_MEMORY)
    (void)Generation;
    return "bremmel-feed-" + std::string(Name);
#else
    (void)Generation;
    return "/bremmel-feed-" + std::to_string(geteuid()) + "-" + std::string(Name);
#endif
}

std::int64_t MonotonicNow()
{
    const auto Since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count();
}

std::uint64_t PresentTime(const Header &Clock)
{
    if (Clock.Clock == ManualClock) return Clock.ManualTime;
    // An origin from another process is not trusted to be near: no signed difference.
    const std::int64_t Now = MonotonicNow();
    if (Now <= Clock.ClockOrigin) return 0;
    return (static_cast<std::uint64_t>(Now) - static_cast<std::uint64_t>(Clock.ClockOrigin)) / 100;
}

Trimmed TrimCalls(std::vector<Call> &Calls, std::uint64_t Keep, std::size_t Limit)
{
    Trimmed Result;
    // Trimmed to half the limit, so that the calls that follow have room and the
    // trimming is seldom.
    const std::size_t Target = Limit / 2;
    for (;;) {
        const auto Later = [&] {
            return std::find_if(Calls.begin(), Calls.end(), [&](const Call &C) { return C.Time >= Keep; });
        };
        KeepNeeded(Calls, static_cast<std::size_t>(Later() - Calls.begin()));
        Result.ExactFrom = Keep;
        if (Calls.size() <= Target) return Result;
        const auto First = Later();
        if (First == Calls.end()) break;
        // Half the target's calls stay as they were; those before them are trimmed.
        const std::size_t From = std::max<std::size_t>(static_cast<std::size_t>(First - Calls.begin()) + 1,
                                                       Calls.size() - std::min(Calls.size(), Target / 2));
        Keep = From < Calls.size() && Calls[From].Time > Keep ? Calls[From].Time : First->Time + 1;
    }
    // Only counter 0's calls before the gated counters' can be left now: the oldest go.
    for (auto I = Calls.begin(); Calls.size() > Target && I != Calls.end();) {
        const bool LastOfClock = std::none_of(I + 1, Calls.end(), [](const Call &C) { return C.Counter == 0; });
        if (I->Counter == 0 && !LastOfClock) {
            I = Calls.erase(I);
            Result.Cut = true;
        } else {
            ++I;
        }
    }
    return Result;
}

struct Writer::Mapping {
    void *Base = nullptr;
    std::string Object;
    std::atomic<bool> *Hit = nullptr;  // set when the object was cut short under the writer
#ifdef _WIN32
    HANDLE Handle = nullptr;
    HANDLE Live = nullptr;
#elif defined(BREMMEL_FEED_IN_MEMORY)
    std::shared_ptr<Block> Memory;
    std::string Name;
#else
    int File = -1;
    std::string Path;
#endif
};

#ifdef _WIN32

std::wstring LiveName(std::string_view Name, unsigned Generation)
{
    return Widened(ObjectName(Name, Generation) + ".live");
}

void *OpenMapping(std::string_view Name, unsigned Generation)
{
    return OpenFileMappingW(FILE_MAP_READ, FALSE, Widened(ObjectName(Name, Generation)).c_str());
}

bool WriterRunning(std::string_view Name, unsigned Generation)
{
    HANDLE Live = OpenEventW(SYNCHRONIZE, FALSE, LiveName(Name, Generation).c_str());
    if (!Live) return false;
    CloseHandle(Live);
    return true;
}

namespace {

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
    HANDLE Handle = OpenMapping(Name, Generation);
    if (Handle) {
        CloseHandle(Handle);
        return true;
    }
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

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

std::unique_ptr<Writer> Writer::Open(std::string_view Name, std::string &Fault)
{
    Fault = CheckName(Name);
    if (!Fault.empty()) return nullptr;
    auto Map = std::make_unique<Mapping>();
    Map->Object = ObjectName(Name);
    for (unsigned G = 0; G < Generations; ++G) {
        if (HeldByWriter(Name, G)) {
            Fault = Quoted(ObjectName(Name, G)) + " is in use by a running program";
            return nullptr;
        }
    }
    // The first generation that nobody holds: an ended run's mapping that a scope still
    // shows keeps its own.
    for (unsigned G = 0; G < Generations && !Map->Base; ++G) {
        const std::string Object = ObjectName(Name, G);
        HANDLE Live = CreateEventW(nullptr, TRUE, FALSE, LiveName(Name, G).c_str());
        if (!Live) continue;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(Live);
            continue;
        }
        HANDLE Handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           static_cast<DWORD>(TotalSize), Widened(Object).c_str());
        if (!Handle || GetLastError() == ERROR_ALREADY_EXISTS) {
            if (Handle) CloseHandle(Handle);
            CloseHandle(Live);
            continue;
        }
        void *Base = MapViewOfFile(Handle, FILE_MAP_ALL_ACCESS, 0, 0, TotalSize);
        if (!Base) {
            Fault = "cannot map " + Quoted(Object) + " (error " + std::to_string(GetLastError()) + ")";
            CloseHandle(Handle);
            CloseHandle(Live);
            return nullptr;
        }
        Map->Object = Object;
        Map->Handle = Handle;
        Map->Live = Live;
        Map->Base = Base;
    }
    if (!Map->Base) {
        Fault = "every one of the " + std::to_string(Generations) + " names for " + Quoted(ObjectName(Name)) +
                " is held (by scopes that still show ended runs, or by another program)";
        return nullptr;
    }
    *static_cast<Header *>(Map->Base) = NewHeader();
    return std::unique_ptr<Writer>(new Writer(std::move(Map)));
}

Writer::~Writer()
{
    said::Unlisten(Listener);
    SharedField<std::uint32_t>(Head().Ended).store(1, std::memory_order_release);
    UnmapViewOfFile(Map->Base);
    CloseHandle(Map->Handle);
    CloseHandle(Map->Live);
}

std::string Writer::Broken() const
{
    return {};
}

#elif defined(BREMMEL_FEED_IN_MEMORY)

namespace {

std::map<std::string, std::shared_ptr<Block>, std::less<>> &Blocks()
{
    static std::map<std::string, std::shared_ptr<Block>, std::less<>> Named;
    return Named;
}

}  // namespace

std::shared_ptr<Block> FindBlock(std::string_view Name)
{
    const auto Found = Blocks().find(Name);
    return Found == Blocks().end() ? nullptr : Found->second;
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

std::unique_ptr<Writer> Writer::Open(std::string_view Name, std::string &Fault)
{
    Fault = CheckName(Name);
    if (!Fault.empty()) return nullptr;
    const Looked There = Look(Name);
    if (There.What == Looked::Live) {
        Fault = There.Why;
        return nullptr;
    }
    // A block left by an ended writer is replaced; a reader that still holds it reads
    // the last of it.
    auto Map = std::make_unique<Mapping>();
    Map->Name = std::string(Name);
    Map->Object = ObjectName(Name);
    Map->Memory = std::make_shared<Block>();
    Map->Base = Map->Memory->Words.data();
    *static_cast<Header *>(Map->Base) = NewHeader();
    Map->Memory->Running.store(true);
    Blocks().insert_or_assign(Map->Name, Map->Memory);
    return std::unique_ptr<Writer>(new Writer(std::move(Map)));
}

Writer::~Writer()
{
    said::Unlisten(Listener);
    SharedField<std::uint32_t>(Head().Ended).store(1, std::memory_order_release);
    Map->Memory->Running.store(false);
    // The name goes only while it is still this writer's.
    const auto Found = Blocks().find(Map->Name);
    if (Found != Blocks().end() && Found->second == Map->Memory) Blocks().erase(Found);
}

std::string Writer::Broken() const
{
    return {};
}

#else

namespace {

// Where the object was cut short under the writer, the access that faults finds
// private memory in its place (put there by OnBus) and completes; the writer then
// stops the feed. A signal for any other address goes where it went before.
struct Guard {
    std::atomic<char *> Base{nullptr};
    std::atomic<bool> Hit{false};
};
std::array<Guard, 8> Guards;
struct sigaction Before {};
std::atomic<bool> Installed{false};

void OnBus(int Signal, siginfo_t *Info, void *Context)
{
    char *const At = static_cast<char *>(Info->si_addr);
    for (Guard &G : Guards) {
        char *const Base = G.Base.load(std::memory_order_acquire);
        if (!Base || At < Base || At >= Base + TotalSize) continue;
        void *Done = mmap(Base, TotalSize, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Done == MAP_FAILED) break;
        G.Hit.store(true, std::memory_order_release);
        return;
    }
    if (Before.sa_flags & SA_SIGINFO) {
        Before.sa_sigaction(Signal, Info, Context);
    } else if (Before.sa_handler != SIG_DFL && Before.sa_handler != SIG_IGN) {
        Before.sa_handler(Signal);
    } else {
        // The default: the access faults again, now without this handler.
        signal(SIGBUS, SIG_DFL);
        if (Info->si_code <= 0) raise(SIGBUS);
    }
}

std::atomic<bool> *Guarded(void *Base)
{
    if (!Installed.exchange(true)) {
        struct sigaction Mine {};
        Mine.sa_sigaction = OnBus;
        Mine.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&Mine.sa_mask);
        sigaction(SIGBUS, &Mine, &Before);
    }
    for (Guard &G : Guards) {
        char *Empty = nullptr;
        G.Hit.store(false);
        if (G.Base.compare_exchange_strong(Empty, static_cast<char *>(Base))) return &G.Hit;
    }
    return nullptr;
}

void Unguarded(void *Base)
{
    for (Guard &G : Guards) {
        char *Mine = static_cast<char *>(Base);
        G.Base.compare_exchange_strong(Mine, nullptr);
    }
}

// The object is linked to its name only once whole: by its descriptor where the
// system allows it, through /proc otherwise.
int LinkName(int File, const std::string &Path)
{
    if (linkat(File, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string Self = "/proc/self/fd/" + std::to_string(File);
    if (linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

bool SameObject(int File, const std::string &Path)
{
    struct stat Mine {
    }, Named{};
    return fstat(File, &Mine) == 0 && fstatat(AT_FDCWD, Path.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
           Mine.st_dev == Named.st_dev && Mine.st_ino == Named.st_ino;
}

// Takes the object's pages: 0, or the system's error (ENOSPC: no room).
int ReserveSpace(int File)
{
    int Error = posix_fallocate(File, 0, static_cast<off_t>(TotalSize));
    // A file system that cannot reserve: sized alone, as before; the guard holds.
    if (Error == EOPNOTSUPP || Error == EINVAL) Error = ftruncate(File, static_cast<off_t>(TotalSize)) == 0 ? 0 : errno;
    return Error;
}

std::string NoRoom()
{
    return "no room in /dev/shm (" + std::to_string(TotalSize) + " bytes needed)";
}

// Why a write into the object at Path faulted: it was made smaller than the feed
// under the writer, or (whole) a page found no memory.
std::string WhyFaulted(int File, const std::string &Path)
{
    struct stat Status {};
    if (fstat(File, &Status) == 0 && static_cast<std::uint64_t>(Status.st_size) < TotalSize)
        return Quoted(Path) + " was cut short while the program wrote it";
    return Quoted(Path) +
           " could not be written: the system found no memory for one of its pages (no room in /dev/shm)";
}

}  // namespace

std::string ObjectPath(std::string_view Name)
{
    return "/dev/shm" + ObjectName(Name);
}

int OpenObject(const std::string &Path)
{
    return open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

namespace {

// What Status says is at a feed's name: empty for this user's regular object of
// mode 0600.
std::string StatusFault(const struct stat &Status)
{
    if (S_ISLNK(Status.st_mode)) return "is a symbolic link, not a feed";
    if (S_ISFIFO(Status.st_mode)) return "is a FIFO, not a feed";
    if (S_ISDIR(Status.st_mode)) return "is a folder, not a feed";
    if (S_ISSOCK(Status.st_mode)) return "is a socket, not a feed";
    if (S_ISCHR(Status.st_mode) || S_ISBLK(Status.st_mode)) return "is a device, not a feed";
    if (!S_ISREG(Status.st_mode)) return "is not a regular file";
    if (Status.st_uid != geteuid()) return "is another user's object (uid " + std::to_string(Status.st_uid) + ")";
    if ((Status.st_mode & 07777) != 0600) {
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Status.st_mode & 07777));
        return std::string("has mode ") + Mode + ", not 0600";
    }
    return {};
}

}  // namespace

std::string ObjectFault(int File)
{
    struct stat Status {};
    if (fstat(File, &Status) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
    return StatusFault(Status);
}

std::string OpenFault(const std::string &Path, int Error)
{
    // What could not be opened is looked at by its name alone (another user's object
    // of mode 0600 cannot be opened, but its owner can be seen).
    struct stat Status {};
    if (lstat(Path.c_str(), &Status) == 0)
        if (std::string Fault = StatusFault(Status); !Fault.empty()) return Quoted(Path) + " " + Fault;
    if (Error == ELOOP) return Quoted(Path) + " is a symbolic link, not a feed";
    if (Error == EISDIR) return Quoted(Path) + " is a folder, not a feed";
    return Quoted(Path) + " cannot be opened: " + std::strerror(Error);
}

namespace {

// The locks on a feed's object, each on a byte of its own: the running writer's;
// the one a writer takes while it makes a held object over, so that two cannot; and
// a scope's hold, far past the end.
constexpr off_t RunningByte = 0, MakingByte = 1, HoldByte = off_t{1} << 40;

bool Locked(int File, off_t Byte)
{
    struct flock Lock {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Byte;
    Lock.l_len = 1;
    if (fcntl(File, F_OFD_GETLK, &Lock) != 0) return false;
    return Lock.l_type != F_UNLCK;
}

bool Lock(int File, off_t Byte, short Kind)
{
    struct flock Lock {};
    Lock.l_type = Kind;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Byte;
    Lock.l_len = 1;
    return fcntl(File, F_OFD_SETLK, &Lock) == 0;
}

}  // namespace

bool WriterHolds(int File)
{
    return Locked(File, RunningByte);
}

bool HeldByScope(int File)
{
    return Locked(File, HoldByte);
}

Looked Look(std::string_view Name)
{
    const std::string Path = ObjectPath(Name);
    const int File = OpenObject(Path);
    if (File < 0) {
        if (errno == ENOENT) return {};
        return {Looked::Refused, OpenFault(Path, errno)};
    }
    Looked Seen;
    if (const std::string Fault = ObjectFault(File); !Fault.empty())
        Seen = {Looked::Refused, Quoted(Path) + " " + Fault};
    else if (WriterHolds(File) || Locked(File, MakingByte))
        Seen = {Looked::Live, Quoted(Path) + " is in use by a running program"};
    else if (HeldByScope(File))
        Seen = {Looked::Held, {}};
    else
        Seen = {Looked::Left, {}};
    close(File);
    return Seen;
}

bool RemoveLeftBehind(std::string_view Name)
{
    const std::string Path = ObjectPath(Name);
    const int File = OpenObject(Path);
    if (File < 0) return errno == ENOENT;
    // Only this user's own object, whose writer is gone, that no scope holds, and
    // still the one at the name.
    const bool Remove = ObjectFault(File).empty() && !WriterHolds(File) && !Locked(File, MakingByte) &&
                        !HeldByScope(File) && SameObject(File, Path);
    const bool Gone = Remove && unlink(Path.c_str()) == 0;
    close(File);
    return Gone;
}

int Hold(std::string_view Name, std::string &Fault)
{
    Fault = CheckName(Name);
    if (!Fault.empty()) return -1;
    const std::string Path = ObjectPath(Name);
    // Empty, whole with its lock before it has its name, as a writer's object is.
    const int File = open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (File < 0) {
        Fault = "cannot make the shared memory object: " + std::string(std::strerror(errno));
        return -1;
    }
    if (fchmod(File, 0600) != 0 || !Lock(File, HoldByte, F_RDLCK)) {
        Fault = "cannot hold the shared memory object: " + std::string(std::strerror(errno));
        close(File);
        return -1;
    }
    if (const int Error = LinkName(File, Path); Error != 0) {
        Fault = Error == EEXIST ? Look(Name).Why
                                : "cannot name the shared memory object " + Quoted(Path) + ": " + std::strerror(Error);
        if (Fault.empty()) Fault = Quoted(Path) + " is taken";
        close(File);
        return -1;
    }
    return File;
}

std::unique_ptr<Writer> Writer::Open(std::string_view Name, std::string &Fault)
{
    Fault = CheckName(Name);
    if (!Fault.empty()) return nullptr;
    auto Map = std::make_unique<Mapping>();
    Map->Path = ObjectPath(Name);
    Map->Object = Map->Path;
    const auto Fail = [&](const std::string &Why) {
        Fault = Why;
        if (Map->Base) {
            Unguarded(Map->Base);
            munmap(Map->Base, TotalSize);
        }
        if (Map->File >= 0) close(Map->File);
        return nullptr;
    };
    const std::string Where = Quoted(Map->Path);
    // Made without a name, so that nothing can be in the way yet.
    Map->File = open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Map->File < 0) return Fail("cannot make the shared memory object: " + std::string(std::strerror(errno)));
    if (fchmod(Map->File, 0600) != 0)
        return Fail("cannot make the shared memory object: " + std::string(std::strerror(errno)));
    // Its pages are taken now: on tmpfs a size alone reserves nothing, and a page that
    // finds no room when first written faults (SIGBUS).
    if (const int Error = ReserveSpace(Map->File); Error != 0) {
        if (Error == ENOSPC) return Fail(NoRoom());
        return Fail("cannot size the shared memory object: " + std::string(std::strerror(Error)));
    }
    if (!Lock(Map->File, RunningByte, F_WRLCK))
        return Fail("cannot lock the shared memory object: " + std::string(std::strerror(errno)));
    // Mapped, and every write into the mapping guarded, the first too.
    const auto MapWhole = [&]() -> bool {
        void *Base = mmap(nullptr, TotalSize, PROT_READ | PROT_WRITE, MAP_SHARED, Map->File, 0);
        if (Base == MAP_FAILED) {
            Fault = "cannot map the shared memory object: " + std::string(std::strerror(errno));
            return false;
        }
        Map->Base = Base;
        Map->Hit = Guarded(Base);
        // An object made over keeps its sequence odd while it is cleared, and then
        // goes on from it, so that a reader of the earlier process never takes a
        // header half made.
        auto Sequence = Shared(static_cast<Header *>(Base)->Sequence);
        const std::uint64_t Before = Sequence.load(std::memory_order_relaxed) | 1u;
        Sequence.store(Before, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        char *const Bytes = static_cast<char *>(Base);
        constexpr std::size_t At = offsetof(Header, Sequence), After = At + sizeof(std::uint64_t);
        std::memset(Bytes, 0, At);
        std::memset(Bytes + After, 0, TotalSize - After);
        const Header Fresh = NewHeader();
        std::memcpy(Bytes, &Fresh, At);
        std::memcpy(Bytes + After, reinterpret_cast<const char *>(&Fresh) + After, sizeof(Header) - After);
        Sequence.store(Before + 1, std::memory_order_release);
        if (Map->Hit && Map->Hit->load()) {
            Fault = WhyFaulted(Map->File, Map->Path);
            return false;
        }
        return true;
    };
    if (!MapWhole()) return Fail(Fault);
    // The object a scope holds for this run: made over in place, so that the name is
    // never free. Its old content (an earlier process's) is cleared before the
    // running lock says that a writer is there.
    const auto TakeOver = [&]() -> std::unique_ptr<Writer> {
        Unguarded(Map->Base);
        munmap(Map->Base, TotalSize);
        Map->Base = nullptr;
        close(Map->File);
        Map->File = open(Map->Path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (Map->File < 0) return Fail(OpenFault(Map->Path, errno));
        if (const std::string Wrong = ObjectFault(Map->File); !Wrong.empty()) return Fail(Where + " " + Wrong);
        if (!Lock(Map->File, MakingByte, F_WRLCK) || WriterHolds(Map->File) || !SameObject(Map->File, Map->Path))
            return Fail(Where + " is in use by a running program");
        if (const int Error = ReserveSpace(Map->File); Error != 0)
            return Fail(Error == ENOSPC ? NoRoom()
                                        : "cannot size the shared memory object: " + std::string(std::strerror(Error)));
        if (!MapWhole()) return Fail(Fault);
        if (!Lock(Map->File, RunningByte, F_WRLCK))
            return Fail("cannot lock the shared memory object: " + std::string(std::strerror(errno)));
        return std::unique_ptr<Writer>(new Writer(std::move(Map)));
    };
    for (int Attempt = 0;; ++Attempt) {
        const int Error = LinkName(Map->File, Map->Path);
        if (Error == 0) break;
        if (Error != EEXIST) return Fail("cannot name the shared memory object " + Where + ": " + std::strerror(Error));
        const Looked There = Look(Name);
        if (There.What == Looked::Refused || There.What == Looked::Live) return Fail(There.Why);
        if (There.What == Looked::Held) return TakeOver();
        // A feed left behind (its writer ended, however it ended) is replaced.
        if (Attempt == 2 || !RemoveLeftBehind(Name))
            return Fail(Where + " is left behind by an ended program and cannot be replaced");
    }
    return std::unique_ptr<Writer>(new Writer(std::move(Map)));
}

Writer::~Writer()
{
    said::Unlisten(Listener);
    SharedField<std::uint32_t>(Head().Ended).store(1, std::memory_order_release);
    Unguarded(Map->Base);
    munmap(Map->Base, TotalSize);
    // The name goes only while it is still this writer's and no scope holds it for
    // the rest of its run; the locks go with the file.
    if (!HeldByScope(Map->File) && SameObject(Map->File, Map->Path)) unlink(Map->Path.c_str());
    close(Map->File);
}

std::string Writer::Broken() const
{
    if (!Faulted()) return {};
    return WhyFaulted(Map->File, Map->Path);
}

#endif

const std::string &Writer::Object() const
{
    return Map->Object;
}

Header NewHeader()
{
    Header H{};
    std::memcpy(H.Magic, Magic.data(), Magic.size());
    H.Version = Version;
    H.HeaderSize = sizeof(Header);
    H.TotalSize = TotalSize;
#ifdef _WIN32
    H.Owner = 0;
    H.WriterProcess = GetCurrentProcessId();
#elif defined(BREMMEL_FEED_IN_MEMORY)
    // One process, and no other user to keep out.
    H.Owner = 0;
    H.WriterProcess = static_cast<std::uint32_t>(getpid());
#else
    H.Owner = geteuid();
    H.WriterProcess = static_cast<std::uint32_t>(getpid());
#endif
    H.BoardsOffset = BoardsOffset;
    H.BoardRecordSize = sizeof(BoardRecord);
    H.BoardCapacity = BoardCapacity;
    H.RingOffset = RingOffset;
    H.EventSize = sizeof(Event);
    H.RingCapacity = RingCapacity;
    return H;
}

// The object comes zeroed, with the header written by Open.
Writer::Writer(std::unique_ptr<Mapping> NewMap) : Map(std::move(NewMap)), Hit(Map->Hit)
{
    Listener = said::Listen([this](const said::Lines &Said) { WriteSaid(Said.Kept, Said.Count); });
}

void Writer::WriteSaid(const std::vector<std::string> &Kept, std::uint32_t Count)
{
    auto &Into = *reinterpret_cast<SaidLines *>(static_cast<char *>(Map->Base) + SaidOffset);
    // The last lines that fit whole (a line longer than the room, its start).
    std::string Text;
    for (auto Line = Kept.rbegin(); Line != Kept.rend(); ++Line) {
        std::string Whole = *Line + "\n";
        if (Text.empty() && Whole.size() > SaidCapacity) {
            std::size_t Cut = SaidCapacity - 1;
            while (Cut > 0 && (static_cast<unsigned char>(Whole[Cut]) & 0xC0) == 0x80) --Cut;
            Whole = Whole.substr(0, Cut) + "\n";
        }
        if (Text.size() + Whole.size() > SaidCapacity) break;
        Text.insert(0, Whole);
    }
    auto Sequence = Shared(Into.Sequence);
    const std::uint64_t Before = Sequence.load(std::memory_order_relaxed);
    Sequence.store(Before + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(Into.Magic, SaidMagic.data(), SaidMagic.size());
    Into.Count = Count;
    Into.Length = static_cast<std::uint32_t>(Text.size());
    std::memcpy(Into.Text, Text.data(), Text.size());
    std::memset(Into.Text + Text.size(), 0, SaidCapacity - Text.size());
    Sequence.store(Before + 2, std::memory_order_release);
}

Header &Writer::Head()
{
    return *static_cast<Header *>(Map->Base);
}

BoardRecord *Writer::Record(std::uint32_t Index)
{
    auto *Records = reinterpret_cast<BoardRecord *>(static_cast<char *>(Map->Base) + BoardsOffset);
    // The count as the object holds it, which a stray tool of the user's may have
    // changed: never beyond the records there are.
    const std::uint32_t Count = std::min(Head().BoardCount, BoardCapacity);
    for (std::uint32_t I = 0; I < Count; ++I)
        if (Records[I].Index == Index) return &Records[I];
    return nullptr;
}

void Writer::BeginChange()
{
    auto Sequence = Shared(Head().Sequence);
    Sequence.store(Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void Writer::EndChange()
{
    auto Sequence = Shared(Head().Sequence);
    Sequence.store(Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void Writer::SetClock(bool Manual, std::uint64_t ManualTime, std::int64_t Origin)
{
    BeginChange();
    Header &H = Head();
    H.Clock = Manual ? ManualClock : MonotonicClock;
    H.ManualTime = ManualTime;
    H.ClockOrigin = Origin;
    EndChange();
}

void Writer::SetForwarded(bool Forwarded)
{
    if (((Head().Flags & ForwardedBoard) != 0) == Forwarded) return;
    BeginChange();
    Head().Flags = Forwarded ? Head().Flags | ForwardedBoard : Head().Flags & ~std::uint32_t{ForwardedBoard};
    EndChange();
}

void Writer::WriteRecord(BoardRecord &Into, const PublishedBoard &Board)
{
    const std::vector<Call> &Calls = Histories[Board.Index];
    Into.Index = Board.Index;
    Into.ProductId = Board.ProductId;
    Into.NameLength = static_cast<std::uint32_t>(std::min<std::size_t>(Board.Name.size(), NameCapacity));
    std::memset(Into.Name, 0, sizeof Into.Name);
    std::memcpy(Into.Name, Board.Name.data(), Into.NameLength);
    Into.PlugTime = Board.PlugTime;
    Into.ExactFrom = ExactFrom[Board.Index];
    Into.Flags = Cut[Board.Index] ? std::uint32_t{HistoryCut} : 0u;
    Into.CallCount = static_cast<std::uint32_t>(Calls.size());
    std::copy(Calls.begin(), Calls.end(), Into.Calls);
}

void Writer::SetBoards(const std::vector<PublishedBoard> &Boards)
{
    auto *Records = reinterpret_cast<BoardRecord *>(static_cast<char *>(Map->Base) + BoardsOffset);
    std::vector<PublishedBoard> Sorted;
    for (const PublishedBoard &B : Boards)
        if (B.Index < BoardCapacity) Sorted.push_back(B);
    std::sort(Sorted.begin(), Sorted.end(), [](auto &A, auto &B) { return A.Index < B.Index; });
    // Said again only when it changed: a board file is read at every detection.
    const auto Same = [&](const PublishedBoard &B, const BoardRecord &R) {
        return R.Index == B.Index && R.ProductId == B.ProductId && R.PlugTime == B.PlugTime &&
               std::string_view(R.Name, R.NameLength) == std::string_view(B.Name).substr(0, NameCapacity);
    };
    if (Sorted.size() == Head().BoardCount && std::equal(Sorted.begin(), Sorted.end(), Records, Same)) return;
    std::array<bool, BoardCapacity> Stays{};
    for (const PublishedBoard &B : Sorted) {
        const BoardRecord *Old = Record(B.Index);
        Stays[B.Index] = Old && Old->PlugTime == B.PlugTime;
    }
    for (std::uint32_t I = 0; I < BoardCapacity; ++I) {
        if (Stays[I]) continue;
        Histories[I].clear();
        Cut[I] = false;
        ExactFrom[I] = 0;
    }
    BeginChange();
    for (std::size_t I = 0; I < Sorted.size(); ++I) {
        if (!Stays[Sorted[I].Index]) ExactFrom[Sorted[I].Index] = Sorted[I].PlugTime;
        WriteRecord(Records[I], Sorted[I]);
    }
    Header &H = Head();
    H.BoardCount = static_cast<std::uint32_t>(Sorted.size());
    H.SnapshotEvents = H.EventCount;
    ++H.BoardListChanges;
    EndChange();
}

void Writer::Programmed(std::uint32_t Board, const Call &What)
{
    BoardRecord *Into = Board < BoardCapacity ? Record(Board) : nullptr;
    if (!Into) return;
    std::vector<Call> &Calls = Histories[Board];
    Calls.push_back(What);
    // Calls are trimmed only when the record is full: until then the snapshot is the
    // whole story since the board was plugged in.
    const bool Full = Calls.size() > CallsPerBoard;
    if (Full) {
        const Trimmed Left = TrimCalls(Calls, What.Time > SnapshotPast ? What.Time - SnapshotPast : 0, CallsPerBoard);
        ExactFrom[Board] = std::max({ExactFrom[Board], Left.ExactFrom, Into->PlugTime});
        Cut[Board] = Cut[Board] || Left.Cut;
    }

    // The event first, stamped only once whole; then the snapshot.
    Header &H = Head();
    const std::uint64_t Number = H.EventCount;
    auto &Slot = reinterpret_cast<Event *>(static_cast<char *>(Map->Base) + RingOffset)[Number % RingCapacity];
    Shared(Slot.Stamp).store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Slot.Board = Board;
    Slot.What = What;
    Shared(Slot.Stamp).store(Number + 1, std::memory_order_release);
    Shared(H.EventCount).store(Number + 1, std::memory_order_release);

    BeginChange();
    H.SnapshotEvents = Number + 1;
    if (Full) {
        Into->ExactFrom = ExactFrom[Board];
        Into->Flags = Cut[Board] ? std::uint32_t{HistoryCut} : 0u;
        std::copy(Calls.begin(), Calls.end(), Into->Calls);
    } else {
        Into->Calls[Calls.size() - 1] = What;
    }
    Into->CallCount = static_cast<std::uint32_t>(Calls.size());
    EndChange();
}

}  // namespace bremmel::feed
