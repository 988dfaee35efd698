#include "Files.h"

#include "Said.h"
#include "Text.h"
#include "WindowsHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <cwctype>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#else
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && defined(__x86_64__)
#include <sys/syscall.h>
#endif
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten/eventloop.h>
#endif

namespace bremmel {
namespace {

// How long a reader may take nothing before the capture is cut short: the
// program's call must not hang on a reader that holds the FIFO and never reads.
constexpr int StalledReaderMilliseconds = 2000;

std::string StalledReader(const std::string &Path, const char *Then = "the capture stops")
{
    return "the reader of \"" + Path + "\" took nothing for " + std::to_string(StalledReaderMilliseconds / 1000) +
           " s; " + Then;
}

// A suffix for the new file beside the capture that nobody can guess, so that a
// file or link someone left at a predictable name is never written through.
std::string RandomSuffix()
{
    static std::random_device Seed;
    // The suffix is a dot, eight hex digits and ".tmp", 13 characters and the terminator, so it
    // fits in 16. A value of 42 gives ".0000002a.tmp".
    char Suffix[16];
    std::snprintf(Suffix, sizeof Suffix, ".%08x.tmp", static_cast<unsigned>(Seed()));
    return Suffix;
}

#ifdef _WIN32

// Writes in parts of at most 1 MiB, going on after a short write. A write that takes nothing
// counts as a failure, since the loop would otherwise never end.
bool WriteAll(HANDLE File, const std::string &Text)
{
    for (std::size_t Done = 0; Done < Text.size();) {
        DWORD Wrote = 0;
        const DWORD Part = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Done, 1u << 20));
        if (!WriteFile(File, Text.data() + Done, Part, &Wrote, nullptr) || Wrote == 0) return false;
        Done += Wrote;
    }
    return true;
}

// \\.\pipe\NAME, however its slashes lean: opening one even to look at it would
// take the pipe's instance from its server, so it is known by its name.
bool IsPipeName(const std::wstring &Path)
{
    // Both prefixes are 9 characters long, hence the two nines. A path such as //./PIPE/x is
    // brought to backslashes and lower case before it is compared.
    if (Path.size() < 9) return false;
    std::wstring Head = Path.substr(0, 9);
    for (wchar_t &C : Head) C = C == L'/' ? L'\\' : static_cast<wchar_t>(towlower(C));
    return Head == L"\\\\.\\pipe\\" || Head == L"\\\\?\\pipe\\";
}

// A pipe is written overlapped, each part waited for a bounded time, so that a
// reader that holds the pipe and reads nothing cannot hold the program's call.
WriteOutcome WriteToPipe(HANDLE Pipe, const std::string &Path, const std::string &Text)
{
    Handle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!Done.Value) Done.Value = INVALID_HANDLE_VALUE;
    if (!Done) return {"cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
    for (std::size_t Sent = 0; Sent < Text.size();) {
        OVERLAPPED Part{};
        Part.hEvent = Done.Value;
        ResetEvent(Done.Value);
        DWORD Wrote = 0;
        const DWORD Size = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Sent, 1u << 16));
        if (!WriteFile(Pipe, Text.data() + Sent, Size, &Wrote, &Part)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return {"cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
            if (WaitForSingleObject(Done.Value, StalledReaderMilliseconds) != WAIT_OBJECT_0) {
                CancelIo(Pipe);
                GetOverlappedResult(Pipe, &Part, &Wrote, TRUE);
                return {StalledReader(Path), true};
            }
            if (!GetOverlappedResult(Pipe, &Part, &Wrote, FALSE))
                return {"cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
        }
        if (Wrote == 0) return {"cannot write " + Quoted(Path) + ": nothing was taken"};
        Sent += Wrote;
    }
    return {};
}

WriteOutcome WriteThrough(const std::string &Path, const std::string &Text, bool Pipe)
{
    Handle Device{CreateFileW(Widened(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, Pipe ? FILE_FLAG_OVERLAPPED : 0, nullptr)};
    if (!Device) {
        const DWORD Code = GetLastError();
        if (Pipe && (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PIPE_BUSY))
            return {Quoted(Path) + " is a named pipe with no reader; the capture is not written"};
        return {"cannot open " + Quoted(Path) + ": " + SystemMessage(Code)};
    }
    if (Pipe) return WriteToPipe(Device.Value, Path, Text);
    if (!WriteAll(Device.Value, Text)) return {"cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
    return {};
}

// Whether the object behind Object (opened with READ_CONTROL) is the user's: its
// owner is the process's user, or the owner the user's new objects get (the
// Administrators group, for an administrator's elevated program).
bool OwnedByUser(HANDLE Object)
{
    PSID Owner = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(Object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr,
                        &Descriptor) != ERROR_SUCCESS)
        return false;
    bool Mine = false;
    HANDLE Token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
        alignas(TOKEN_USER) unsigned char User[256];
        alignas(TOKEN_OWNER) unsigned char Default[256];
        DWORD Size = 0;
        if (GetTokenInformation(Token, TokenUser, User, sizeof User, &Size))
            Mine = EqualSid(Owner, reinterpret_cast<TOKEN_USER *>(User)->User.Sid);
        if (!Mine && GetTokenInformation(Token, TokenOwner, Default, sizeof Default, &Size))
            Mine = EqualSid(Owner, reinterpret_cast<TOKEN_OWNER *>(Default)->Owner);
        CloseHandle(Token);
    }
    LocalFree(Descriptor);
    return Mine;
}

// Why what is at Wide is not the user's to write (" is another user's file"), or
// nothing: a link (a reparse point) is followed only when it is the user's, and
// leads to a file of the user's or to nothing. What cannot be looked at, a device
// or a folder is left to the caller's own checks.
std::string NotTheUsers(const std::wstring &Wide)
{
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD Look = READ_CONTROL | FILE_READ_ATTRIBUTES;
    Handle Own{CreateFileW(Wide.c_str(), Look, Share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION Info;
    if (!Own || GetFileType(Own.Value) != FILE_TYPE_DISK || !GetFileInformationByHandle(Own.Value, &Info)) return {};
    const bool Link = Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!Link && (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    if (!OwnedByUser(Own.Value)) return Link ? " is another user's link" : " is another user's file";
    if (!Link) return {};
    Handle Target{CreateFileW(Wide.c_str(), Look, Share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!Target || GetFileType(Target.Value) != FILE_TYPE_DISK || !GetFileInformationByHandle(Target.Value, &Info) ||
        (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return OwnedByUser(Target.Value) ? std::string() : " leads to another user's file";
}

// The new files that a program killed between making one and renaming it left
// beside Target: only names of that form, only files (no link, no folder), and none
// changed in the last minute, which another program may be about to rename.
void RemoveLeftoversBeside(const std::string &Target)
{
    const std::wstring Pattern = Widened(Target + ".????????.tmp");
    WIN32_FIND_DATAW Entry;
    HANDLE Search = FindFirstFileW(Pattern.c_str(), &Entry);
    if (Search == INVALID_HANDLE_VALUE) return;
    const std::wstring Folder = Pattern.substr(0, Pattern.find_last_of(L"\\/") + 1);
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    const auto Ticks = [](const FILETIME &Time) {
        return ULARGE_INTEGER{{Time.dwLowDateTime, Time.dwHighDateTime}}.QuadPart;
    };
    const std::wstring Stem = Widened(Target.substr(Target.find_last_of("\\/") + 1)) + L".";
    do {
        const std::wstring Name = Entry.cFileName;
        const bool Hex = Name.size() == Stem.size() + 12 && Name.compare(0, Stem.size(), Stem) == 0 &&
                         std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Stem.size()),
                                     Name.begin() + static_cast<std::ptrdiff_t>(Stem.size()) + 8,
                                     [](wchar_t C) { return (C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f'); });
        if (Hex && !(Entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            Ticks(Now) - Ticks(Entry.ftLastWriteTime) >= 60ull * 10'000'000)
            DeleteFileW((Folder + Name).c_str());
    } while (FindNextFileW(Search, &Entry));
    FindClose(Search);
}

// Target is where the new file goes (the file a link names); Path, as the user set
// it, is what a fault names.
std::string Replace(const std::string &Path, const std::string &Target, const std::string &Text, bool RemoveLeftovers)
{
    if (RemoveLeftovers) RemoveLeftoversBeside(Target);
    std::string Temporary;
    Handle File;
    for (int Try = 0; Try < 8 && !File; ++Try) {
        Temporary = Target + RandomSuffix();
        File.Value = CreateFileW(Widened(Temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!File && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!File) return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    const bool Written = WriteAll(File.Value, Text);
    const DWORD WriteFault = GetLastError();
    const bool Closed = CloseHandle(File.Value);
    File.Value = INVALID_HANDLE_VALUE;
    if (!Written || !Closed) {
        DeleteFileW(Widened(Temporary).c_str());
        return "cannot write " + Quoted(Path) + ": " + SystemMessage(WriteFault);
    }
    if (!MoveFileExW(Widened(Temporary).c_str(), Widened(Target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD Code = GetLastError();
        DeleteFileW(Widened(Temporary).c_str());
        return "cannot replace " + Quoted(Path) + ": " + SystemMessage(Code);
    }
    return {};
}

#else

// What WriteAll gives for a reader that takes nothing, beside the errno values.
constexpr int StalledFault = -1;

// Writes Text whole to Descriptor, and returns 0, an errno value or StalledFault;
// Written, when given, gets how much of Text went out. A FIFO's reader that goes
// away half way gives EPIPE here, and a file-size limit EFBIG, instead of SIGPIPE
// or SIGXFSZ, which would end the program; a signal the write raised is taken back
// before they are unblocked. On a descriptor opened without waiting, a reader that
// takes nothing for a while stops the write.
int WriteAll(int Descriptor, std::string_view Text, std::size_t *Written = nullptr)
{
    sigset_t Blocked, Before, Pending;
    sigemptyset(&Blocked);
    sigaddset(&Blocked, SIGPIPE);
    sigaddset(&Blocked, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &Blocked, &Before);
    sigpending(&Pending);
    const bool PipePending = sigismember(&Pending, SIGPIPE), SizePending = sigismember(&Pending, SIGXFSZ);
    int Fault = 0;
    std::size_t Done = 0;
    while (Done < Text.size() && !Fault) {
        const ssize_t Wrote = write(Descriptor, Text.data() + Done, Text.size() - Done);
        if (Wrote > 0) {
            Done += static_cast<std::size_t>(Wrote);
        } else if (Wrote < 0 && errno == EAGAIN) {
            pollfd Wait{Descriptor, POLLOUT, 0};
            if (poll(&Wait, 1, StalledReaderMilliseconds) == 0) Fault = StalledFault;
        } else if (Wrote == 0 || errno != EINTR) {
            Fault = Wrote == 0 ? EIO : errno;
        }
    }
    const int Raised = Fault == EPIPE && !PipePending ? SIGPIPE : Fault == EFBIG && !SizePending ? SIGXFSZ : 0;
    if (Raised) {
        sigset_t Taken;
        sigemptyset(&Taken);
        sigaddset(&Taken, Raised);
        const timespec Now{};
        sigtimedwait(&Taken, nullptr, &Now);
    }
    pthread_sigmask(SIG_SETMASK, &Before, nullptr);
    if (Written) *Written = Done;
    return Fault;
}

const char *KindOf(mode_t Mode)
{
    if (S_ISDIR(Mode)) return "a directory";
    if (S_ISSOCK(Mode)) return "a socket";
    if (S_ISBLK(Mode)) return "a block device";
    return "neither a regular file nor a device";
}

// A folder the user does not hold alone: one its group or anyone may write, or
// another user's (root's aside, who can do anything anyway). A link or a file in it
// may have been put there by someone else.
bool OthersMayWrite(const struct stat &Folder)
{
    const uid_t Me = geteuid();
    return (Folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (Folder.st_uid != Me && Folder.st_uid != 0);
}

// A path's last component and its folder, the folder held open so that every later
// look and change is made in the one folder that was checked.
struct Place {
    std::string Folder;  // as the path gives it ("." where it gives none)
    std::string Name;
    int Descriptor = -1;
    bool Shared = false;  // others may write the folder

    Place() = default;
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;
    ~Place() { Reset(); }
    void Reset()
    {
        if (Descriptor >= 0) close(Descriptor);
        Descriptor = -1;
    }
    // Returns 0, or the errno value of a folder that cannot be opened.
    int Open(const std::string &Path)
    {
        Reset();
        const auto Slash = Path.find_last_of('/');
        Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
        Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
        if (Name.empty()) Name.push_back('.');
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
        constexpr int Look = O_PATH;  // a folder that may be entered, even where it may not be listed
#else
        constexpr int Look = O_RDONLY;
#endif
        Descriptor = open(Folder.c_str(), Look | O_DIRECTORY | O_CLOEXEC);
        struct stat Status;
        if (Descriptor < 0 || fstat(Descriptor, &Status) != 0) return errno;
        Shared = OthersMayWrite(Status);
        return 0;
    }
};

// What a path names, its links followed one at a time, each only where its folder
// is the user's alone: a link in a folder others can write may be another user's,
// leading to a file of the user's that they could not write themselves.
struct Located {
    Place At;               // where the last link led (the path's own place without one)
    std::string Subject;    // the path, as the user set it, and where its links led
    struct stat Status {};  // what is at the place, as lstat sees it, or through Follow
    bool Exists = false;    // something is at the place
    bool Follow = false;    // a link of the user's to a FIFO or a device, opened through it
    int FolderFault = 0;    // the errno value of a folder that cannot be opened
    std::string Refusal;    // why what is there is not taken, without what is done then
};

void Locate(const std::string &Path, Located &Found, bool ThroughDangling)
{
    std::string Where = Path;
    Found.Subject = Quoted(Path);
    for (int Links = 0;; ++Links) {
        if ((Found.FolderFault = Found.At.Open(Where))) return;
        const int Folder = Found.At.Descriptor;
        const char *Name = Found.At.Name.c_str();
        if (fstatat(Folder, Name, &Found.Status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) Found.Refusal = "cannot look at " + Found.Subject + ": " + std::strerror(errno);
            return;
        }
        Found.Exists = true;
        if (!S_ISLNK(Found.Status.st_mode)) return;
        if (Found.At.Shared) {
            Found.Refusal = Found.Subject + " is a link in a folder others can write";
            return;
        }
        struct stat Through;
        if (fstatat(Folder, Name, &Through, 0) != 0) {
            if (errno != ENOENT) {
                Found.Refusal = "cannot follow " + Found.Subject + ": " + std::strerror(errno);
                return;
            }
            if (!ThroughDangling) {
                Found.Refusal = Found.Subject + " is a link to nothing";
                return;
            }
        } else if (!S_ISREG(Through.st_mode)) {
            // A FIFO or a device (/dev/stdout, a terminal) is only written to, never
            // replaced: it is opened through its link, as it always was.
            Found.Status = Through;
            Found.Follow = S_ISFIFO(Through.st_mode) || S_ISCHR(Through.st_mode);
            return;
        }
        char Next[PATH_MAX];
        const ssize_t Length = Links < 8 ? readlinkat(Folder, Name, Next, sizeof Next) : -1;
        if (Length <= 0 || static_cast<std::size_t>(Length) >= sizeof Next) {
            Found.Refusal = "cannot follow " + Found.Subject + ": " + std::strerror(Links < 8 ? errno : ELOOP);
            return;
        }
        const std::string To(Next, static_cast<std::size_t>(Length));
        Where = To.front() == '/' ? To : Found.At.Folder + "/" + To;
        Found.Subject = Quoted(Path) + " (by its link to " + Quoted(Where) + ")";
        Found.Exists = false;
    }
}

// A name of the form Replace gives its new file: NAME.XXXXXXXX.tmp.
bool IsLeftover(std::string_view Entry, std::string_view Name)
{
    constexpr std::size_t Suffix = 1 + 8 + 4;
    if (Entry.size() != Name.size() + Suffix || !Entry.starts_with(Name) || !Entry.ends_with(".tmp")) return false;
    const std::string_view Digits = Entry.substr(Name.size() + 1, 8);
    return Entry[Name.size()] == '.' && std::all_of(Digits.begin(), Digits.end(), [](char C) {
               return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
           });
}

// The new files that a program killed between making one and renaming it left at
// the place: only names of that form, only regular files of the user's, and none
// changed in the last minute, which another program writing the same capture may
// be about to rename.
void RemoveLeftoversAt(const Place &At)
{
    const int Listing = openat(At.Descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listing < 0) return;
    DIR *Folder = fdopendir(Listing);
    if (!Folder) {
        close(Listing);
        return;
    }
    const time_t Before = std::time(nullptr) - 60;
    while (const dirent *Entry = readdir(Folder)) {
        if (!IsLeftover(Entry->d_name, At.Name)) continue;
        struct stat Status;
        if (fstatat(At.Descriptor, Entry->d_name, &Status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(Status.st_mode) &&
            Status.st_uid == geteuid() && Status.st_mtime <= Before)
            unlinkat(At.Descriptor, Entry->d_name, 0);
    }
    closedir(Folder);
}

// Writes Text whole to the FIFO or device found, opened without waiting, and only
// if it still is one once open.
WriteOutcome WriteThrough(const std::string &Path, const Located &Found, const std::string &Text)
{
    const bool Fifo = S_ISFIFO(Found.Status.st_mode);
    const int Device = openat(Found.At.Descriptor, Found.At.Name.c_str(),
                              O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (Found.Follow ? 0 : O_NOFOLLOW));
    if (Device < 0) {
        if (Fifo && errno == ENXIO) return {Found.Subject + " is a FIFO with no reader; the capture is not written"};
        return {"cannot open " + Found.Subject + ": " + std::strerror(errno)};
    }
    struct stat Opened;
    if (fstat(Device, &Opened) != 0 || !(S_ISFIFO(Opened.st_mode) || S_ISCHR(Opened.st_mode))) {
        close(Device);
        return {Found.Subject + " changed while it was opened; left as it is"};
    }
    const int Fault = WriteAll(Device, Text);
    close(Device);
    if (Fault == StalledFault) return {StalledReader(Path, "the capture stops"), true};
    if (Fault) return {"cannot write " + Quoted(Path) + ": " + std::strerror(Fault)};
    return {};
}

// The new file is made at the place, exclusively and never through a link, and
// renamed over what was looked at there (Old: a regular file of the user's), or
// over nothing; if that changed meanwhile, nothing is replaced.
WriteOutcome Replace(const std::string &Path, const Place &At, const std::string &Text, const struct stat *Old)
{
    std::string Temporary;
    int File = -1;
    const mode_t Mode = Old ? Old->st_mode & 0777 : 0666;
    for (int Try = 0; Try < 8 && File < 0; ++Try) {
        Temporary = At.Name + RandomSuffix();
        File = openat(At.Descriptor, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      Mode);
        if (File < 0 && errno != EEXIST) break;
    }
    if (File < 0) return {"cannot write " + Quoted(Path) + ": " + std::strerror(errno)};
    // The mode the user gave the file it replaces, whatever the umask says.
    if (Old) (void)!fchmod(File, Mode);
    int Fault = WriteAll(File, Text);
    if (close(File) != 0 && !Fault) Fault = errno;
    if (Fault) {
        unlinkat(At.Descriptor, Temporary.c_str(), 0);
        return {"cannot write " + Quoted(Path) + ": " + std::strerror(Fault)};
    }
    struct stat Now;
    const bool There = fstatat(At.Descriptor, At.Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0;
    int Renamed = -1;
    if (Old && !(There && Now.st_dev == Old->st_dev && Now.st_ino == Old->st_ino)) {
        errno = EEXIST;
    } else if (!Old && There) {
        errno = EEXIST;
    } else {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        // Over nothing, renamed only while there still is nothing.
        Renamed = Old ? renameat(At.Descriptor, Temporary.c_str(), At.Descriptor, At.Name.c_str())
                      : renameat2(At.Descriptor, Temporary.c_str(), At.Descriptor, At.Name.c_str(), RENAME_NOREPLACE);
        if (Renamed != 0 && !Old && errno == EINVAL)
#endif
            Renamed = renameat(At.Descriptor, Temporary.c_str(), At.Descriptor, At.Name.c_str());
    }
    if (Renamed != 0) {
        Fault = errno;
        unlinkat(At.Descriptor, Temporary.c_str(), 0);
        if (Fault == EEXIST) return {Quoted(Path) + " changed while the capture was written; left as it is"};
        return {"cannot replace " + Quoted(Path) + ": " + std::strerror(Fault)};
    }
    return {};
}

#endif

}  // namespace

#ifdef _WIN32

std::optional<std::string> FromEnvironment(const char *Name, Holds What)
{
    const wchar_t *Value = _wgetenv(Widened(Name).c_str());
    if (!Value) return std::nullopt;
    return Narrowed(Value, What == Holds::Path ? CP_UTF8 : CP_ACP);
}

std::filesystem::path NativePath(const std::string &Path)
{
    return std::filesystem::path(Widened(Path));
}

std::string AppendFile::Open(const std::string &Name)
{
    Close();
    Path = Name;
    const std::wstring Wide = Widened(Path);
    if (!IsPipeName(Wide))
        if (const std::string Refusal = NotTheUsers(Wide); !Refusal.empty())
            return Quoted(Path) + Refusal + "; the journal is not written";
    File = _wfopen(Wide.c_str(), L"ab");
    if (!File) return "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
    std::setvbuf(File, nullptr, _IONBF, 0);
    return {};
}

std::string AppendFile::Write(std::string_view Text, std::size_t Before)
{
    const std::size_t Done = std::fwrite(Text.data(), 1, Text.size(), File);
    if (Done == Text.size() && std::fflush(File) == 0) return {};
    const int Fault = errno;
    std::clearerr(File);
    // A line is in the journal whole or not at all: the part that got in, and the
    // line's start written before it, are cut off again.
    const int Number = _fileno(File);
    const long long Written = static_cast<long long>(Done + Before), End = _filelengthi64(Number);
    if (Written > 0 && End >= Written &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(Number))) == FILE_TYPE_DISK)
        (void)_chsize_s(Number, End - Written);
    return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
}

bool AppendFile::Begin(std::string_view Head)
{
    return Write(Head).empty();
}

std::string AppendFile::Close()
{
    if (!File) return {};
    const bool Closed = std::fclose(File) == 0;
    const int Fault = errno;
    File = nullptr;
    if (Closed) return {};
    return "cannot close " + Quoted(Path) + ": " + std::strerror(Fault);
}

FileText ReadWhole(const std::string &Path, std::size_t Largest)
{
    const std::wstring Wide = Widened(Path);
    const DWORD Attributes = GetFileAttributesW(Wide.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY)) return {{}, "is a folder"};
    Handle File{CreateFileW(Wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!File) return {{}, "cannot read the file: " + SystemMessage(GetLastError())};
    FileText Read;
    Read.Special = GetFileType(File.Value) != FILE_TYPE_DISK;
    while (Read.Text.size() <= Largest) {
        char Block[65536];
        DWORD Got = 0;
        const DWORD Want = static_cast<DWORD>(std::min(sizeof Block, Largest + 1 - Read.Text.size()));
        if (!ReadFile(File.Value, Block, Want, &Got, nullptr)) {
            const DWORD Code = GetLastError();
            if (Code != ERROR_BROKEN_PIPE && Code != ERROR_HANDLE_EOF)
                Read.Fault = "cannot read the file: " + SystemMessage(Code);
            break;
        }
        if (Got == 0) break;
        Read.Text.append(Block, Got);
    }
    return Read;
}

WriteOutcome WriteWhole(const std::string &Path, const std::string &Text, bool RemoveLeftovers)
{
    const std::wstring Wide = Widened(Path);
    if (IsPipeName(Wide)) return WriteThrough(Path, Text, true);
    if (const std::string Refusal = NotTheUsers(Wide); !Refusal.empty())
        return {Quoted(Path) + Refusal + "; left as it is"};
    // Looked at without being opened for writing, so that nothing changes yet.
    Handle Look{CreateFileW(Wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!Look) {
        const DWORD Code = GetLastError();
        if (Code != ERROR_FILE_NOT_FOUND && Code != ERROR_PATH_NOT_FOUND) {
            // A console (CON) opens only for reading or writing.
            Handle Device{CreateFileW(Wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr)};
            if (Device && GetFileType(Device.Value) == FILE_TYPE_CHAR) {
                if (!WriteAll(Device.Value, Text))
                    return {"cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
                return {};
            }
            return {"cannot look at " + Quoted(Path) + ": " + SystemMessage(Code)};
        }
        if (GetFileAttributesW(Wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return {Quoted(Path) + " is a link to nothing; left as it is"};
        return {Replace(Path, Path, Text, RemoveLeftovers)};
    }
    switch (GetFileType(Look.Value)) {
    case FILE_TYPE_CHAR:
        return WriteThrough(Path, Text, false);
    case FILE_TYPE_PIPE:
        return WriteThrough(Path, Text, true);
    case FILE_TYPE_DISK:
        break;
    default:
        return {Quoted(Path) + " is neither a regular file nor a device; left as it is"};
    }
    BY_HANDLE_FILE_INFORMATION Info;
    if (!GetFileInformationByHandle(Look.Value, &Info))
        return {"cannot look at " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
    if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {Quoted(Path) + " is a directory; left as it is"};
    // A link to a regular file: the file it names is replaced, the link kept.
    const DWORD Own = GetFileAttributesW(Wide.c_str());
    if (Own != INVALID_FILE_ATTRIBUTES && (Own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        wchar_t Final[32768];
        const DWORD Length = GetFinalPathNameByHandleW(Look.Value, Final, 32768, VOLUME_NAME_DOS);
        if (Length == 0 || Length >= 32768)
            return {"cannot follow " + Quoted(Path) + ": " + SystemMessage(GetLastError())};
        CloseHandle(Look.Value);
        Look.Value = INVALID_HANDLE_VALUE;
        return {Replace(Path, Narrowed(std::wstring(Final, Length)), Text, RemoveLeftovers)};
    }
    CloseHandle(Look.Value);
    Look.Value = INVALID_HANDLE_VALUE;
    return {Replace(Path, Path, Text, RemoveLeftovers)};
}

#else

// The bytes are taken as they stand, so what the value holds makes no difference here. The result
// is a copy and does not change with the environment later.
std::optional<std::string> FromEnvironment(const char *Name, Holds)
{
    const char *Value = std::getenv(Name);
    return Value ? std::optional<std::string>(Value) : std::nullopt;
}

std::filesystem::path NativePath(const std::string &Path)
{
    return std::filesystem::path(Path);
}

std::string AppendFile::Open(const std::string &Name)
{
    Close();
    Path = Name;
    Located Found;
    Locate(Path, Found, true);
    if (Found.FolderFault) return "cannot open " + Quoted(Path) + ": " + std::strerror(Found.FolderFault);
    const char *const NotWritten = "; the journal is not written";
    if (!Found.Refusal.empty()) return Found.Refusal + NotWritten;
    const mode_t Mode = Found.Status.st_mode;
    const bool Through = Found.Exists && (S_ISFIFO(Mode) || S_ISCHR(Mode));
    if (Found.Exists && !Through && !S_ISREG(Mode)) return Found.Subject + " is " + KindOf(Mode) + NotWritten;
    if (Found.Exists && S_ISREG(Mode) && Found.Status.st_uid != geteuid())
        return Found.Subject + " is another user's file" + NotWritten;
    Descriptor = openat(Found.At.Descriptor, Found.At.Name.c_str(),
                        O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (Through ? O_NONBLOCK : O_CREAT) |
                            (Found.Follow ? 0 : O_NOFOLLOW),
                        0666);
    if (Descriptor < 0) {
        if (Through && S_ISFIFO(Mode) && errno == ENXIO)
            return Found.Subject + " is a FIFO with no reader" + NotWritten;
        return "cannot open " + Found.Subject + ": " + std::strerror(errno);
    }
    // What was opened is what was looked at: a regular file of the user's, a FIFO,
    // a pipe or a character device.
    struct stat Opened;
    const bool Known = fstat(Descriptor, &Opened) == 0;
    Regular = Known && S_ISREG(Opened.st_mode);
    if (Known && (S_ISFIFO(Opened.st_mode) || S_ISCHR(Opened.st_mode) || (Regular && Opened.st_uid == geteuid())))
        return {};
    Close();
    return Found.Subject + " changed while it was opened" + NotWritten;
}

#ifdef __EMSCRIPTEN__
// A write into a file of the page's memory costs more than the rest of a device call;
// and nothing reads the file while a task of the page runs (the page, a test or a
// save each look in a task of their own). So a task's lines are kept and written in
// one go right after it. The library's files live as long as the page.
std::string AppendFile::Write(std::string_view Text, std::size_t)
{
    std::string Fault;
    Fault.swap(Unsaid);
    Pending.append(Text);
    if (!Queued) {
        Queued = true;
        emscripten_set_timeout(&AppendFile::FlushQueued, 0, this);
    }
    return Fault;
}

void AppendFile::FlushQueued(void *File)
{
    static_cast<AppendFile *>(File)->Flush();
}

void AppendFile::Flush()
{
    Queued = false;
    if (Pending.empty() || Descriptor < 0) return Pending.clear();
    const int Fault = WriteAll(Descriptor, Pending);
    Pending.clear();
    if (Fault) Unsaid = "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
}
bool AppendFile::Begin(std::string_view Head)
{
    return Write(Head).empty();
}
#else
// A regular file under no size limit cannot raise a signal: it is written as it is,
// so that a forwarded call's line costs little more than a simulated one's.
namespace {
#if defined(__linux__) && defined(__x86_64__)
// The system calls themselves: the C library's write is a cancellation point, which
// in a process of more than one thread costs a forwarded call as much again (and a
// thread cancelled there would leave the library's lock held). Each answers as the
// kernel does, a negative errno on a fault.
long Direct(long Number, long First, long Second, long Third)
{
    long Answer;
    asm volatile("syscall" : "=a"(Answer) : "a"(Number), "D"(First), "S"(Second), "d"(Third) : "rcx", "r11", "memory");
    return Answer;
}
bool Unlimited()
{
    rlimit Size{};  // written by the kernel, which the compiler cannot see
    return Direct(SYS_getrlimit, RLIMIT_FSIZE, reinterpret_cast<long>(&Size), 0) == 0 && Size.rlim_cur == RLIM_INFINITY;
}
ssize_t WriteOnce(int Descriptor, std::string_view Text)
{
    return Direct(SYS_write, Descriptor, reinterpret_cast<long>(Text.data()), static_cast<long>(Text.size()));
}
#else
bool Unlimited()
{
    rlimit Size;
    return getrlimit(RLIMIT_FSIZE, &Size) == 0 && Size.rlim_cur == RLIM_INFINITY;
}
ssize_t WriteOnce(int Descriptor, std::string_view Text)
{
    return write(Descriptor, Text.data(), Text.size());
}
#endif
}  // namespace

bool AppendFile::Begin(std::string_view Head)
{
    if (!Regular || !Unlimited()) return Write(Head).empty();
    const ssize_t Wrote = WriteOnce(Descriptor, Head);
    if (Wrote == static_cast<ssize_t>(Head.size())) return true;
    if (Wrote > 0) {
        const off_t End = lseek(Descriptor, 0, SEEK_END);
        if (End >= Wrote) (void)!ftruncate(Descriptor, End - Wrote);
    }
    return false;
}

std::string AppendFile::Write(std::string_view Text, std::size_t Before)
{
    std::size_t Done = 0;
    // The rest of a line that Begin started goes out as its start did, where it can;
    // what that leaves goes the careful way.
    if (Before > 0 && Regular && Unlimited()) {
        const ssize_t Wrote = WriteOnce(Descriptor, Text);
        if (Wrote == static_cast<ssize_t>(Text.size())) return {};
        if (Wrote > 0) Done = static_cast<std::size_t>(Wrote);
    }
    std::size_t More = 0;
    const int Fault = WriteAll(Descriptor, Text.substr(Done), &More);
    Done += More;
    if (!Fault) return {};
    // A line is in the journal whole or not at all: the part that got in (a full
    // file system takes what fits in its last block), and the line's start written
    // before it, are cut off again. A FIFO takes a line whole or not at all.
    const off_t Written = static_cast<off_t>(Done + Before);
    if (Regular && Written > 0) {
        const off_t End = lseek(Descriptor, 0, SEEK_END);
        if (End >= Written) (void)!ftruncate(Descriptor, End - Written);
    }
    // A reader gone or stalled does not come back: the journal stops there.
    if (Fault == EPIPE || Fault == StalledFault) Close();
    if (Fault == StalledFault) return StalledReader(Path, "the journal stops");
    return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
}
#endif

std::string AppendFile::Close()
{
#ifdef __EMSCRIPTEN__
    Flush();
#endif
    if (Descriptor < 0) return {};
    // Interrupted, the descriptor is closed all the same, and nothing was lost.
    const bool Closed = close(Descriptor) == 0 || errno == EINTR;
    const int Fault = errno;
    Descriptor = -1;
    Regular = false;
    if (Closed) return {};
    return "cannot close " + Quoted(Path) + ": " + std::strerror(Fault);
}

// The limit works as a count of Largest + 1 bytes, so a result longer than Largest means the file
// was too big. Devices and FIFOs are opened without waiting, and their waits share one deadline.
FileText ReadWhole(const std::string &Path, std::size_t Largest)
{
    struct stat Status;
    if (stat(Path.c_str(), &Status) != 0) return {{}, std::string("cannot read the file: ") + std::strerror(errno)};
    if (S_ISDIR(Status.st_mode)) return {{}, "is a folder"};
    FileText Read;
    Read.Special = !S_ISREG(Status.st_mode);
    const bool Fifo = S_ISFIFO(Status.st_mode);
    const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (Read.Special ? O_NONBLOCK : 0));
    if (File < 0) return {{}, std::string("cannot read the file: ") + std::strerror(errno)};
    // The deadline is looked at only when a read has nothing to give, so data that keeps coming is
    // not cut off by it.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StalledReaderMilliseconds);
    bool Came = false;
    while (Read.Text.size() <= Largest) {
        char Block[65536];
        const ssize_t Got = read(File, Block, std::min(sizeof Block, Largest + 1 - Read.Text.size()));
        if (Got > 0) {
            Read.Text.append(Block, static_cast<std::size_t>(Got));
            Came = true;
            continue;
        }
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0 && errno != EAGAIN) {
            Read.Fault = std::string("cannot read the file: ") + std::strerror(errno);
            break;
        }
        // A FIFO gives its end only once a writer has come and gone; before the
        // first writer, and while one writes nothing, the read is waited for.
        if (Got == 0 && (!Fifo || Came)) break;
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
        pollfd Wait{File, POLLIN, 0};
        // Running out of time is a fault only if nothing ever came; otherwise the text so far is
        // returned as it is.
        if (Left <= 0 || poll(&Wait, 1, static_cast<int>(Left)) == 0) {
            if (!Came) Read.Fault = "nothing came in " + std::to_string(StalledReaderMilliseconds / 1000) + " s";
            break;
        }
        // A hang-up means that a writer has come and gone, perhaps without a byte. Noting it lets
        // the next empty read end the loop; otherwise poll would return at once, again and again,
        // until the deadline.
        if (Wait.revents & (POLLHUP | POLLERR | POLLNVAL)) Came = true;
    }
    close(File);
    return Read;
}

WriteOutcome WriteWhole(const std::string &Path, const std::string &Text, bool RemoveLeftovers)
{
    Located Found;
    Locate(Path, Found, false);
    if (Found.FolderFault) return {"cannot write " + Quoted(Path) + ": " + std::strerror(Found.FolderFault)};
    if (!Found.Refusal.empty()) return {Found.Refusal + "; left as it is"};
    if (RemoveLeftovers) RemoveLeftoversAt(Found.At);
    if (!Found.Exists) return Replace(Path, Found.At, Text, nullptr);
    const mode_t Mode = Found.Status.st_mode;
    if (S_ISCHR(Mode) || S_ISFIFO(Mode)) return WriteThrough(Path, Found, Text);
    if (!S_ISREG(Mode)) return {Found.Subject + " is " + KindOf(Mode) + "; left as it is"};
    if (Found.Status.st_uid != geteuid()) return {Found.Subject + " is another user's file; left as it is"};
    return Replace(Path, Found.At, Text, &Found.Status);
}

#endif

}  // namespace bremmel
