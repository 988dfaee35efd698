#include "Files.h"

#include "Said.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <cwctype>
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten/eventloop.h>
#endif

namespace bremmel {
namespace {

// How long a reader may take nothing before the capture is cut short: the
// program's call must not hang on a reader that holds the FIFO and never reads.
constexpr int StalledReaderMilliseconds = 2000;

std::string StalledReader(const std::string &Path, const char *Then = "the capture is cut short")
{
    return "the reader of \"" + Path + "\" took nothing for " + std::to_string(StalledReaderMilliseconds / 1000) +
           " s; " + Then;
}

std::string Quoted(const std::string &Path)
{
    return '"' + Path + '"';
}

// A suffix for the new file beside the capture that nobody can guess, so that a
// file or link someone left at a predictable name is never written through.
std::string RandomSuffix()
{
    static std::random_device Seed;
    char Suffix[16];
    std::snprintf(Suffix, sizeof Suffix, ".%08x.tmp", static_cast<unsigned>(Seed()));
    return Suffix;
}

#ifdef _WIN32

struct Handle {
    HANDLE Value = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
    }
    explicit operator bool() const { return Value != INVALID_HANDLE_VALUE; }
};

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
    if (Path.size() < 9) return false;
    std::wstring Head = Path.substr(0, 9);
    for (wchar_t &C : Head) C = C == L'/' ? L'\\' : static_cast<wchar_t>(towlower(C));
    return Head == L"\\\\.\\pipe\\" || Head == L"\\\\?\\pipe\\";
}

// A pipe is written overlapped, each part waited for a bounded time, so that a
// reader that holds the pipe and reads nothing cannot hold the program's call.
std::string WriteToPipe(HANDLE Pipe, const std::string &Path, const std::string &Text)
{
    Handle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!Done.Value) Done.Value = INVALID_HANDLE_VALUE;
    if (!Done) return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    for (std::size_t Sent = 0; Sent < Text.size();) {
        OVERLAPPED Part{};
        Part.hEvent = Done.Value;
        ResetEvent(Done.Value);
        DWORD Wrote = 0;
        const DWORD Size = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Sent, 1u << 16));
        if (!WriteFile(Pipe, Text.data() + Sent, Size, &Wrote, &Part)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
            if (WaitForSingleObject(Done.Value, StalledReaderMilliseconds) != WAIT_OBJECT_0) {
                CancelIo(Pipe);
                GetOverlappedResult(Pipe, &Part, &Wrote, TRUE);
                return StalledReader(Path);
            }
            if (!GetOverlappedResult(Pipe, &Part, &Wrote, FALSE))
                return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
        }
        if (Wrote == 0) return "cannot write " + Quoted(Path) + ": nothing was taken";
        Sent += Wrote;
    }
    return {};
}

std::string WriteThrough(const std::string &Path, const std::string &Text, bool Pipe)
{
    Handle Device{CreateFileW(Widened(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, Pipe ? FILE_FLAG_OVERLAPPED : 0, nullptr)};
    if (!Device) {
        const DWORD Code = GetLastError();
        if (Pipe && (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PIPE_BUSY))
            return Quoted(Path) + " is a named pipe with no reader; the capture is not written";
        return "cannot open " + Quoted(Path) + ": " + SystemMessage(Code);
    }
    if (Pipe) return WriteToPipe(Device.Value, Path, Text);
    if (!WriteAll(Device.Value, Text)) return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    return {};
}

// Target is where the new file goes (the file a link names); Path, as the user set
// it, is what a fault names.
std::string Replace(const std::string &Path, const std::string &Target, const std::string &Text)
{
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

// Writes Text whole to Descriptor, and returns 0, an errno value or StalledFault. A
// FIFO's reader that goes away half way gives EPIPE here, and a file-size limit
// EFBIG, instead of SIGPIPE or SIGXFSZ, which would end the program; a signal the
// write raised is taken back before they are unblocked. On a descriptor opened
// without waiting, a reader that takes nothing for a while stops the write.
int WriteAll(int Descriptor, std::string_view Text)
{
    sigset_t Blocked, Before, Pending;
    sigemptyset(&Blocked);
    sigaddset(&Blocked, SIGPIPE);
    sigaddset(&Blocked, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &Blocked, &Before);
    sigpending(&Pending);
    const bool PipePending = sigismember(&Pending, SIGPIPE), SizePending = sigismember(&Pending, SIGXFSZ);
    int Fault = 0;
    for (std::size_t Done = 0; Done < Text.size() && !Fault;) {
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
    return Fault;
}

// Writes Text whole to a device or FIFO opened without waiting.
std::string WriteThrough(const std::string &Path, const std::string &Text, bool Fifo)
{
    const int Device = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Device < 0) {
        if (Fifo && errno == ENXIO) return Quoted(Path) + " is a FIFO with no reader; the capture is not written";
        return "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
    }
    const int Fault = WriteAll(Device, Text);
    close(Device);
    if (Fault == StalledFault) return StalledReader(Path);
    if (Fault) return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
    return {};
}

// Target is where the new file goes (the file a link names); Path, as the user set
// it, is what a fault names.
std::string Replace(const std::string &Path, const std::string &Target, const std::string &Text)
{
    std::string Temporary;
    int File = -1;
    for (int Try = 0; Try < 8 && File < 0; ++Try) {
        Temporary = Target + RandomSuffix();
        File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (File < 0 && errno != EEXIST) break;
    }
    if (File < 0) return "cannot write " + Quoted(Path) + ": " + std::strerror(errno);
    int Fault = WriteAll(File, Text);
    if (close(File) != 0 && !Fault) Fault = errno;
    if (Fault) {
        std::remove(Temporary.c_str());
        return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
    }
    if (std::rename(Temporary.c_str(), Target.c_str()) != 0) {
        Fault = errno;
        std::remove(Temporary.c_str());
        return "cannot replace " + Quoted(Path) + ": " + std::strerror(Fault);
    }
    return {};
}

const char *KindOf(mode_t Mode)
{
    if (S_ISDIR(Mode)) return "a directory";
    if (S_ISSOCK(Mode)) return "a socket";
    if (S_ISBLK(Mode)) return "a block device";
    return "neither a regular file nor a device";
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
    File = _wfopen(Widened(Path).c_str(), L"ab");
    if (!File) return "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
    std::setvbuf(File, nullptr, _IONBF, 0);
    return {};
}

std::string AppendFile::Write(std::string_view Text)
{
    if (std::fwrite(Text.data(), 1, Text.size(), File) == Text.size() && std::fflush(File) == 0) return {};
    const int Fault = errno;
    std::clearerr(File);
    return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
}

void AppendFile::Close()
{
    if (File) std::fclose(File);
    File = nullptr;
}

bool AppendFile::IsOpen() const
{
    return File != nullptr;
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

void Say(const std::string &Line)
{
    const std::string Whole = "bremmel: " + Line + "\n";
    std::fwrite(Whole.data(), 1, Whole.size(), stderr);
    std::fflush(stderr);
    OutputDebugStringW(Widened(Whole).c_str());
    said::Heard(Line);
}

std::string SystemText(const std::string &Utf8)
{
    return Narrowed(Widened(Utf8), CP_ACP);
}

std::string WriteWhole(const std::string &Path, const std::string &Text)
{
    const std::wstring Wide = Widened(Path);
    if (IsPipeName(Wide)) return WriteThrough(Path, Text, true);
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
                    return "cannot write " + Quoted(Path) + ": " + SystemMessage(GetLastError());
                return {};
            }
            return "cannot look at " + Quoted(Path) + ": " + SystemMessage(Code);
        }
        if (GetFileAttributesW(Wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return Quoted(Path) + " is a link to nothing; left as it is";
        return Replace(Path, Path, Text);
    }
    switch (GetFileType(Look.Value)) {
    case FILE_TYPE_CHAR:
        return WriteThrough(Path, Text, false);
    case FILE_TYPE_PIPE:
        return WriteThrough(Path, Text, true);
    case FILE_TYPE_DISK:
        break;
    default:
        return Quoted(Path) + " is neither a regular file nor a device; left as it is";
    }
    BY_HANDLE_FILE_INFORMATION Info;
    if (!GetFileInformationByHandle(Look.Value, &Info))
        return "cannot look at " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Quoted(Path) + " is a directory; left as it is";
    // A link to a regular file: the file it names is replaced, the link kept.
    const DWORD Own = GetFileAttributesW(Wide.c_str());
    if (Own != INVALID_FILE_ATTRIBUTES && (Own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        wchar_t Final[32768];
        const DWORD Length = GetFinalPathNameByHandleW(Look.Value, Final, 32768, VOLUME_NAME_DOS);
        if (Length == 0 || Length >= 32768)
            return "cannot follow " + Quoted(Path) + ": " + SystemMessage(GetLastError());
        CloseHandle(Look.Value);
        Look.Value = INVALID_HANDLE_VALUE;
        return Replace(Path, Narrowed(std::wstring(Final, Length)), Text);
    }
    CloseHandle(Look.Value);
    Look.Value = INVALID_HANDLE_VALUE;
    return Replace(Path, Path, Text);
}

#else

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
    struct stat Status;
    const bool Through = stat(Path.c_str(), &Status) == 0 && (S_ISFIFO(Status.st_mode) || S_ISCHR(Status.st_mode));
    Descriptor =
        open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (Through ? O_NONBLOCK : O_CREAT), 0666);
    if (Descriptor >= 0) return {};
    if (Through && S_ISFIFO(Status.st_mode) && errno == ENXIO)
        return Quoted(Path) + " is a FIFO with no reader; the journal is not written";
    return "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
}

#ifdef __EMSCRIPTEN__
// A write into a file of the page's memory costs more than the rest of a device call;
// and nothing reads the file while a task of the page runs (the page, a test or a
// save each look in a task of their own). So a task's lines are kept and written in
// one go right after it. The library's files live as long as the page.
std::string AppendFile::Write(std::string_view Text)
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
#else
std::string AppendFile::Write(std::string_view Text)
{
    const int Fault = WriteAll(Descriptor, Text);
    if (!Fault) return {};
    // A reader gone or stalled does not come back: the journal stops there.
    if (Fault == EPIPE || Fault == StalledFault) Close();
    if (Fault == StalledFault) return StalledReader(Path, "the journal stops");
    return "cannot write " + Quoted(Path) + ": " + std::strerror(Fault);
}
#endif

void AppendFile::Close()
{
#ifdef __EMSCRIPTEN__
    Flush();
#endif
    if (Descriptor >= 0) close(Descriptor);
    Descriptor = -1;
}

bool AppendFile::IsOpen() const
{
    return Descriptor >= 0;
}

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
        if (Left <= 0 || poll(&Wait, 1, static_cast<int>(Left)) == 0) {
            if (!Came) Read.Fault = "nothing came in " + std::to_string(StalledReaderMilliseconds / 1000) + " s";
            break;
        }
        if (Wait.revents & (POLLHUP | POLLERR | POLLNVAL)) Came = true;
    }
    close(File);
    return Read;
}

void Say(const std::string &Line)
{
    const std::string Whole = "bremmel: " + Line + "\n";
    std::fwrite(Whole.data(), 1, Whole.size(), stderr);
    std::fflush(stderr);
    said::Heard(Line);
}

std::string SystemText(const std::string &Utf8)
{
    return Utf8;
}

std::string WriteWhole(const std::string &Path, const std::string &Text)
{
    struct stat Status;
    if (stat(Path.c_str(), &Status) != 0) {
        if (errno != ENOENT) return "cannot look at " + Quoted(Path) + ": " + std::strerror(errno);
        if (lstat(Path.c_str(), &Status) == 0) return Quoted(Path) + " is a link to nothing; left as it is";
        return Replace(Path, Path, Text);
    }
    if (S_ISCHR(Status.st_mode) || S_ISFIFO(Status.st_mode)) return WriteThrough(Path, Text, S_ISFIFO(Status.st_mode));
    if (!S_ISREG(Status.st_mode)) return Quoted(Path) + " is " + KindOf(Status.st_mode) + "; left as it is";
    // A link to a regular file: the file it names is replaced, the link kept.
    struct stat Own;
    if (lstat(Path.c_str(), &Own) == 0 && S_ISLNK(Own.st_mode)) {
        char Target[PATH_MAX];
        if (!realpath(Path.c_str(), Target)) return "cannot follow " + Quoted(Path) + ": " + std::strerror(errno);
        return Replace(Path, Target, Text);
    }
    return Replace(Path, Path, Text);
}

#endif

}  // namespace bremmel
