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
#define EXPORTED extern "C" __declspec(dllexport)
#else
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
        }
    }
    return S;
}

// The script as it stands, and the call logged; then the call's delay.
Script Called(const char *Format, ...) __attribute__((format(printf, 1, 2)));
Script Called(const char *Format, ...)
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
    Script S = Read();
    if (S.Delay) std::this_thread::sleep_for(std::chrono::microseconds(S.Delay));
    return S;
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
    return Called("GetDevices").Devices;
}

EXPORTED std::uint32_t QueryDeviceInfo(std::uint32_t Index, std::uint32_t *PID, std::uint32_t *NameSize, char *Name,
                                       void *Extra1, void *Extra2)
{
    char Size[16] = "-";
    if (NameSize) std::snprintf(Size, sizeof Size, "%" PRIu32, *NameSize);
    const Script S = Called("QueryDeviceInfo %" PRIu32 " %c %s %c %c %c", Index, Given(PID), Size, Given(Name),
                            Given(Extra1), Given(Extra2));
    const ScriptBoard *Board = Find(S, Index);
    if (!Board) return AbsentStatus;
    if (PID) *PID = Board->ProductId;
    if (NameSize) {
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
    const Script S = Called("CTR_8254Mode %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32, Index, Block, Counter, Mode);
    return Programmed(S, "CTR_8254Mode", Index, Counter);
}
#endif

EXPORTED std::uint32_t CTR_8254ModeLoad(std::uint32_t Index, std::uint32_t Block, std::uint32_t Counter,
                                        std::uint32_t Mode, std::uint16_t Count)
{
    const Script S = Called("CTR_8254ModeLoad %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %u", Index, Block,
                            Counter, Mode, unsigned{Count});
    return Programmed(S, "CTR_8254ModeLoad", Index, Counter);
}
