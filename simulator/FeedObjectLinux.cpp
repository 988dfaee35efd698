// The feed's object on Linux: a file of this user's in /dev/shm, mode 0600, made
// whole before it is linked to its name, with locks on bytes of its own saying that
// its writer runs, that a writer makes it over, and that a scope holds it for a run.
// The writer maps it; a reader reads it with pread, so that an object cut short under
// the reader gives short reads where a mapping would fault.
#include "Feed.h"
#include "FeedObject.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bremmel::feed {

std::string ObjectName(std::string_view Name, unsigned)
{
    return "/bremmel-feed-" + std::to_string(geteuid()) + "-" + std::string(Name);
}

std::uint32_t OwnUser()
{
    return geteuid();
}

std::uint32_t ThisProcess()
{
    return static_cast<std::uint32_t>(getpid());
}

struct WrittenObject::System {
    int File = -1;
    std::string Path;
    void *Base = nullptr;
    std::atomic<bool> *Hit = nullptr;  // set when the object was cut short under the writer
};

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

namespace {

// The object at Path opened to read, as the writer's look and every reader open it:
// never through a link, never waiting, never as a terminal. -1 with errno set where
// it cannot be.
int OpenObject(const std::string &Path)
{
    return open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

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

// What the open descriptor File is: empty for this user's regular object of mode
// 0600; otherwise what is there ("a FIFO", "another user's object (uid N)", ...).
std::string ObjectFault(int File)
{
    struct stat Status {};
    if (fstat(File, &Status) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
    return StatusFault(Status);
}

// Why the object at Path could not be opened (Error, errno's value), with Path: what
// the name itself is (its lstat) where that is the fault, as ObjectFault says it.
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

// Whether a running writer holds the object open (the lock it takes at the start,
// which the system lets go when its process ends, however it ends).
bool WriterHolds(int File)
{
    return Locked(File, RunningByte);
}

bool HeldByScope(int File)
{
    return Locked(File, HoldByte);
}

}  // namespace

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

std::unique_ptr<WrittenObject> WrittenObject::Make(std::string_view Name, std::string &Fault)
{
    auto Map = std::make_unique<System>();
    Map->Path = ObjectPath(Name);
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
        SharedField<std::uint64_t> Sequence(static_cast<Header *>(Base)->Sequence);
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
    const auto TakeOver = [&]() -> std::unique_ptr<WrittenObject> {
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
        return std::unique_ptr<WrittenObject>(new WrittenObject(std::move(Map)));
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
    return std::unique_ptr<WrittenObject>(new WrittenObject(std::move(Map)));
}

WrittenObject::WrittenObject(std::unique_ptr<System> Made)
    : Own(std::move(Made)), Mapped(static_cast<std::byte *>(Own->Base)), Named(Own->Path), Hit(Own->Hit)
{
}

WrittenObject::~WrittenObject()
{
    Unguarded(Own->Base);
    munmap(Own->Base, TotalSize);
    // The name goes only while it is still this writer's and no scope holds it for
    // the rest of its run; the locks go with the file.
    if (!HeldByScope(Own->File) && SameObject(Own->File, Own->Path)) unlink(Own->Path.c_str());
    close(Own->File);
}

std::string WrittenObject::Broken() const
{
    if (!Faulted()) return {};
    return WhyFaulted(Own->File, Own->Path);
}

struct ReadObject::System {
    int File = -1;
    dev_t Device = 0;
    ino_t Node = 0;
    ~System()
    {
        if (File >= 0) close(File);
    }
};

ReadObject::ReadObject(std::unique_ptr<System> Opened) : Own(std::move(Opened)) {}
ReadObject::~ReadObject() = default;

ReadObject::Opened ReadObject::Open(std::string_view Name, std::unique_ptr<ReadObject> &Into, std::string &Fault)
{
    auto M = std::make_unique<System>();
    const std::string Path = ObjectPath(Name);
    const std::string Where = Quoted(Path);
    M->File = OpenObject(Path);
    if (M->File < 0) {
        if (errno == ENOENT) return Opened::Missing;
        Fault = OpenFault(Path, errno);
        return Opened::Refused;
    }
    if (Fault = ObjectFault(M->File); !Fault.empty()) {
        Fault = Where + " " + Fault;
        return Opened::Refused;
    }
    // Held by a scope for a program it started, and no process of it writes yet.
    if (!WriterHolds(M->File) && HeldByScope(M->File)) return Opened::Missing;
    struct stat Status {};
    if (fstat(M->File, &Status) != 0) {
        Fault = "cannot look at " + Where + ": " + std::strerror(errno);
        return Opened::Refused;
    }
    M->Device = Status.st_dev;
    M->Node = Status.st_ino;
    Into.reset(new ReadObject(std::move(M)));
    return Opened::Yes;
}

bool ReadObject::Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const
{
    auto *To = static_cast<char *>(Into);
    while (Size > 0) {
        const ssize_t Got = pread(Own->File, To, Size, static_cast<off_t>(Offset));
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) return false;
        To += Got;
        Offset += static_cast<std::uint64_t>(Got);
        Size -= static_cast<std::size_t>(Got);
    }
    return true;
}

bool ReadObject::FetchShared(std::uint64_t Offset, std::uint64_t &Into) const
{
    return Fetch(Offset, &Into, sizeof Into);
}

std::uint64_t ReadObject::Available() const
{
    struct stat Status {};
    return fstat(Own->File, &Status) == 0 ? static_cast<std::uint64_t>(Status.st_size) : 0;
}

bool ReadObject::WriterEnded() const
{
    return !WriterHolds(Own->File);
}

bool ReadObject::Held() const
{
    return HeldByScope(Own->File);
}

bool ReadObject::NewerRun(std::string_view Name) const
{
    const std::string Path = ObjectPath(Name);
    const int File = OpenObject(Path);
    if (File < 0) return false;
    struct stat Status {};
    const bool Newer = fstat(File, &Status) == 0 && (Status.st_dev != Own->Device || Status.st_ino != Own->Node) &&
                       ObjectFault(File).empty() && WriterHolds(File);
    close(File);
    return Newer;
}

}  // namespace bremmel::feed
