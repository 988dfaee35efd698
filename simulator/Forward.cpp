#include "Forward.h"

#include "Files.h"
#include "Text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bremmel {
namespace {

constexpr std::array<const char *, 4> CallNames{"GetDevices", "QueryDeviceInfo", "CTR_8254Mode", "CTR_8254ModeLoad"};

std::string Quoted(const std::string &Path)
{
    return "\"" + Path + "\"";
}

template <typename Function>
void Take(Function &Into, void *Symbol)
{
    Into = reinterpret_cast<Function>(Symbol);
}

// The calls, in CallNames' order, as untyped addresses.
std::array<void *, 4> Addresses(const DeviceCalls &Calls)
{
    return {reinterpret_cast<void *>(Calls.GetDevices), reinterpret_cast<void *>(Calls.QueryDeviceInfo),
            reinterpret_cast<void *>(Calls.CTR_8254Mode), reinterpret_cast<void *>(Calls.CTR_8254ModeLoad)};
}

DeviceCalls FromAddresses(const std::array<void *, 4> &Symbols)
{
    DeviceCalls Calls;
    Take(Calls.GetDevices, Symbols[0]);
    Take(Calls.QueryDeviceInfo, Symbols[1]);
    Take(Calls.CTR_8254Mode, Symbols[2]);
    Take(Calls.CTR_8254ModeLoad, Symbols[3]);
    return Calls;
}

// The names of the calls that Symbols lacks, as "GetDevices and CTR_8254Mode"; empty
// when it has all four.
std::string Missing(const std::array<void *, 4> &Symbols)
{
    std::string Names;
    for (std::size_t I = 0; I < Symbols.size(); ++I) {
        if (Symbols[I]) continue;
        if (!Names.empty()) Names += ", ";
        Names += CallNames[I];
    }
    return Names;
}

bool HandsBackOwn(const std::array<void *, 4> &Symbols, const DeviceCalls &Own)
{
    const std::array<void *, 4> Ours = Addresses(Own);
    for (void *Symbol : Symbols)
        for (void *Mine : Ours)
            if (Symbol && Symbol == Mine) return true;
    return false;
}

std::string IsOurs(const std::string &Path)
{
    return Quoted(Path) + " is this simulated board library (it carries the simulator's test interface), not the "
                          "maker's";
}

}  // namespace

#ifdef _WIN32

namespace {

// \\.\pipe\NAME, however its slashes lean: opening one to look at it would take the
// pipe's instance from its server.
bool IsPipeName(std::wstring Head)
{
    Head = Head.substr(0, 9);
    for (wchar_t &C : Head) C = C == L'/' ? L'\\' : static_cast<wchar_t>(towlower(C));
    return Head == L"\\\\.\\pipe\\" || Head == L"\\\\?\\pipe\\";
}

// Why the file at Path is no library to load, or nothing when it is a regular file.
std::string FileFault(const std::string &Path, const std::wstring &Wide)
{
    HANDLE Look =
        CreateFileW(Wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Look == INVALID_HANDLE_VALUE) {
        const DWORD Code = GetLastError();
        if (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND) return "there is no file " + Quoted(Path);
        return "cannot open " + Quoted(Path) + ": " + SystemMessage(Code);
    }
    std::string Fault;
    BY_HANDLE_FILE_INFORMATION Info;
    if (GetFileType(Look) != FILE_TYPE_DISK)
        Fault = Quoted(Path) + " is a FIFO, a pipe or a device, not a library";
    else if (!GetFileInformationByHandle(Look, &Info))
        Fault = "cannot look at " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    else if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        Fault = Quoted(Path) + " is a folder, not a library";
    CloseHandle(Look);
    return Fault;
}

}  // namespace

std::unique_ptr<MakersLibrary> MakersLibrary::Load(const std::string &Path, const DeviceCalls &Own, std::string &Fault)
{
    const std::filesystem::path Native = NativePath(Path);
    if (IsPipeName(Native.wstring())) {
        Fault = Quoted(Path) + " is a named pipe, not a library";
        return nullptr;
    }
    if (Path.empty() || !Native.is_absolute()) {
        Fault = Quoted(Path) + " is not an absolute path; name the maker's library by its full path";
        return nullptr;
    }
    const std::wstring Wide = Native.wstring();
    if (Fault = FileFault(Path, Wide); !Fault.empty()) return nullptr;
    // The maker's DLL finds the DLLs it needs in its own folder first.
    HMODULE Module = LoadLibraryExW(Wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!Module) {
        Fault = "cannot load " + Quoted(Path) + ": " + SystemMessage(GetLastError());
        return nullptr;
    }
    HMODULE Self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(Own.GetDevices), &Self);
    std::array<void *, 4> Symbols{};
    for (std::size_t I = 0; I < Symbols.size(); ++I)
        Symbols[I] = reinterpret_cast<void *>(GetProcAddress(Module, CallNames[I]));
    if (Module == Self || GetProcAddress(Module, SimulatorMark) || HandsBackOwn(Symbols, Own)) {
        Fault = IsOurs(Path);
    } else if (const std::string Lacking = Missing(Symbols); !Lacking.empty()) {
        Fault = Quoted(Path) + " does not export " + Lacking + ": not a library of the board's four calls";
    }
    if (!Fault.empty()) {
        FreeLibrary(Module);
        return nullptr;
    }
    return std::unique_ptr<MakersLibrary>(new MakersLibrary(Module, FromAddresses(Symbols)));
}

MakersLibrary::~MakersLibrary()
{
    FreeLibrary(static_cast<HMODULE>(Handle));
}

#else

namespace {

// Why the file open as Descriptor is no library to load, or nothing.
std::string FileFault(const std::string &Path, int Descriptor, struct stat &Info)
{
    if (fstat(Descriptor, &Info) != 0) return "cannot look at " + Quoted(Path) + ": " + std::strerror(errno);
    if (S_ISDIR(Info.st_mode)) return Quoted(Path) + " is a folder, not a library";
    if (S_ISFIFO(Info.st_mode)) return Quoted(Path) + " is a FIFO, not a library";
    if (!S_ISREG(Info.st_mode)) return Quoted(Path) + " is not a regular file";
    // Whoever may change the library's code may run theirs in the program.
    if (Info.st_uid != geteuid() && Info.st_uid != 0)
        return Quoted(Path) + " belongs to another user (uid " + std::to_string(Info.st_uid) + ")";
    if (Info.st_mode & S_IWOTH) return Quoted(Path) + " may be changed by any user";
    return {};
}

}  // namespace

std::unique_ptr<MakersLibrary> MakersLibrary::Load(const std::string &Path, const DeviceCalls &Own, std::string &Fault)
{
    if (Path.empty() || Path.front() != '/') {
        Fault = Quoted(Path) + " is not an absolute path; name the maker's library by its full path";
        return nullptr;
    }
    // Opened without waiting, and judged by what was opened: a FIFO would hold dlopen
    // for ever. What dlopen then loaded must be that same file.
    const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Descriptor < 0) {
        Fault = errno == ENOENT ? "there is no file " + Quoted(Path)
                                : "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat Checked;
    Fault = FileFault(Path, Descriptor, Checked);
    close(Descriptor);
    if (!Fault.empty()) return nullptr;
    void *Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        Fault = "cannot load " + Quoted(Path) + ": " + dlerror();
        return nullptr;
    }
    // dlsym looks through the libraries this one needs as well: each call must be the
    // library's own.
    link_map *OwnMap = nullptr;
    dlinfo(Handle, RTLD_DI_LINKMAP, &OwnMap);
    struct stat Loaded;
    const bool SameFile = OwnMap && OwnMap->l_name && stat(OwnMap->l_name, &Loaded) == 0 &&
                          Loaded.st_dev == Checked.st_dev && Loaded.st_ino == Checked.st_ino;
    std::array<void *, 4> Symbols{};
    std::string Elsewhere;
    for (std::size_t I = 0; I < Symbols.size(); ++I) {
        Symbols[I] = dlsym(Handle, CallNames[I]);
        Dl_info Info;
        link_map *From = nullptr;
        if (Symbols[I] && dladdr1(Symbols[I], &Info, reinterpret_cast<void **>(&From), RTLD_DL_LINKMAP) &&
            From != OwnMap && Elsewhere.empty())
            Elsewhere =
                std::string(CallNames[I]) + " comes from " + (Info.dli_fname ? Info.dli_fname : "another library");
    }
    if (dlsym(Handle, SimulatorMark) || HandsBackOwn(Symbols, Own)) {
        Fault = IsOurs(Path);
    } else if (const std::string Lacking = Missing(Symbols); !Lacking.empty()) {
        Fault = Quoted(Path) + " does not export " + Lacking + ": not a library of the board's four calls";
    } else if (!SameFile) {
        Fault = Quoted(Path) + " changed while it was loaded";
    } else if (!Elsewhere.empty()) {
        Fault = Quoted(Path) + " does not define the calls itself: " + Elsewhere;
    }
    if (!Fault.empty()) {
        dlclose(Handle);
        return nullptr;
    }
    return std::unique_ptr<MakersLibrary>(new MakersLibrary(Handle, FromAddresses(Symbols)));
}

MakersLibrary::~MakersLibrary()
{
    dlclose(Handle);
}

#endif

}  // namespace bremmel
