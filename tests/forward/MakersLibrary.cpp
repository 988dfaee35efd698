// A stand-in for the board maker's library, built by the tests as a Linux .so and a
// Windows DLL: the four calls, answered from a script and logged, so that a test can
// see exactly what reached the maker's library through the simulated one.
//
// MAKERS_SCRIPT=FILE, read again at every call; its lines:
//   devices MASK               what GetDevices answers (hex or decimal)
//   board INDEX PID NAME       a board at INDEX (the first listed is the default
//                              device); NAME runs to the line's end, \xNN a byte
//   status CALL COUNTER VALUE  CALL (CTR_8254Mode or CTR_8254ModeLoad) on COUNTER
//                              answers VALUE
//   delay MICROSECONDS         how long every call takes
//   callback CALL              CALL first makes the same call, with the same
//                              arguments, on the simulated library loaded in the
//                              process, as a library that calls back into the one
//                              that called it; logged as "called back: STATUS"
//   hang CALL FILE             CALL does not return until FILE exists
//   overflow BYTES             QueryDeviceInfo writes its name padded with '#' to
//                              BYTES bytes, whatever the capacity it was given
// Without a script: one board, 0x8020 "Korvalt" at index 0, answering at once. A call
// on an index where no board is answers AbsentStatus, and writes nothing.
// MAKERS_LOG=FILE gets a line per call, in the journal's form up to its " -> ".
// Built with LEAVE_OUT_MODE, the library lacks CTR_8254Mode.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#define EXPORTED extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr std::uint32_t AbsentStatus = 0x0D;  // the stand-in's own "no such device"
constexpr std::uint32_t DefaultDeviceIndex = 0xFFFFFFFDu;

struct ScriptBoard {
    std::uint32_t Index, ProductId;
    std::string Name;
};
struct StatusRule {
    std::string Call;
    std::uint32_t Counter, Value;
};
struct Script {
    std::uint32_t Devices = 1;
    std::vector<ScriptBoard> Boards{{0, 0x8020, "Korvalt"}};
    std::vector<StatusRule> Statuses;
    unsigned long Delay = 0;
    std::string CallBack;
    std::string Hang, HangUntil;
    std::uint32_t Overflow = 0;
};

std::string Unescaped(const std::string &Text)
{
    std::string Bytes;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text.compare(I, 2, "\\x") == 0 && I + 4 <= Text.size()) {
            Bytes += static_cast<char>(std::stoul(Text.substr(I + 2, 2), nullptr, 16));
            I += 3;
        } else {
            Bytes += Text[I];
        }
    }
    return Bytes;
}

Script Read()
{
    Script S;
    const char *Path = std::getenv("MAKERS_SCRIPT");
    if (!Path) return S;
    S.Devices = 0;
    S.Boards.clear();
    std::ifstream File(Path, std::ios::binary);
    for (std::string Line; std::getline(File, Line);) {
        std::istringstream Words(Line);
        std::string Kind;
        Words >> Kind;
        if (Kind == "devices") {
            std::string Mask;
            Words >> Mask;
            S.Devices = static_cast<std::uint32_t>(std::stoul(Mask, nullptr, 0));
        } else if (Kind == "board") {
            std::string Index, Pid, Name;
            Words >> Index >> Pid;
            std::getline(Words >> std::ws, Name);
            S.Boards.push_back({static_cast<std::uint32_t>(std::stoul(Index, nullptr, 0)),
                                static_cast<std::uint32_t>(std::stoul(Pid, nullptr, 0)), Unescaped(Name)});
        } else if (Kind == "status") {
            StatusRule Rule;
            Words >> Rule.Call >> Rule.Counter >> Rule.Value;
            S.Statuses.push_back(Rule);
        } else if (Kind == "delay") {
            Words >> S.Delay;
        } else if (Kind == "callback") {
            Words >> S.CallBack;
        } else if (Kind == "hang") {
            Words >> S.Hang;
            std::getline(Words >> std::ws, S.HangUntil);
        } else if (Kind == "overflow") {
            Words >> S.Overflow;
        }
    }
    return S;
}

void Log(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *Format, ...)
{
    if (const char *Path = std::getenv("MAKERS_LOG")) {
        char Line[256];
        va_list Arguments;
        va_start(Arguments, Format);
        std::vsnprintf(Line, sizeof Line, Format, Arguments);
        va_end(Arguments);
        if (std::FILE *Log = std::fopen(Path, "ab")) {
            std::fprintf(Log, "%s\n", Line);
            std::fclose(Log);
        }
    }
}

// The script as it stands, once the call was logged (by the caller) and its delay
// or hang is over.
Script Called(const char *Call)
{
    Script S = Read();
    if (S.Delay) std::this_thread::sleep_for(std::chrono::microseconds(S.Delay));
    if (S.Hang == Call)
        while (!std::ifstream(S.HangUntil)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return S;
}

// The simulated library's call named Call when the script says to call back on it,
// or nothing. The simulated library is the one with its test interface.
template <typename Function>
Function CallBack(const Script &S, const char *Call)
{
    if (S.CallBack != Call) return nullptr;
#ifdef _WIN32
    HMODULE Modules[256];
    DWORD Size = 0;
    if (!EnumProcessModules(GetCurrentProcess(), Modules, sizeof Modules, &Size)) return nullptr;
    for (DWORD I = 0; I < Size / sizeof(HMODULE) && I < 256; ++I)
        if (GetProcAddress(Modules[I], "_ZN7bremmel3sim9CallCountEv"))
            return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(Modules[I], Call)));
    return nullptr;
#else
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, Call));
#endif
}

const ScriptBoard *Find(const Script &S, std::uint32_t Index)
{
    if (Index == DefaultDeviceIndex) return S.Boards.empty() ? nullptr : &S.Boards.front();
    for (const ScriptBoard &B : S.Boards)
        if (B.Index == Index) return &B;
    return nullptr;
}

char Given(const void *Pointer)
{
    return Pointer ? '*' : '-';
}

std::uint32_t Programmed(const Script &S, const char *Call, std::uint32_t Index, std::uint32_t Counter)
{
    if (!Find(S, Index)) return AbsentStatus;
    for (const StatusRule &Rule : S.Statuses)
        if (Rule.Call == Call && Rule.Counter == Counter) return Rule.Value;
    return 0;
}

}  // namespace

EXPORTED std::uint32_t GetDevices(void)
{
    Log("GetDevices");
    const Script S = Called("GetDevices");
    if (const auto Back = CallBack<std::uint32_t (*)()>(S, "GetDevices")) Log("called back: %" PRIu32, Back());
    return S.Devices;
}

EXPORTED std::uint32_t QueryDeviceInfo(std::uint32_t Index, std::uint32_t *PID, std::uint32_t *NameSize, char *Name,
                                       void *Extra1, void *Extra2)
{
    char Size[16] = "-";
    if (NameSize) std::snprintf(Size, sizeof Size, "%" PRIu32, *NameSize);
    Log("QueryDeviceInfo %" PRIu32 " %c %s %c %c %c", Index, Given(PID), Size, Given(Name), Given(Extra1),
        Given(Extra2));
    const Script S = Called("QueryDeviceInfo");
    using Query = std::uint32_t (*)(std::uint32_t, std::uint32_t *, std::uint32_t *, char *, void *, void *);
    if (const auto Back = CallBack<Query>(S, "QueryDeviceInfo"))
        Log("called back: %" PRIu32, Back(Index, PID, NameSize, Name, Extra1, Extra2));
    const ScriptBoard *Board = Find(S, Index);
    if (!Board) return AbsentStatus;
    if (PID) *PID = Board->ProductId;
    if (S.Overflow && Name) {
        // A library that takes its own idea of the buffer's size.
        std::string Padded = Board->Name;
        Padded.resize(S.Overflow, '#');
        std::memcpy(Name, Padded.data(), Padded.size());  // NOLINT(bugprone-not-null-terminated-result)
        if (NameSize) *NameSize = S.Overflow;
    } else if (NameSize) {
        const std::uint32_t Length = std::min<std::uint32_t>(*NameSize, static_cast<std::uint32_t>(Board->Name.size()));
        // A name that fills the buffer stays unterminated, as the device header allows.
        if (Name) std::memcpy(Name, Board->Name.data(), Length);  // NOLINT(bugprone-not-null-terminated-result)
        *NameSize = Length;
    }
    return 0;
}

#ifndef LEAVE_OUT_MODE
EXPORTED std::uint32_t CTR_8254Mode(std::uint32_t Index, std::uint32_t Block, std::uint32_t Counter, std::uint32_t Mode)
{
    Log("CTR_8254Mode %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32, Index, Block, Counter, Mode);
    const Script S = Called("CTR_8254Mode");
    using ModeCall = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    if (const auto Back = CallBack<ModeCall>(S, "CTR_8254Mode"))
        Log("called back: %" PRIu32, Back(Index, Block, Counter, Mode));
    return Programmed(S, "CTR_8254Mode", Index, Counter);
}
#endif

EXPORTED std::uint32_t CTR_8254ModeLoad(std::uint32_t Index, std::uint32_t Block, std::uint32_t Counter,
                                        std::uint32_t Mode, std::uint16_t Count)
{
    Log("CTR_8254ModeLoad %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %u", Index, Block, Counter, Mode,
        unsigned{Count});
    const Script S = Called("CTR_8254ModeLoad");
    using ModeLoad = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t);
    if (const auto Back = CallBack<ModeLoad>(S, "CTR_8254ModeLoad"))
        Log("called back: %" PRIu32, Back(Index, Block, Counter, Mode, Count));
    return Programmed(S, "CTR_8254ModeLoad", Index, Counter);
}
