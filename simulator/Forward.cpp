#include "Forward.h"

#include "Files.h"
#include "Said.h"
#include "Simulator.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace bremmel {
namespace {

constexpr std::array<const char *, 4> CallNames{"GetDevices", "QueryDeviceInfo", "CTR_8254Mode", "CTR_8254ModeLoad"};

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

// A path as cmd's `set NAME="C:\..."` leaves it, quotes and all.
std::string QuotesHint(const std::string &Path)
{
    if (Path.size() < 2 || Path.front() != '"' || Path.back() != '"') return {};
    return " (the quotes are part of the value: set BREMMEL_FORWARD=" + Path.substr(1, Path.size() - 2) +
           " without them)";
}

// Why Path cannot name the library by itself, or nothing.
std::string NotAbsolute(const std::string &Path)
{
    return Quoted(Path) + " is not an absolute path; name the maker's library by its full path" + QuotesHint(Path);
}

// A processor as an executable's header names it (ELF's e_machine, PE's Machine).
struct Processor {
    unsigned Code;
    const char *Name;
};

// Watches the call now in the maker's library from a thread of its own: one that has
// not returned after 2 s is said, once, as a call cannot be taken back from a
// library. Made with the first library loaded, and never ended: while no call is in
// flight it sleeps, looking every 2 s, and wakes once a call's 2 s are up.
class CallWatch {
public:
    static constexpr std::chrono::seconds Patience{2};
    using InFlight = MakersLibrary::InFlight;

    // Kept to the process's end, as its thread may still wait on it then. Made under
    // the library's lock (the first library loaded), so made once.
    static CallWatch &Only()
    {
        if (!Watch) Watch = new CallWatch;
        return *Watch;
    }

    void Wake()
    {
        const std::lock_guard Lock(Mutex);
        Woken.notify_one();
    }

private:
    CallWatch()
    {
#ifndef _WIN32
        // A process forked from this one has none of its threads: the watch's would be
        // waited for there for ever (its condition variable's waiter), so the child
        // makes a watch of its own with the next library it loads, and calls until
        // then are not watched.
        static const bool Registered = pthread_atfork(nullptr, nullptr, [] {
                                           Watch = nullptr;
                                           InFlight::Asleep.store(false);
                                       }) == 0;
        static_cast<void>(Registered);
#endif
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        std::unique_lock Lock(Mutex);
        std::uint32_t Looked = InFlight::Begun.load(std::memory_order_relaxed);
        for (;;) {
            std::uint64_t Seen = InFlight::Current.load();
            if (Seen == 0 || (Seen & 1)) {
                // While calls come, the watch looks every 2 s, so that a call needs no
                // wake-up of its own.
                if (const std::uint32_t Begun = InFlight::Begun.load(std::memory_order_relaxed); Begun != Looked) {
                    Looked = Begun;
                    Woken.wait_for(Lock, Patience);
                    continue;
                }
                // Asleep, it still looks every 2 s: a wake-up it missed costs a late
                // call's message 2 s, never the message (seen once under Wine, where a
                // hung call went unsaid for a minute).
                InFlight::Asleep.store(true);
                Woken.wait_for(Lock, Patience, [&] { return InFlight::Current.load() != Seen; });
                InFlight::Asleep.store(false);
                Looked = InFlight::Begun.load(std::memory_order_relaxed);
                continue;
            }
            const std::chrono::steady_clock::time_point Due =
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds((Seen - 2) / 2)) + Patience;
            if (std::chrono::steady_clock::now() < Due) {
                Woken.wait_until(Lock, Due);
                continue;
            }
            const char *Name = InFlight::Calling.load(std::memory_order_relaxed);
            if (InFlight::Current.compare_exchange_strong(Seen, Seen | 1)) {
                // Said without the watch's lock, which a call takes as it begins: a
                // message that waits (Windows' debugger output waits on another
                // program's viewer) never holds up the next call.
                Lock.unlock();
                Say(std::string("BREMMEL_FORWARD: the maker's library has not answered ") + Name + " for 2 s");
                Lock.lock();
            }
        }
    }

    inline static CallWatch *Watch = nullptr;
    std::mutex Mutex;
    std::condition_variable Woken;
};

// Past the capacity the program gave, the maker's library finds this many bytes of
// this library's, each holding Guard: a name written past the capacity lands there,
// and shows.
constexpr std::size_t GuardSize = 4096;
constexpr char Guard = '\xA5';
// A capacity above this is not guarded: the program's own buffer goes to the maker's
// library, as its name was never meant to be that long.
constexpr std::uint32_t LargestGuarded = 1 << 16;

}  // namespace

MakersLibrary::MakersLibrary(void *Handle, const DeviceCalls &Found) : Handle(Handle), Found(Found)
{
    CallWatch::Only();
}

void MakersLibrary::InFlight::Wake()
{
    CallWatch::Only().Wake();
}

std::uint32_t MakersLibrary::QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID, std::uint32_t *NameSize,
                                             char *Name, void *Extra1, void *Extra2, std::chrono::nanoseconds &Took,
                                             bool &Late) const
{
    const auto Call = [&](std::uint32_t *Pid, std::uint32_t *Size, char *Buffer) {
        return Run("QueryDeviceInfo", Took, Late,
                   [&] { return Found.QueryDeviceInfo(DeviceIndex, Pid, Size, Buffer, Extra1, Extra2); });
    };
    if (!Name || !NameSize || *NameSize > LargestGuarded) return Call(PID, NameSize, Name);
    // The buffer starts as the program's, so that what the maker's library leaves alone
    // comes back as it was; the product id and the size are this library's too, so
    // that a call that wrote too far writes nothing of the program's.
    const std::uint32_t Capacity = *NameSize;
    std::vector<char> Buffer(Capacity + GuardSize, Guard);
    std::copy_n(Name, Capacity, Buffer.begin());
    std::uint32_t Pid = PID ? *PID : 0, Size = Capacity;
    const std::uint32_t Status = Call(PID ? &Pid : nullptr, &Size, Buffer.data());
    const auto Past = std::find_if(Buffer.rbegin(), Buffer.rend() - Capacity, [](char C) { return C != Guard; });
    if (Past != Buffer.rend() - Capacity) {
        const std::size_t Wrote = static_cast<std::size_t>(Buffer.rend() - Past);
        Say("BREMMEL_FORWARD: the maker's library's QueryDeviceInfo on board " + std::to_string(DeviceIndex) +
            " wrote " + std::to_string(Wrote) + (Wrote == Buffer.size() ? " bytes or more" : " bytes") +
            " into a name buffer of " + std::to_string(Capacity) + "; the call fails");
        return StatusMakersFault;
    }
    if (PID) *PID = Pid;
    *NameSize = Size;
    std::copy_n(Buffer.begin(), Capacity, Name);
    return Status;
}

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

// The system's words for Code, with the file named where they leave "%1" for it
// ("Bad EXE format for %1").
std::string SystemWords(unsigned long Code, const std::string &Path)
{
    std::string Text = SystemMessage(Code);
    for (std::size_t At = Text.find("%1"); At != std::string::npos; At = Text.find("%1", At + Path.size() + 2))
        Text.replace(At, 2, Quoted(Path));
    return Text;
}

// Owns a handle and closes it when it goes.
struct OwnedHandle {
    HANDLE H = INVALID_HANDLE_VALUE;
    ~OwnedHandle()
    {
        if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
    }
};

// Why the file open as Look is no library to load, or nothing when it is a regular file.
// It is looked at first through a handle that reads nothing, as a handle that reads
// would wait for a FIFO's writer.
std::string FileFault(const std::string &Path, HANDLE Look)
{
    BY_HANDLE_FILE_INFORMATION Info;
    if (GetFileType(Look) != FILE_TYPE_DISK) return Quoted(Path) + " is a FIFO, a pipe or a device, not a library";
    if (!GetFileInformationByHandle(Look, &Info))
        return "cannot look at " + Quoted(Path) + ": " + SystemMessage(GetLastError());
    if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Quoted(Path) + " is a folder, not a library";
    return {};
}

// The accounts whose say over a file is the system's or this user's: the user, the
// system, the administrators, the installer service and the owner of whatever is
// made (which only an inherited entry names).
bool Trusted(PSID Sid, PSID User)
{
    if (EqualSid(Sid, User)) return true;
    for (const WELL_KNOWN_SID_TYPE Kind : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid})
        if (IsWellKnownSid(Sid, Kind)) return true;
    // NT SERVICE\TrustedInstaller, which owns the system's own files.
    static constexpr DWORD Installer[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY Nt = SECURITY_NT_AUTHORITY;
    PSID Service = nullptr;
    if (!AllocateAndInitializeSid(&Nt, 6, Installer[0], Installer[1], Installer[2], Installer[3], Installer[4],
                                  Installer[5], 0, 0, &Service))
        return false;
    const bool Same = EqualSid(Sid, Service);
    FreeSid(Service);
    return Same;
}

std::string AccountName(PSID Sid)
{
    wchar_t Name[256], Domain[256];
    DWORD NameSize = 256, DomainSize = 256;
    SID_NAME_USE Use;
    if (LookupAccountSidW(nullptr, Sid, Name, &NameSize, Domain, &DomainSize, &Use))
        return Narrowed(Domain[0] ? std::wstring(Domain) + L"\\" + Name : std::wstring(Name));
    wchar_t *Text = nullptr;
    if (!ConvertSidToStringSidW(Sid, &Text)) return "an account";
    std::string Shown = Narrowed(Text);
    LocalFree(Text);
    return Shown;
}

// Who besides this user and the system may change the file or folder open as Look,
// as "may be changed by BUILTIN\Users"; nothing when no one may. What names it, as
// the line says it; Rights are those that let someone put other code in its place.
std::string OthersWhoMayWrite(HANDLE Look, PSID User, DWORD Rights, const std::string &What)
{
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (const DWORD Code = GetSecurityInfo(Look, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &Owner, nullptr, &Dacl, nullptr, &Descriptor);
        Code != ERROR_SUCCESS)
        return "cannot look at who may change " + What + ": " + SystemMessage(Code);
    std::string Fault;
    if (Owner && !Trusted(Owner, User)) {
        Fault = What + " belongs to another user (" + AccountName(Owner) + ")";
    } else if (!Dacl) {
        Fault = What + " may be changed by anyone (it has no access list)";
    } else {
        // An entry that allows is enough: one that denies it again is not looked for.
        for (DWORD I = 0; I < Dacl->AceCount && Fault.empty(); ++I) {
            ACE_HEADER *Entry = nullptr;
            if (!GetAce(Dacl, I, reinterpret_cast<void **>(&Entry)) || Entry->AceType != ACCESS_ALLOWED_ACE_TYPE ||
                (Entry->AceFlags & INHERIT_ONLY_ACE))
                continue;
            const auto *Allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(Entry);
            PSID Sid = const_cast<DWORD *>(&Allowed->SidStart);
            if ((Allowed->Mask & Rights) && !Trusted(Sid, User))
                Fault = What + " may be changed by " + AccountName(Sid);
        }
    }
    LocalFree(Descriptor);
    return Fault;
}

// What lets someone put other code in a file's place, or in a folder's: change it,
// its access list or its owner, or remove it; in a folder also remove what it holds,
// or (in the library's own folder, where the DLLs it needs are looked for first)
// add a file.
constexpr DWORD Changing =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD Replacing = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr DWORD Planting = Replacing | FILE_ADD_FILE | GENERIC_WRITE;

// Why the library open as Look, or a folder it is in, lets anyone but this user and
// the system change what is loaded, or nothing.
std::string WritersFault(const std::string &Path, HANDLE Look)
{
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token))
        return "cannot tell who runs this program: " + SystemMessage(GetLastError());
    std::vector<unsigned char> Buffer(512);
    DWORD Size = 0;
    const bool Known = GetTokenInformation(Token, TokenUser, Buffer.data(), static_cast<DWORD>(Buffer.size()), &Size);
    CloseHandle(Token);
    if (!Known) return "cannot tell who runs this program: " + SystemMessage(GetLastError());
    PSID User = reinterpret_cast<TOKEN_USER *>(Buffer.data())->User.Sid;
    if (std::string Fault = OthersWhoMayWrite(Look, User, Changing, Quoted(Path)); !Fault.empty()) return Fault;
    // The folders of the path as it was named and of the file it led to, through
    // any link or junction.
    std::vector<std::filesystem::path> Files{NativePath(Path)};
    std::vector<wchar_t> Final(32768);
    if (const DWORD Length = GetFinalPathNameByHandleW(Look, Final.data(), static_cast<DWORD>(Final.size()), 0);
        Length > 0 && Length < Final.size()) {
        // Without its "\\?\", which the path's parts would take for a server's name.
        std::wstring Name(Final.data(), Length);
        if (Name.starts_with(L"\\\\?\\UNC\\"))
            Name = L"\\" + Name.substr(7);
        else if (Name.starts_with(L"\\\\?\\"))
            Name = Name.substr(4);
        Files.emplace_back(Name);
    }
    for (const std::filesystem::path &File : Files) {
        bool Own = true;  // the library's own folder
        for (std::filesystem::path Folder = File.parent_path();; Folder = Folder.parent_path()) {
            OwnedHandle Opened;
            Opened.H = CreateFileW(Folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            const std::string Shown = Narrowed(Folder.wstring());
            if (Opened.H == INVALID_HANDLE_VALUE)
                return "cannot look at the folder " + Quoted(Shown) + ": " + SystemMessage(GetLastError());
            if (std::string Fault =
                    OthersWhoMayWrite(Opened.H, User, Own ? Planting : Replacing,
                                      "the folder " + Quoted(Shown) + ", on the way to " + Quoted(Path) + ",");
                !Fault.empty())
                return Fault;
            Own = false;
            if (!Folder.has_relative_path() || Folder == Folder.parent_path()) break;
        }
    }
    return {};
}

// Why the library open as Look is built for another processor than this program's
// x64, or nothing (a file that is not a program's is left to the loader).
std::string ProcessorFault(const std::string &Path, HANDLE Look)
{
    static constexpr Processor Processors[]{{IMAGE_FILE_MACHINE_I386, "x86 (32-bit)"},
                                            {IMAGE_FILE_MACHINE_AMD64, "x64"},
                                            {IMAGE_FILE_MACHINE_ARMNT, "ARM (32-bit)"},
                                            {IMAGE_FILE_MACHINE_ARM64, "ARM64"}};
    const auto Read = [&](LONG At, void *Into, DWORD Size) {
        LARGE_INTEGER Offset;
        Offset.QuadPart = At;
        DWORD Got = 0;
        return SetFilePointerEx(Look, Offset, nullptr, FILE_BEGIN) && ReadFile(Look, Into, Size, &Got, nullptr) &&
               Got == Size;
    };
    IMAGE_DOS_HEADER Dos;
    DWORD Signature = 0;
    WORD Machine = 0;
    if (!Read(0, &Dos, sizeof Dos) || Dos.e_magic != IMAGE_DOS_SIGNATURE || !Read(Dos.e_lfanew, &Signature, 4) ||
        Signature != IMAGE_NT_SIGNATURE || !Read(Dos.e_lfanew + 4, &Machine, 2))
        return {};
    if (Machine == IMAGE_FILE_MACHINE_AMD64) return {};
    std::string Name = "the processor numbered " + std::to_string(Machine);
    for (const Processor &P : Processors)
        if (P.Code == Machine) Name = P.Name;
    return Quoted(Path) + " is a DLL for " + Name + ", and this program is x64: name the maker's x64 DLL";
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
        Fault = NotAbsolute(Path);
        return nullptr;
    }
    const std::wstring Wide = Native.wstring();
    {
        OwnedHandle Look;
        Look.H = CreateFileW(Wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (Look.H == INVALID_HANDLE_VALUE) {
            const DWORD Code = GetLastError();
            if (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND)
                Fault = "there is no file " + Quoted(Path);
            else
                Fault = "cannot open " + Quoted(Path) + ": " + SystemWords(Code, Path);
            return nullptr;
        }
        if (Fault = FileFault(Path, Look.H); !Fault.empty()) return nullptr;
    }
    // Held open from its check to its load, sharing nothing but reading: no one, this
    // user included, can change, rename or remove it in between.
    OwnedHandle Look;
    Look.H = CreateFileW(Wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Look.H == INVALID_HANDLE_VALUE) {
        Fault = "cannot open " + Quoted(Path) + ": " + SystemWords(GetLastError(), Path);
        return nullptr;
    }
    if (Fault = FileFault(Path, Look.H); !Fault.empty()) return nullptr;
    if (Fault = WritersFault(Path, Look.H); !Fault.empty()) return nullptr;
    if (Fault = ProcessorFault(Path, Look.H); !Fault.empty()) return nullptr;
    // The maker's DLL finds the DLLs it needs in its own folder first.
    HMODULE Module = LoadLibraryExW(Wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!Module) {
        Fault = "cannot load " + Quoted(Path) + ": " + SystemWords(GetLastError(), Path);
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

// Whether no one but this user and root belongs to the group Gid: its members, and
// those whose own group it is.
bool OnlyUsIn(gid_t Gid)
{
    const auto Trusted = [](uid_t Uid) { return Uid == geteuid() || Uid == 0; };
    std::vector<char> Buffer(1 << 16);
    group Group, *Found = nullptr;
    if (getgrgid_r(Gid, &Group, Buffer.data(), Buffer.size(), &Found) != 0 || !Found) return false;
    for (char **Member = Found->gr_mem; *Member; ++Member) {
        std::vector<char> Entry(1 << 16);
        passwd User, *Is = nullptr;
        if (getpwnam_r(*Member, &User, Entry.data(), Entry.size(), &Is) != 0 || !Is || !Trusted(Is->pw_uid))
            return false;
    }
    bool Others = false;
    setpwent();
    while (const passwd *User = getpwent())
        if (User->pw_gid == Gid && !Trusted(User->pw_uid)) {
            Others = true;
            break;
        }
    endpwent();
    return !Others;
}

std::string GroupNamed(gid_t Gid)
{
    std::vector<char> Buffer(1 << 16);
    group Group, *Found = nullptr;
    const bool Named = getgrgid_r(Gid, &Group, Buffer.data(), Buffer.size(), &Found) == 0 && Found;
    return "the group " + (Named ? std::string(Found->gr_name) + " " : "") + "(gid " + std::to_string(Gid) +
           "), which holds other users";
}

// Who, by the POSIX access list of what is open as Descriptor (Info), may change it
// besides this user and root, as "uid 1001"; an empty text when no one may, nothing
// when it has no list. Only called where the list's mask, the mode's group bits, lets
// its entries write.
std::optional<std::string> ListedWriter(int Descriptor, const struct stat &Info)
{
    const std::string Name = "/proc/self/fd/" + std::to_string(Descriptor);
    const ssize_t Size = getxattr(Name.c_str(), "system.posix_acl_access", nullptr, 0);
    if (Size < 0) return std::nullopt;  // no list: the mode says it all
    std::vector<unsigned char> List(static_cast<std::size_t>(Size) + 8);
    const ssize_t Read = getxattr(Name.c_str(), "system.posix_acl_access", List.data(), List.size());
    if (Read < 0) return "whoever its access list names (it cannot be read)";
    // Little-endian: a version, then entries of a tag, permissions and an id.
    const auto At = [&](ssize_t I, int Bytes) {
        unsigned long Value = 0;
        for (int B = Bytes - 1; B >= 0; --B) Value = Value << 8 | List[static_cast<std::size_t>(I + B)];
        return Value;
    };
    constexpr unsigned long User = 0x02, OwningGroup = 0x04, Group = 0x08, Write = 0x02;
    for (ssize_t I = 4; I + 8 <= Read; I += 8) {
        const unsigned long Tag = At(I, 2), Permissions = At(I + 2, 2), Id = At(I + 4, 4);
        if (!(Permissions & Write)) continue;
        if (Tag == User && Id != geteuid() && Id != 0) return "uid " + std::to_string(Id);
        if (Tag == Group && !OnlyUsIn(static_cast<gid_t>(Id))) return GroupNamed(static_cast<gid_t>(Id));
        if (Tag == OwningGroup && !OnlyUsIn(Info.st_gid)) return GroupNamed(Info.st_gid);
    }
    return std::string();
}

// Who besides this user and root may change what is open as Descriptor (Info), as
// "may be changed by any user"; nothing when no one may. What names the thing, as
// the line says it.
std::string OthersWhoMayWrite(int Descriptor, const struct stat &Info, const std::string &What)
{
    if (Info.st_uid != geteuid() && Info.st_uid != 0)
        return What + " belongs to another user (uid " + std::to_string(Info.st_uid) + ")";
    if (Info.st_mode & S_IWOTH) return What + " may be changed by any user";
    if (!(Info.st_mode & S_IWGRP)) return {};
    // With an access list, the group bits are its mask, and its entries say who writes.
    if (const std::optional<std::string> Listed = ListedWriter(Descriptor, Info))
        return Listed->empty() ? std::string() : What + " may be changed by " + *Listed + ", through its access list";
    if (!OnlyUsIn(Info.st_gid)) return What + " may be changed by " + GroupNamed(Info.st_gid);
    return {};
}

// Why the file open as Descriptor is no library to load, or nothing.
std::string FileFault(const std::string &Path, int Descriptor, struct stat &Info)
{
    if (fstat(Descriptor, &Info) != 0) return "cannot look at " + Quoted(Path) + ": " + std::strerror(errno);
    if (S_ISDIR(Info.st_mode)) return Quoted(Path) + " is a folder, not a library";
    if (S_ISFIFO(Info.st_mode)) return Quoted(Path) + " is a FIFO, not a library";
    if (!S_ISREG(Info.st_mode)) return Quoted(Path) + " is not a regular file";
    // Whoever may change the library's code may run theirs in the program.
    return OthersWhoMayWrite(Descriptor, Info, Quoted(Path));
}

// Closes the descriptors it holds when it goes.
struct Descriptors {
    std::vector<int> Each;
    ~Descriptors()
    {
        for (const int D : Each) close(D);
    }
};

// Why a folder on the way to the file at Path (the library, Checked) lets anyone but
// this user and root put another file in its place, or nothing. Every folder the path
// passes through is looked at, those that its links lead to as well: one that others
// may write is refused unless it is sticky (as /tmp is) and this user's or root's,
// as no one else may then rename or remove a file of this user's or root's there.
std::string FolderFault(const std::string &Path, const struct stat &Checked)
{
    Descriptors Open;  // the folders passed, "/" first; ".." goes back one
    std::vector<std::string> Shown;
    std::vector<std::string> Left;  // the names still to go, the next last
    const auto Push = [&](const std::string &Text) {
        std::vector<std::string> Names;
        for (std::size_t At = 0; At <= Text.size();) {
            const std::size_t Slash = std::min(Text.find('/', At), Text.size());
            Names.push_back(Text.substr(At, Slash - At));
            At = Slash + 1;
        }
        Left.insert(Left.end(), Names.rbegin(), Names.rend());
    };
    const auto Folder = [&](int Descriptor, std::string Name) -> std::string {
        struct stat Info;
        if (fstat(Descriptor, &Info) != 0) return "cannot look at " + Quoted(Name) + ": " + std::strerror(errno);
        if ((Info.st_mode & S_ISVTX) && (Info.st_uid == geteuid() || Info.st_uid == 0)) return {};
        return OthersWhoMayWrite(Descriptor, Info,
                                 "the folder " + Quoted(Name) + ", on the way to " + Quoted(Path) + ",");
    };
    const auto Root = [&]() -> std::string {
        for (const int D : Open.Each) close(D);
        Open.Each.assign(1, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Shown.assign(1, "/");
        if (Open.Each.front() < 0) return std::string("cannot open \"/\": ") + std::strerror(errno);
        return Folder(Open.Each.front(), "/");
    };
    if (std::string Fault = Root(); !Fault.empty()) return Fault;
    Push(Path);
    int Links = 0;
    while (!Left.empty()) {
        const std::string Name = Left.back();
        Left.pop_back();
        if (Name.empty() || Name == ".") continue;
        if (Name == "..") {
            if (Open.Each.size() > 1) {
                close(Open.Each.back());
                Open.Each.pop_back();
                Shown.pop_back();
            }
            continue;
        }
        const std::string Here = (Shown.back() == "/" ? "" : Shown.back()) + "/" + Name;
        struct stat Info;
        if (fstatat(Open.Each.back(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
            return "cannot look at " + Quoted(Here) + ": " + std::strerror(errno);
        if (S_ISLNK(Info.st_mode)) {
            std::vector<char> Target(PATH_MAX + 1);
            const ssize_t Length = readlinkat(Open.Each.back(), Name.c_str(), Target.data(), Target.size() - 1);
            if (Length < 0) return "cannot read the link " + Quoted(Here) + ": " + std::strerror(errno);
            if (++Links > 40) return Quoted(Path) + " passes through more than 40 links";
            const std::string To(Target.data(), static_cast<std::size_t>(Length));
            if (To.starts_with('/'))
                if (std::string Fault = Root(); !Fault.empty()) return Fault;
            Push(To);
            continue;
        }
        if (Left.empty() || std::all_of(Left.begin(), Left.end(), [](const std::string &N) { return N.empty(); })) {
            // The file itself, which must be the one opened.
            if (Info.st_dev != Checked.st_dev || Info.st_ino != Checked.st_ino)
                return Quoted(Path) + " was replaced while it was checked";
            return {};
        }
        const int Next = openat(Open.Each.back(), Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Next < 0) return "cannot open " + Quoted(Here) + ": " + std::strerror(errno);
        Open.Each.push_back(Next);
        Shown.push_back(Here);
        if (std::string Fault = Folder(Next, Here); !Fault.empty()) return Fault;
    }
    return Quoted(Path) + " names a folder";
}

// The processors a library may be built for, as ELF's e_machine names them.
constexpr Processor Processors[]{{EM_386, "x86 (32-bit)"},   {EM_X86_64, "x86-64"}, {EM_ARM, "ARM (32-bit)"},
                                 {EM_AARCH64, "ARM64"},      {EM_RISCV, "RISC-V"},  {EM_PPC64, "POWER (64-bit)"},
                                 {EM_PPC, "POWER (32-bit)"}, {EM_MIPS, "MIPS"},     {EM_S390, "IBM Z"}};

std::string ProcessorName(unsigned Code)
{
    for (const Processor &P : Processors)
        if (P.Code == Code) return P.Name;
    return "the processor numbered " + std::to_string(Code);
}

// Why the ELF file open as Descriptor is for another processor than this program's,
// or nothing (a file that is no ELF is left to the loader, which says so). The loader
// says only "No such file or directory" of a library for another processor.
std::string ProcessorFault(const std::string &Path, int Descriptor)
{
    unsigned char Head[20];
    if (pread(Descriptor, Head, sizeof Head, 0) != static_cast<ssize_t>(sizeof Head) ||
        std::memcmp(Head, ELFMAG, SELFMAG) != 0)
        return {};
    const unsigned Machine = Head[EI_DATA] == ELFDATA2MSB ? Head[18] << 8 | Head[19] : Head[19] << 8 | Head[18];
    const unsigned Bits = Head[EI_CLASS] == ELFCLASS64 ? 64 : 32;
    const ElfW(Ehdr) *Own = nullptr;
    Dl_info Info;
    if (dladdr(reinterpret_cast<void *>(&OnlyUsIn), &Info) && Info.dli_fbase)
        Own = static_cast<const ElfW(Ehdr) *>(Info.dli_fbase);
    if (!Own) return {};
    const unsigned OwnBits = Own->e_ident[EI_CLASS] == ELFCLASS64 ? 64 : 32;
    if (Machine == Own->e_machine && Bits == OwnBits) return {};
    return Quoted(Path) + " is a library for " + ProcessorName(Machine) + " (" + std::to_string(Bits) +
           "-bit), and this program runs on " + ProcessorName(Own->e_machine) + " (" + std::to_string(OwnBits) +
           "-bit): name the maker's library for " + ProcessorName(Own->e_machine);
}

}  // namespace

std::unique_ptr<MakersLibrary> MakersLibrary::Load(const std::string &Path, const DeviceCalls &Own, std::string &Fault)
{
    if (Path.empty() || Path.front() != '/') {
        Fault = NotAbsolute(Path);
        return nullptr;
    }
    // Opened once, without waiting (a FIFO would hold the loader for ever), and judged
    // by what was opened: it is this descriptor's file that is loaded, whatever is at
    // Path by then.
    Descriptors Opened;
    const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Descriptor < 0) {
        Fault = errno == ENOENT ? "there is no file " + Quoted(Path)
                                : "cannot open " + Quoted(Path) + ": " + std::strerror(errno);
        return nullptr;
    }
    Opened.Each.push_back(Descriptor);
    struct stat Checked;
    if (Fault = FileFault(Path, Descriptor, Checked); !Fault.empty()) return nullptr;
    if (Fault = FolderFault(Path, Checked); !Fault.empty()) return nullptr;
    if (Fault = ProcessorFault(Path, Descriptor); !Fault.empty()) return nullptr;
    // The loader knows a library by its name as well as by its file: each load gets a
    // name of its own for the descriptor, or a descriptor's number used again would
    // find the library loaded before under it.
    static unsigned Loads = 0;
    std::string Name = "/proc/self/";
    for (unsigned I = Loads++; I > 0; --I) Name += "./";
    Name += "fd/" + std::to_string(Descriptor);
    void *Handle = dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        std::string Reason = dlerror();
        if (Reason.starts_with(Name + ": ")) Reason.erase(0, Name.size() + 2);
        Fault = "cannot load " + Quoted(Path) + ": " + Reason;
        return nullptr;
    }
    // dlsym looks through the libraries this one needs as well: each call must be the
    // library's own.
    link_map *OwnMap = nullptr;
    dlinfo(Handle, RTLD_DI_LINKMAP, &OwnMap);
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
