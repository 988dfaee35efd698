// The simulated board library: the four device calls over the board list, with the
// journal of every call.
#include "BoardList.h"
#include "Simulator.h"
#include "device/Bremmel.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace bremmel {
namespace {

constexpr std::uint32_t HighestMode = 5;
// A board list file larger than this is not a board list.
constexpr std::streamoff LargestBoardFile = 1 << 20;

struct Board {
    BoardEntry Entry;
    std::array<CounterProgramming, CountersPerBoard> Counters{};
};

class Library {
public:
    Library()
    {
        if (const char *Boards = std::getenv("BREMMEL_BOARDS")) Setting = Boards;
        ReadBoardList();
        if (const char *Journal = std::getenv("BREMMEL_JOURNAL")) OpenJournal(Journal);
    }
    ~Library() { CloseJournal(); }

    std::mutex Mutex;

    void SetBoardList(const std::optional<std::string> &NewSetting)
    {
        Setting = NewSetting;
        LastError.clear();
        ReadBoardList();
    }

    // A board list file is read again at every GetDevices, so that editing it plugs
    // and unplugs boards while the program runs.
    std::uint32_t GetDevices()
    {
        if (Setting && Setting->starts_with('@')) ReadBoardList();
        std::uint32_t Mask = 0;
        for (const Board &Plugged : Boards) Mask |= 1u << Plugged.Entry.Index;
        return Mask;
    }

    // The default index names the plugged-in board with the lowest index.
    Board *Find(std::uint32_t DeviceIndex)
    {
        if (DeviceIndex == DefaultDeviceIndex) return Boards.empty() ? nullptr : &Boards.front();
        auto Found = std::find_if(Boards.begin(), Boards.end(),
                                  [&](const Board &B) { return B.Entry.Index == DeviceIndex; });
        return Found == Boards.end() ? nullptr : &*Found;
    }

    void OpenJournal(const std::string &Path)
    {
        CloseJournal();
        Journal = std::fopen(Path.c_str(), "a");
        if (!Journal) std::fprintf(stderr, "bremmel: BREMMEL_JOURNAL: cannot open \"%s\": %s\n", Path.c_str(),
                                   std::strerror(errno));
    }
    void CloseJournal()
    {
        if (Journal) std::fclose(Journal);
        Journal = nullptr;
    }

    bool Journalling() const { return Journal || Recording; }
    void Log(const char *Line)
    {
        if (Journal) {
            std::fputs(Line, Journal);
            std::fputc('\n', Journal);
            std::fflush(Journal);
        }
        if (Recording) Recorded.emplace_back(Line);
    }

    std::uint64_t Calls = 0;
    bool Recording = false;
    std::vector<std::string> Recorded;

private:
    void ReadBoardList()
    {
        BoardList List;
        std::string Source = "BREMMEL_BOARDS";
        if (!Setting) {
            List.Boards.push_back({0, CompatibleProductID, "Korvalt"});
        } else if (Setting->starts_with('@')) {
            Source = Setting->substr(1);
            List = ReadBoardFile(Source);
        } else {
            List = ParseInlineBoardList(*Setting);
        }
        if (!List.Error.empty()) {
            // Said once for each new fault, not at every read of the same file.
            if (List.Error != LastError) std::fprintf(stderr, "bremmel: %s: %s\n", Source.c_str(), List.Error.c_str());
            List.Boards.clear();
        }
        LastError = List.Error;
        Replug(std::move(List.Boards));
    }

    static BoardList ReadBoardFile(const std::string &Path)
    {
        std::ifstream File(Path, std::ios::binary | std::ios::ate);
        if (!File) return {{}, std::string("cannot read the file: ") + std::strerror(errno)};
        const std::streamoff Size = File.tellg();
        if (Size > LargestBoardFile) return {{}, "the file is larger than 1 MiB"};
        File.seekg(0);
        std::string Text(static_cast<std::size_t>(std::max<std::streamoff>(Size, 0)), '\0');
        File.read(Text.data(), static_cast<std::streamsize>(Text.size()));
        Text.resize(static_cast<std::size_t>(File.gcount()));
        return ParseBoardFile(Text);
    }

    // A board that stays plugged in keeps its counters.
    void Replug(std::vector<BoardEntry> Entries)
    {
        std::sort(Entries.begin(), Entries.end(), [](auto &A, auto &B) { return A.Index < B.Index; });
        std::vector<Board> Next;
        Next.reserve(Entries.size());
        for (BoardEntry &Entry : Entries) {
            Board *Old = Find(Entry.Index);
            if (Old && Old->Entry.ProductId == Entry.ProductId) {
                Next.push_back(std::move(*Old));
                Next.back().Entry = std::move(Entry);
            } else {
                Next.push_back({std::move(Entry), {}});
            }
        }
        Boards = std::move(Next);
    }

    std::optional<std::string> Setting;
    std::vector<Board> Boards;  // by ascending index
    std::string LastError;
    std::FILE *Journal = nullptr;
};

Library &TheLibrary()
{
    static Library Instance;
    return Instance;
}

// A journal line's pointer argument: '*' when given, '-' when null.
char Given(const void *Pointer)
{
    return Pointer ? '*' : '-';
}

std::uint32_t Program(std::uint32_t DeviceIndex, std::uint32_t BlockIndex, std::uint32_t CounterIndex,
                      std::uint32_t Mode, std::optional<std::uint16_t> Count)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    ++Lib.Calls;
    std::uint32_t Status = 0;
    Board *Target = Lib.Find(DeviceIndex);
    if (!Target) Status = StatusNoDevice;
    else if (BlockIndex != 0 || CounterIndex >= CountersPerBoard || Mode > HighestMode) Status = StatusBadArgument;
    else Target->Counters[CounterIndex] = {Mode, Count};
    if (Lib.Journalling()) {
        char Line[128];
        if (Count)
            std::snprintf(Line, sizeof Line, "CTR_8254ModeLoad %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %u -> %" PRIu32,
                          DeviceIndex, BlockIndex, CounterIndex, Mode, unsigned{*Count}, Status);
        else
            std::snprintf(Line, sizeof Line, "CTR_8254Mode %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " -> %" PRIu32,
                          DeviceIndex, BlockIndex, CounterIndex, Mode, Status);
        Lib.Log(Line);
    }
    return Status;
}

}  // namespace

namespace sim {

void SetBoardList(const std::optional<std::string> &Setting)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    Lib.SetBoardList(Setting);
}

std::optional<CounterProgramming> Programming(std::uint32_t Index, unsigned Counter)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    const auto *Plugged = Index <= HighestBoardIndex ? Lib.Find(Index) : nullptr;
    if (!Plugged || Counter >= CountersPerBoard) return std::nullopt;
    return Plugged->Counters[Counter];
}

std::uint64_t CallCount()
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    return Lib.Calls;
}

void SetJournal(const std::optional<std::string> &Path)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    if (Path) Lib.OpenJournal(*Path);
    else Lib.CloseJournal();
}

void RecordCalls(bool Record)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    Lib.Recording = Record;
    if (!Record) Lib.Recorded.clear();
}

std::vector<std::string> TakeRecordedCalls()
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    return std::exchange(Lib.Recorded, {});
}

}  // namespace sim
}  // namespace bremmel

using namespace bremmel;

extern "C" BREMMEL_EXPORT std::uint32_t GetDevices(void)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    ++Lib.Calls;
    const std::uint32_t Mask = Lib.GetDevices();
    if (Lib.Journalling()) {
        char Line[48];
        std::snprintf(Line, sizeof Line, "GetDevices -> 0x%08" PRIX32, Mask);
        Lib.Log(Line);
    }
    return Mask;
}

extern "C" BREMMEL_EXPORT std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID,
                                                        std::uint32_t *NameSize, char *Name, void *Extra1,
                                                        void *Extra2)
{
    Library &Lib = TheLibrary();
    std::lock_guard Lock(Lib.Mutex);
    ++Lib.Calls;
    const std::optional<std::uint32_t> Capacity = NameSize ? std::optional(*NameSize) : std::nullopt;
    std::uint32_t Status = 0;
    const Board *Target = Lib.Find(DeviceIndex);
    if (!Target) {
        Status = StatusNoDevice;
    } else if (Name && !NameSize) {
        Status = StatusBadArgument;  // a name buffer of unknown size cannot be written safely
    } else {
        const std::string &BoardName = Target->Entry.Name;
        if (PID) *PID = Target->Entry.ProductId;
        if (NameSize) {
            const std::uint32_t Length =
                static_cast<std::uint32_t>(std::min<std::size_t>(BoardName.size(), *Capacity));
            if (Name) {
                std::memcpy(Name, BoardName.data(), Length);
                if (Length < *Capacity) Name[Length] = '\0';
            }
            *NameSize = Length;
        }
    }
    if (Lib.Journalling()) {
        char Size[16] = "-";
        if (Capacity) std::snprintf(Size, sizeof Size, "%" PRIu32, *Capacity);
        char Line[96];
        std::snprintf(Line, sizeof Line, "QueryDeviceInfo %" PRIu32 " %c %s %c %c %c -> %" PRIu32, DeviceIndex,
                      Given(PID), Size, Given(Name), Given(Extra1), Given(Extra2), Status);
        Lib.Log(Line);
    }
    return Status;
}

extern "C" BREMMEL_EXPORT std::uint32_t CTR_8254Mode(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                     std::uint32_t CounterIndex, std::uint32_t Mode)
{
    return Program(DeviceIndex, BlockIndex, CounterIndex, Mode, std::nullopt);
}

extern "C" BREMMEL_EXPORT std::uint32_t CTR_8254ModeLoad(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                         std::uint32_t CounterIndex, std::uint32_t Mode,
                                                         std::uint16_t LoadValue)
{
    return Program(DeviceIndex, BlockIndex, CounterIndex, Mode, LoadValue);
}
