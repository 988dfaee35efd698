// The board feed: the library writes it, the scope's reader takes it back whole,
// catches up from the snapshot after falling behind the ring, and refuses any feed
// that is not sound with a message that says why.
#include "Stderr.h"
#include "device/Bremmel.h"
#include "simulator/Feed.h"
#include "simulator/Simulator.h"
#include "simulator/scope/FeedReader.h"
#include "simulator/scope/Replay.h"
#include "simulator/scope/Session.h"

#include <QProcessEnvironment>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace bremmel;
using scope::FeedReader;

Q_DECLARE_METATYPE(std::function<void(std::vector<std::byte> &)>)

namespace {

using Mutation = std::function<void(std::vector<std::byte> &)>;

std::string FeedName(const char *What)
{
    return "tst-" + std::string(What) + "-" + std::to_string(getpid());
}

// Every output of every board, replayed from the feed at its present, against the
// library's own board at the same board time.
void CheckReplayAgrees(const scope::FeedState &State)
{
    QCOMPARE(State.Present, sim::BoardTime());
    for (const scope::FeedBoard &Board : State.Boards) {
        scope::Replay Run(Board);
        Run.RunTo(State.Present);
        QCOMPARE(Run.Outputs(), *sim::Outputs(Board.Index));
    }
}

// A small feed made by hand: one board with two calls and an event in the ring.
std::vector<std::byte> GoodFeed()
{
    std::vector<std::byte> Bytes(feed::TotalSize);
    feed::Header H = feed::NewHeader();
    H.Clock = feed::ManualClock;
    H.ManualTime = 5000;
    H.BoardCount = 1;
    H.EventCount = H.SnapshotEvents = 2;
    std::memcpy(Bytes.data(), &H, sizeof H);
    feed::BoardRecord R{};
    R.Index = 3;
    R.ProductId = 0x8020;
    R.NameLength = 7;
    std::memcpy(R.Name, "Korvalt", 7);
    R.CallCount = 2;
    R.Calls[0] = {100, 0, 2, 1, 200};
    R.Calls[1] = {300, 3, 1, 1, 50};
    std::memcpy(Bytes.data() + feed::BoardsOffset, &R, sizeof R);
    for (std::uint64_t N = 0; N < 2; ++N) {
        const feed::Event E{N + 1, 3, 0, R.Calls[N]};
        std::memcpy(Bytes.data() + feed::RingOffset + N * sizeof E, &E, sizeof E);
    }
    return Bytes;
}

feed::SaidLines &SaidOf(std::vector<std::byte> &Bytes, const char *Text = "", std::uint32_t Count = 0)
{
    auto &Said = *reinterpret_cast<feed::SaidLines *>(Bytes.data() + feed::SaidOffset);
    std::memcpy(Said.Magic, feed::SaidMagic.data(), feed::SaidMagic.size());
    Said.Sequence = 2;
    Said.Count = Count;
    Said.Length = static_cast<std::uint32_t>(std::strlen(Text));
    std::memcpy(Said.Text, Text, Said.Length);
    return Said;
}

feed::Header &HeaderOf(std::vector<std::byte> &Bytes)
{
    return *reinterpret_cast<feed::Header *>(Bytes.data());
}

feed::BoardRecord &RecordOf(std::vector<std::byte> &Bytes, std::size_t I = 0)
{
    return reinterpret_cast<feed::BoardRecord *>(Bytes.data() + feed::BoardsOffset)[I];
}

feed::Event &EventOf(std::vector<std::byte> &Bytes, std::size_t I)
{
    return reinterpret_cast<feed::Event *>(Bytes.data() + feed::RingOffset)[I];
}

// Runs Action on a thread of its own and waits for it a few seconds: false when it
// has not returned by then (it is left blocked; the test fails).
template <class Action>
bool ReturnsSoon(Action Run)
{
    auto Done = std::make_shared<std::promise<void>>();
    std::future<void> Returned = Done->get_future();
    std::thread([Done, Run]() mutable {
        Run();
        Done->set_value();
    }).detach();
    return Returned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// The header of the feed object NAME, read from the object itself.
feed::Header HeaderAt(const std::string &Name)
{
    feed::Header H{};
    const int File = open(feed::ObjectPath(Name).c_str(), O_RDONLY | O_NOFOLLOW);
    if (File >= 0) {
        if (pread(File, &H, sizeof H, 0) != sizeof H) H = {};
        close(File);
    }
    return H;
}

bool WriteAt(const std::string &Name, std::uint64_t Offset, const void *Bytes, std::size_t Size)
{
    const int File = open(feed::ObjectPath(Name).c_str(), O_WRONLY | O_NOFOLLOW);
    if (File < 0) return false;
    const bool Written = pwrite(File, Bytes, Size, static_cast<off_t>(Offset)) == static_cast<ssize_t>(Size);
    close(File);
    return Written;
}

}  // namespace

class FeedTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        sim::SetBoardList(std::string("0:0x8020:Korvalt;5:0x8020:Korvalt (spare)"));
        sim::UseManualClock(true);
    }
    void cleanup()
    {
        sim::SetFeed(std::nullopt);
        sim::UseManualClock(false);
        sim::SetBoardList(std::nullopt);
    }

    void writtenWithManualClockReadBackWhole();
    void readerBehindTheRingStartsFromTheSnapshot();
    void namesAreChecked_data();
    void namesAreChecked();
    void badFeedsAreRefused_data();
    void badFeedsAreRefused();
    void ringThatGoesBackIsRefused();
    void badObjectsAreRefused();
    void sessionsThatShowNothing();
    void sessionKeepsTheTimersSchedule();
    void recordHeldToTheFull();
    void oddSequenceIsNotTaken();
    void objectsInTheWayAreRefused_data();
    void objectsInTheWayAreRefused();
    void objectCutOrGrownUnderTheFeed_data();
    void objectCutOrGrownUnderTheFeed();
    void leftBehindIsReplaced();
    void scopeCleansUpAfterAKilledProgram();
    void scopeShowsEachProcessOfItsProgram();
    void libraryLinesReachTheScope();
};

void FeedTest::writtenWithManualClockReadBackWhole()
{
    const std::string Name = FeedName("whole");
    QCOMPARE(sim::SetFeed(Name), std::string());
    const std::uint64_t Start = sim::BoardTime();
    std::vector<feed::Call> Made;
    const auto Program = [&](std::uint32_t Index, std::uint32_t Counter, std::uint32_t Mode,
                             std::optional<std::uint16_t> Count) {
        const std::uint32_t Status =
            Count ? CTR_8254ModeLoad(Index, 0, Counter, Mode, *Count) : CTR_8254Mode(Index, 0, Counter, Mode);
        QCOMPARE(Status, 0u);
        if (Index == 0) Made.push_back({sim::BoardTime(), Counter, Mode, Count.has_value(), Count.value_or(0)});
    };
    Program(0, 0, 2, 200);
    sim::AdvanceClock(37);
    Program(0, 3, 1, 50);
    Program(0, 3, 1, 75);  // at the same board time: both kept, in order
    sim::AdvanceClock(1000);
    Program(0, 14, 4, std::nullopt);
    Program(5, 10, 3, 1024);
    QCOMPARE(CTR_8254ModeLoad(0, 0, 15, 3, 2), StatusBadArgument);  // refused calls are not published
    sim::AdvanceClock(250);

    FeedReader Reader;
    std::string Fault;
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, std::string());
    QVERIFY(Reader.FromSnapshot());
    const scope::FeedState &State = Reader.State();
    QCOMPARE(State.Boards.size(), std::size_t{2});
    QCOMPARE(State.Boards[0].Index, 0u);
    QCOMPARE(State.Boards[0].Name, std::string("Korvalt"));
    QCOMPARE(State.Boards[1].Index, 5u);
    QCOMPARE(State.Boards[1].Name, std::string("Korvalt (spare)"));
    QVERIFY(State.Boards[0].PlugTime <= Start && State.Boards[1].PlugTime <= Start);
    QVERIFY(State.Boards[0].Calls == Made);
    QCOMPARE(State.Boards[1].Calls.size(), std::size_t{1});
    CheckReplayAgrees(State);

    // Nothing new: no change. New calls come from the ring.
    QVERIFY(!Reader.Poll(Fault));
    Program(0, 5, 1, 20);
    sim::AdvanceClock(10);
    QVERIFY(Reader.Poll(Fault));
    QVERIFY(!Reader.FromSnapshot());
    QVERIFY(Reader.State().Boards[0].Calls == Made);
    CheckReplayAgrees(Reader.State());
    QVERIFY(!Reader.WriterEnded());

    // A board list that changes is taken again whole; the board that stays keeps its calls.
    sim::SetBoardList(std::string("0:0x8020:Korvalt;7:0x8001:Other"));
    QVERIFY(Reader.Poll(Fault));
    QVERIFY(Reader.FromSnapshot());
    QCOMPARE(Reader.State().Boards.size(), std::size_t{2});
    QCOMPARE(Reader.State().Boards[1].Index, 7u);
    QVERIFY(Reader.State().Boards[1].Calls.empty());
    QVERIFY(Reader.State().Boards[0].Calls == Made);

    sim::SetFeed(std::nullopt);
    QVERIFY(Reader.WriterEnded());
}

void FeedTest::readerBehindTheRingStartsFromTheSnapshot()
{
    const std::string Name = FeedName("behind");
    QCOMPARE(sim::SetFeed(Name), std::string());
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    FeedReader Reader;
    std::string Fault;
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));

    // Far more calls than the ring holds, over every counter, some gated.
    std::mt19937 Random(18);
    for (unsigned I = 0; I < feed::RingCapacity * 3 + 7; ++I) {
        const auto Counter = static_cast<std::uint32_t>(Random() % 15);
        CTR_8254ModeLoad(Random() % 2 ? 0 : 5, 0, Counter, Random() % 6, static_cast<std::uint16_t>(Random() % 400));
        sim::AdvanceClock(Random() % 300);
    }
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, std::string());
    QVERIFY(Reader.FromSnapshot());
    CheckReplayAgrees(Reader.State());

    // And from there on, event by event.
    for (unsigned I = 0; I < 20; ++I) {
        CTR_8254ModeLoad(0, 0, I % 15, 3, static_cast<std::uint16_t>(3 + I));
        sim::AdvanceClock(41);
        QVERIFY(Reader.Poll(Fault));
        QVERIFY(!Reader.FromSnapshot());
        CheckReplayAgrees(Reader.State());
    }
}

void FeedTest::namesAreChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");  // the start of the line on standard error, or empty
    QTest::addRow("letters, digits, - and _") << "My-feed_01"
                                              << "";
    QTest::addRow("64 characters") << QString(64, 'a') << "";
    QTest::addRow("65 characters") << QString(65, 'a') << "bremmel: BREMMEL_FEED: the name is longer than 64";
    QTest::addRow("empty") << ""
                           << "bremmel: BREMMEL_FEED: the name is empty";
    QTest::addRow("a slash") << "a/b"
                             << "bremmel: BREMMEL_FEED: the name may hold only";
    QTest::addRow("a dot") << "feed.1"
                           << "bremmel: BREMMEL_FEED: the name may hold only";
    // The scope's command line would take it for an option.
    QTest::addRow("a leading -") << "-feed"
                                 << "bremmel: BREMMEL_FEED: the name may not begin with '-'";
    QTest::addRow("beyond ASCII") << QString::fromUtf8("f\xc3\xa9"
                                                       "ed")
                                  << "bremmel: BREMMEL_FEED: the name may hold only";
}

// The name as the environment gives it: a fault is one line on standard error, and
// the library runs on without a feed.
void FeedTest::namesAreChecked()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    const QByteArray Name = name == QString(64, 'a') || name == "My-feed_01"
                                ? (name.left(40) + "-" + QString::number(getpid())).toUtf8()
                                : name.toUtf8();
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("BREMMEL_FEED", QString::fromUtf8(Name));
    Child.setProcessEnvironment(Environment);
    Child.start(QStringLiteral(FEED_CHILD), {"--name-check"});
    QVERIFY(Child.waitForFinished(30000));
    const QString Said = QString::fromUtf8(Child.readAllStandardError());
    QCOMPARE(Child.exitCode(), 0);  // the calls went through either way
    if (fault.isEmpty()) {
        QCOMPARE(Said, QString());
        QCOMPARE(QString::fromUtf8(Child.readAllStandardOutput()).trimmed(), QStringLiteral("feed"));
    } else {
        QVERIFY2(Said.startsWith(fault), qPrintable(Said));
        QVERIFY2(Said.endsWith("; running without a feed\n"), qPrintable(Said));
        QCOMPARE(Said.count('\n'), 1);
        QCOMPARE(QString::fromUtf8(Child.readAllStandardOutput()).trimmed(), QStringLiteral("no feed"));
    }
}

void FeedTest::badFeedsAreRefused_data()
{
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("fault");  // a part of the message
    const auto Row = [](const char *Name, const char *Fault, Mutation M) { QTest::addRow("%s", Name) << M << Fault; };
    Row("sound", "", [](auto &) {});
    Row("wrong magic", "not a board feed", [](auto &B) { HeaderOf(B).Magic[0] = 'X'; });
    Row("another version", "a feed of version 2", [](auto &B) { HeaderOf(B).Version = 2; });
    Row("header size", "the header's size is 64", [](auto &B) { HeaderOf(B).HeaderSize = 64; });
    Row("another user's", "another user's feed", [](auto &B) { HeaderOf(B).Owner += 1; });
    Row("truncated", "cut short", [](auto &B) { B.resize(B.size() - 1); });
    Row("shorter than a header", "less than a feed's header", [](auto &B) { B.resize(40); });
    Row("record size", "a board record's size", [](auto &B) { HeaderOf(B).BoardRecordSize = 8; });
    Row("event size", "an event's size", [](auto &B) { HeaderOf(B).EventSize = 400; });
    Row("records past the end", "run past the feed's end", [](auto &B) { HeaderOf(B).BoardsOffset = 0xFFFFFFF8u; });
    Row("ring past the end", "runs past the feed's end",
        [](auto &B) { HeaderOf(B).RingOffset = feed::TotalSize - feed::RingCapacity * sizeof(feed::Event) + 8; });
    Row("board records not aligned", "(at offset 124) or the ring (at offset 77176) is not at a multiple of 8",
        [](auto &B) { HeaderOf(B).BoardsOffset += 4; });
    Row("ring not aligned", "is not at a multiple of 8", [](auto &B) { HeaderOf(B).RingOffset -= 4; });
    Row("ring over the records", "overlap", [](auto &B) { HeaderOf(B).RingOffset = feed::BoardsOffset; });
    Row("ring not a power of two", "not a power of two", [](auto &B) { HeaderOf(B).RingCapacity = 100; });
    // What the library said, after the ring; a feed of the first writers ends at the ring.
    Row("without the library's lines", "", [](auto &B) {
        B.resize(feed::SaidOffset);
        HeaderOf(B).TotalSize = feed::SaidOffset;
    });
    Row("the library's lines unmarked", "not marked as such", [](auto &B) { SaidOf(B, "a\n", 1).Magic[0] = 'X'; });
    Row("the library's lines too long", "are 4073 bytes, in room for 4072",
        [](auto &B) { SaidOf(B, "a\n", 1).Length = feed::SaidCapacity + 1; });
    Row("the library's last line unended", "does not end", [](auto &B) { SaidOf(B, "a\nb", 2); });
    Row("more of the library's lines than it said", "2 of the library's lines kept, of 1 said",
        [](auto &B) { SaidOf(B, "a\nb\n", 1); });
    Row("too many boards", "33 boards listed", [](auto &B) { HeaderOf(B).BoardCount = 33; });
    Row("board capacity", "room for 1000 boards", [](auto &B) { HeaderOf(B).BoardCapacity = 1000; });
    Row("unknown clock", "unknown clock", [](auto &B) { HeaderOf(B).Clock = 7; });
    Row("ring count runs wild", "the ring runs wild", [](auto &B) { HeaderOf(B).EventCount = ~std::uint64_t{0}; });
    Row("snapshot ahead of the ring", "the ring runs wild", [](auto &B) { HeaderOf(B).SnapshotEvents = 9; });
    Row("board index above 31", "index 40 is above 31", [](auto &B) { RecordOf(B).Index = 40; });
    Row("boards out of order", "index 3 does not follow 3", [](auto &B) {
        HeaderOf(B).BoardCount = 2;
        RecordOf(B, 1) = RecordOf(B, 0);
    });
    Row("name too long", "a name of 65 bytes", [](auto &B) { RecordOf(B).NameLength = 65; });
    Row("too many calls", "97 calls", [](auto &B) { RecordOf(B).CallCount = 97; });
    Row("counter 15", "call 1: counter 15", [](auto &B) { RecordOf(B).Calls[1].Counter = 15; });
    Row("mode 6", "call 0: mode 6", [](auto &B) { RecordOf(B).Calls[0].Mode = 6; });
    Row("count beyond 16 bits", "count 70000", [](auto &B) { RecordOf(B).Calls[0].Count = 70000; });
    Row("time goes back", "goes back", [](auto &B) { RecordOf(B).Calls[1].Time = 50; });
    Row("time beyond reason", "a board time of", [](auto &B) { RecordOf(B).Calls[1].Time = ~std::uint64_t{0}; });
    Row("event of a board beyond 31", "event 1: board 99", [](auto &B) { EventOf(B, 1).Board = 99; });
    Row("event with mode 9", "event 0: mode 9", [](auto &B) { EventOf(B, 0).What.Mode = 9; });
}

// Each bad feed is refused both as a copy and as a live feed that the reader polls.
void FeedTest::badFeedsAreRefused()
{
    QFETCH(Mutation, mutate);
    QFETCH(QString, fault);
    std::vector<std::byte> Bytes = GoodFeed();
    mutate(Bytes);
    scope::FeedState State;
    const QString Copy = QString::fromStdString(scope::ReadSnapshot(Bytes, feed::OwnUser(), State));
    FeedReader Reader;
    std::string Fault = Reader.Attach(Bytes);
    if (Fault.empty()) Reader.Poll(Fault);
    const QString Live = QString::fromStdString(Fault);
    if (fault.isEmpty()) {
        QCOMPARE(Copy, QString());
        QCOMPARE(Live, QString());
        QCOMPARE(Reader.State().Boards.size(), std::size_t{1});
        QCOMPARE(Reader.State().Boards[0].Calls.size(), std::size_t{2});
        QCOMPARE(Reader.State().Present, std::uint64_t{5000});
        return;
    }
    QVERIFY2(Copy.contains(fault), qPrintable(Copy));
    // The ring's stale slots are the live reader's to look at only when it needs them.
    if (!QString(QTest::currentDataTag()).startsWith("event")) QVERIFY2(Live.contains(fault), qPrintable(Live));
    QVERIFY(!Copy.contains('\n'));
    // Refused for good: a later poll says the same and reads nothing.
    std::string Again;
    QVERIFY(!Reader.Poll(Again));
    QCOMPARE(Again, Fault);
}

// A ring whose count runs backwards, or whose events turn bad once the reader has
// started, is refused with the state left as it was.
void FeedTest::ringThatGoesBackIsRefused()
{
    std::vector<std::byte> Bytes = GoodFeed();
    FeedReader Reader;
    QCOMPARE(Reader.Attach(Bytes), std::string());
    std::string Fault;
    QVERIFY(Reader.Poll(Fault));
    HeaderOf(Bytes).EventCount = HeaderOf(Bytes).SnapshotEvents = 1;
    HeaderOf(Bytes).Sequence += 2;
    QVERIFY(!Reader.Poll(Fault));
    QVERIFY2(Fault.find("went back from 2 to 1") != std::string::npos, Fault.c_str());
    QCOMPARE(Reader.State().Boards[0].Calls.size(), std::size_t{2});

    std::vector<std::byte> Other = GoodFeed();
    FeedReader Second;
    QCOMPARE(Second.Attach(Other), std::string());
    QVERIFY(Second.Poll(Fault));
    // A third event, for a board that is not listed.
    EventOf(Other, 2) = {3, 9, 0, {400, 1, 1, 1, 5}};
    HeaderOf(Other).EventCount = HeaderOf(Other).SnapshotEvents = 3;
    HeaderOf(Other).Sequence += 2;
    QVERIFY(!Second.Poll(Fault));
    QVERIFY2(Fault.find("event 2: board 9 is not listed") != std::string::npos, Fault.c_str());
    QCOMPARE(Second.State().Boards[0].Calls.size(), std::size_t{2});
}

void FeedTest::badObjectsAreRefused()
{
    FeedReader Reader;
    std::string Fault;
    QCOMPARE(Reader.Open("no such feed!", Fault), FeedReader::Opened::Refused);
    QVERIFY(Fault.find("only letters") != std::string::npos);
    QCOMPARE(Reader.Open(FeedName("missing"), Fault), FeedReader::Opened::Missing);

    // An object of the feed's name that is cut short, as a writer might leave it.
    const std::string Name = FeedName("short");
    const std::string Object = feed::ObjectName(Name);
    const int File = shm_open(Object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(File >= 0);
    QCOMPARE(ftruncate(File, 16), 0);
    close(File);
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Refused);
    QVERIFY2(Fault.find("cut short: 16 bytes") != std::string::npos, Fault.c_str());
    // Nobody holds it: the name is this user's, and the library takes it back.
    QCOMPARE(sim::SetFeed(Name), std::string());
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
}

// A program that cannot start, a bad name, and a program that ends without ever
// opening its feed: each said, none waited on for ever.
void FeedTest::sessionsThatShowNothing()
{
    using scope::Session;
    const auto Missing = Session::Launch({"/nonexistent/program"});
    QCOMPARE(Missing->State(), Session::Status::Refused);
    QVERIFY2(Missing->Message().starts_with("cannot start \"/nonexistent/program\""), Missing->Message().c_str());

    const auto Bad = Session::Attach("two words");
    QCOMPARE(Bad->State(), Session::Status::Refused);
    QVERIFY(!Bad->Step());

    const auto Quiet = Session::Launch({"true"});
    QCOMPARE(Quiet->State(), Session::Status::Waiting);
    QTRY_VERIFY_WITH_TIMEOUT((Quiet->Step(), Quiet->State() == Session::Status::Stopped), 10000);
    QCOMPARE(QString::fromStdString(Quiet->Message()), QString("the program ended before it opened its feed"));
}

// The scope's timer, as the session schedules it: the picture worked out again at a
// change and three times as its measurements settle, then no more while nothing
// changes; frozen, only the status; once the program ended, once more, then slowly.
void FeedTest::sessionKeepsTheTimersSchedule()
{
    using scope::Session;
    const std::string Name = FeedName("schedule");
    QCOMPARE(sim::SetFeed(Name), std::string());
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    const auto Scope = Session::Attach(Name);
    const auto Rebuilt = [&](int Ticks, bool Frozen = false) {
        std::vector<int> At;
        for (int Tick = 0; Tick < Ticks; ++Tick)
            if (Scope->Tick(Frozen) == Session::Refresh::Rebuild) At.push_back(Tick);
        return At;
    };
    QCOMPARE(Rebuilt(200), (std::vector<int>{0, 5, 25, 100}));
    QCOMPARE(Scope->TickInterval(), Session::PollInterval);
    CTR_8254ModeLoad(0, 0, 3, 3, 50);
    QCOMPARE(Rebuilt(30), (std::vector<int>{0, 5, 25}));
    CTR_8254ModeLoad(0, 0, 3, 3, 60);
    QCOMPARE(Scope->Tick(true), Session::Refresh::Status);
    QCOMPARE(Rebuilt(200, true), std::vector<int>{});
    QCOMPARE(Scope->Tick(true), Session::Refresh::Nothing);
    sim::SetFeed(std::nullopt);
    QCOMPARE(Scope->Tick(false), Session::Refresh::Rebuild);
    QCOMPARE(Scope->State(), Session::Status::Stopped);
    QCOMPARE(Scope->TickInterval(), Session::ReapInterval);
    QCOMPARE(Rebuilt(60), std::vector<int>{});
    // Attached by NAME, it goes on looking for a new run.
    QVERIFY(Scope->Ticking());
}

// A record holds CallsPerBoard calls before the writer trims it: exactly that many are
// read back whole, and a name longer than the record's field is cut to it.
void FeedTest::recordHeldToTheFull()
{
    const std::string Long(feed::NameCapacity + 6, 'n');
    sim::SetBoardList("0:0x8020:" + Long);
    const std::string Name = FeedName("full");
    QCOMPARE(sim::SetFeed(Name), std::string());
    for (unsigned I = 0; I < feed::CallsPerBoard; ++I) {
        QCOMPARE(CTR_8254ModeLoad(0, 0, I % 15, 3, static_cast<std::uint16_t>(2 + I)), 0u);
        sim::AdvanceClock(10);
    }
    FeedReader Reader;
    std::string Fault;
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, std::string());
    const scope::FeedBoard &Board = Reader.State().Boards.at(0);
    QCOMPARE(Board.Name, Long.substr(0, feed::NameCapacity));
    QCOMPARE(Board.Calls.size(), std::size_t{feed::CallsPerBoard});
    QCOMPARE(Board.ExactFrom, Board.PlugTime);
    QVERIFY(!Board.HistoryCut);
    QCOMPARE(HeaderAt(Name).EventCount, std::uint64_t{feed::CallsPerBoard});
    // Read as a copy too: the snapshot alone holds them all.
    const feed::Header H = HeaderAt(Name);
    std::vector<std::byte> Bytes(feed::TotalSize);
    const int File = open(feed::ObjectPath(Name).c_str(), O_RDONLY);
    QCOMPARE(pread(File, Bytes.data(), Bytes.size(), 0), static_cast<ssize_t>(Bytes.size()));
    close(File);
    scope::FeedState Copy;
    QCOMPARE(scope::ReadSnapshot(Bytes, feed::OwnUser(), Copy), std::string());
    QCOMPARE(Copy.Boards.at(0).Calls.size(), std::size_t{feed::CallsPerBoard});
    QCOMPARE(H.SnapshotEvents, H.EventCount);
    CheckReplayAgrees(Reader.State());
}

// A header copied while its sequence is odd is a change under way: not taken, and
// read once the sequence is even again. Held odd, the scope says the feed stopped
// changing rather than showing the last picture as live.
void FeedTest::oddSequenceIsNotTaken()
{
    std::vector<std::byte> Bytes = GoodFeed();
    HeaderOf(Bytes).Sequence = 7;
    FeedReader Copy;
    QCOMPARE(Copy.Attach(Bytes), std::string());
    std::string Fault;
    QVERIFY(!Copy.Poll(Fault));
    QCOMPARE(Fault, std::string());
    QVERIFY(Copy.State().Boards.empty());
    QCOMPARE(Copy.UnsettledPolls(), 1);
    HeaderOf(Bytes).Sequence = 8;
    QVERIFY(Copy.Poll(Fault));
    QCOMPARE(Copy.State().Boards.size(), std::size_t{1});
    QCOMPARE(Copy.UnsettledPolls(), 0);

    using scope::Session;
    const std::string Name = FeedName("odd");
    QCOMPARE(sim::SetFeed(Name), std::string());
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    const auto Scope = Session::Attach(Name);
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->State(), Session::Status::Live);
    const std::string Showing = Scope->Message();
    std::uint64_t Sequence = HeaderAt(Name).Sequence;
    QVERIFY(Sequence % 2 == 0);
    const std::uint64_t Odd = Sequence + 1;
    QVERIFY(WriteAt(Name, offsetof(feed::Header, Sequence), &Odd, sizeof Odd));
    bool Said = false;
    for (int Step = 0; Step < 40; ++Step) Said = Scope->Step() || Said;
    QVERIFY(Said);
    QCOMPARE(Scope->State(), Session::Status::Live);
    QVERIFY2(Scope->Message().starts_with("the feed stopped changing: "), Scope->Message().c_str());
    QVERIFY(WriteAt(Name, offsetof(feed::Header, Sequence), &Sequence, sizeof Sequence));
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->Message(), Showing);
}

void FeedTest::objectsInTheWayAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");  // what both the library and the reader say is there
    QTest::addRow("FIFO") << "fifo"
                          << "is a FIFO, not a feed";
    QTest::addRow("folder") << "folder"
                            << "is a folder, not a feed";
    QTest::addRow("symbolic link") << "link"
                                   << "is a symbolic link, not a feed";
    QTest::addRow("a device") << "device"
                              << "is a device, not a feed";
    QTest::addRow("another user's") << "foreign"
                                    << "is another user's object (uid 4242)";
    // The user's own, with a mode that lets others in, or that is not the writer's.
    QTest::addRow("open to all") << "0666"
                                 << "has mode 0666, not 0600";
    QTest::addRow("readable by others") << "0644"
                                        << "has mode 0644, not 0600";
    QTest::addRow("read only") << "0400"
                               << "has mode 0400, not 0600";
}

// Whatever another user can put at a feed's name, the library and the scope look at
// it without waiting, refuse it with what is there, and leave it as it is.
void FeedTest::objectsInTheWayAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    const std::string Name = FeedName(("way-" + kind).toUtf8().constData());
    const std::string Path = feed::ObjectPath(Name);
    const std::string Target = Path + "-target";
    if (kind == "fifo") QCOMPARE(mkfifo(Path.c_str(), 0666), 0);
    if (kind == "folder") QCOMPARE(mkdir(Path.c_str(), 0700), 0);
    if (kind == "link") {
        QVERIFY(close(open(Target.c_str(), O_CREAT | O_WRONLY, 0600)) == 0);
        QCOMPARE(symlink(Target.c_str(), Path.c_str()), 0);
    }
    // The node of /dev/null (this test runs as root).
    if (kind == "device") QCOMPARE(mknod(Path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    const bool Mode = kind.startsWith('0');
    if (kind == "foreign" || Mode) {
        const int File = open(Path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        QVERIFY(File >= 0);
        QCOMPARE(ftruncate(File, static_cast<off_t>(feed::TotalSize)), 0);
        // Another account's: this test runs as root, or sets the mode only.
        if (kind == "foreign") QCOMPARE(fchown(File, 4242, 4242), 0);
        if (Mode) QCOMPARE(fchmod(File, static_cast<mode_t>(kind.toUInt(nullptr, 8))), 0);
        close(File);
    }
    struct stat Before {};
    QCOMPARE(lstat(Path.c_str(), &Before), 0);

    std::string Said;
    QVERIFY(ReturnsSoon([&] { Said = sim::SetFeed(Name); }));
    QCOMPARE(QString::fromStdString(Said), "\"" + QString::fromStdString(Path) + "\" " + fault);
    std::string Fault;
    FeedReader::Opened Opened{};
    QVERIFY(ReturnsSoon([&] { Opened = FeedReader().Open(Name, Fault); }));
    QCOMPARE(Opened, FeedReader::Opened::Refused);
    QVERIFY2(Fault == "\"" + Path + "\" " + fault.toStdString(), Fault.c_str());
    // A scope started on that name says so too, and the program's calls go on.
    const auto Scope = scope::Session::Attach(Name);
    QVERIFY(ReturnsSoon([&] { Scope->Step(); }));
    QCOMPARE(Scope->State(), scope::Session::Status::Refused);
    QCOMPARE(CTR_8254ModeLoad(0, 0, 0, 2, 200), 0u);

    struct stat After {};
    QCOMPARE(lstat(Path.c_str(), &After), 0);
    QCOMPARE(After.st_ino, Before.st_ino);
    if (kind == "folder")
        rmdir(Path.c_str());
    else
        unlink(Path.c_str());
    unlink(Target.c_str());
}

void FeedTest::objectCutOrGrownUnderTheFeed_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stops");        // the scope's feed
    QTest::addColumn<bool>("writerStops");  // the program's: where its writes fall past the end
    QTest::addRow("cut to nothing") << qint64{0} << true << true;
    QTest::addRow("cut to a page") << qint64{4096} << true << true;
    // Within the last page: the program's writes land as before, the scope stops.
    QTest::addRow("cut by a byte") << qint64(feed::TotalSize - 1) << true << false;
    QTest::addRow("grown") << qint64(2 * feed::TotalSize) << false << false;
}

// The owner (or a tool of theirs) truncates or grows a live feed under a reading scope
// and under the writing program: neither crashes; a cut feed stops with one message on
// each side, and a grown one goes on.
void FeedTest::objectCutOrGrownUnderTheFeed()
{
    QFETCH(qint64, size);
    QFETCH(bool, stops);
    QFETCH(bool, writerStops);
    const std::string Name = FeedName("cut");
    QCOMPARE(sim::SetFeed(Name), std::string());
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    const auto Scope = scope::Session::Attach(Name);
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->State(), scope::Session::Status::Live);

    QCOMPARE(truncate(feed::ObjectPath(Name).c_str(), static_cast<off_t>(size)), 0);
    Scope->Step();
    if (stops) {
        QCOMPARE(Scope->State(), scope::Session::Status::Refused);
        QVERIFY2(Scope->Message().starts_with("feed \"" + Name + "\": cut short: "), Scope->Message().c_str());
    }
    // The program's next calls: the first finds the object cut and stops the feed.
    const QString Said = CaptureStderr([] {
        for (unsigned I = 0; I < 200; ++I) CTR_8254ModeLoad(0, 0, I % 15, 3, static_cast<std::uint16_t>(2 + I));
    });
    if (writerStops) {
        QCOMPARE(Said, "bremmel: BREMMEL_FEED: \"" + QString::fromStdString(feed::ObjectPath(Name)) +
                           "\" was cut short while the program wrote it; the feed stops, and the program "
                           "runs on without it\n");
        // Its name goes with it: a new feed of the name can be made.
        QCOMPARE(sim::SetFeed(Name), std::string());
    } else if (stops) {
        QCOMPARE(Said, QString());
    } else {
        QCOMPARE(Said, QString());
        QVERIFY(Scope->Step());
        QCOMPARE(Scope->State(), scope::Session::Status::Live);
        QCOMPARE(Scope->Reader().State().Boards.at(0).Calls.size(), std::size_t{201});
    }
}

// A feed left behind whose header names a process that runs (pids come round again):
// its writer's lock is gone, so the name is taken back, and a scope on it says it ended.
void FeedTest::leftBehindIsReplaced()
{
    const std::string Name = FeedName("left");
    std::vector<std::byte> Bytes = GoodFeed();
    HeaderOf(Bytes).WriterProcess = static_cast<std::uint32_t>(getppid());
    HeaderOf(Bytes).Clock = feed::MonotonicClock;
    const int File = open(feed::ObjectPath(Name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    QVERIFY(File >= 0);
    QCOMPARE(write(File, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    close(File);
    QCOMPARE(kill(getppid(), 0), 0);

    const auto Scope = scope::Session::Attach(Name);
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->State(), scope::Session::Status::Stopped);

    QCOMPARE(sim::SetFeed(Name), std::string());
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    QCOMPARE(HeaderAt(Name).WriterProcess, static_cast<std::uint32_t>(getpid()));
    // The scope that showed the leftover follows the new run.
    QTRY_VERIFY_WITH_TIMEOUT((Scope->Step(), Scope->State() == scope::Session::Status::Live), 5000);
    QCOMPARE(Scope->Message(), "showing a new run of the program with BREMMEL_FEED=" + Name);
    QCOMPARE(Scope->Reader().State().Boards.size(), std::size_t{2});
}

// A program the scope started and that is killed leaves its feed behind; the scope
// removes it once the program has ended.
void FeedTest::scopeCleansUpAfterAKilledProgram()
{
    using scope::Session;
    const QTemporaryDir Folder;
    const auto Scope = Session::Launch({FEED_CHILD, "--child", "5", "3", Folder.path().toStdString()});
    QCOMPARE(Scope->State(), Session::Status::Waiting);
    QTRY_VERIFY_WITH_TIMEOUT((Scope->Step(), Scope->State() == Session::Status::Live), 20000);
    const std::string Path = feed::ObjectPath(Scope->FeedName());
    const auto Writer = static_cast<pid_t>(HeaderAt(Scope->FeedName()).WriterProcess);
    QVERIFY(Writer > 0);
    QCOMPARE(kill(Writer, SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT((Scope->Step(), Scope->State() == Session::Status::Stopped), 10000);
    struct stat Status {};
    QCOMPARE(lstat(Path.c_str(), &Status), -1);
    QVERIFY(!Scope->Reader().State().Boards.empty());
}

// A program the scope started that uses the library in one process after another:
// the feed's name stays the run's between them (nobody else can take it), the scope
// shows each process, and the name goes once the program has ended.
void FeedTest::scopeShowsEachProcessOfItsProgram()
{
    using scope::Session;
    const QTemporaryDir First, Second;
    const auto Scope = Session::Launch({"/bin/sh", "-c", "\"$0\" --child 5 1 \"$1\" && \"$0\" --child 6 1 \"$2\"",
                                        FEED_CHILD, First.path().toStdString(), Second.path().toStdString()});
    const std::string Name = Scope->FeedName(), Path = feed::ObjectPath(Name);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(First.filePath("round-0")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT((Scope->Step(), Scope->State() == Session::Status::Live), 20000);
    const std::uint32_t FirstProcess = HeaderAt(Name).WriterProcess;
    struct stat Before {};
    QCOMPARE(lstat(Path.c_str(), &Before), 0);

    QVERIFY(QFile(First.filePath("ack-0")).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Second.filePath("round-0")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT((Scope->Step(), Scope->Message()),
                              "showing the next process of the program with BREMMEL_FEED=" + Name, 20000);
    QCOMPARE(Scope->State(), Session::Status::Live);
    QVERIFY(HeaderAt(Name).WriterProcess != FirstProcess);
    QVERIFY(!Scope->Reader().State().Boards.empty());
    // The same object all along: the name was never free.
    struct stat During {};
    QCOMPARE(lstat(Path.c_str(), &During), 0);
    QCOMPARE(During.st_ino, Before.st_ino);

    QVERIFY(QFile(Second.filePath("ack-0")).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT((Scope->Step(), Scope->State() == Session::Status::Stopped), 20000);
    QCOMPARE(Scope->Message(), "stopped: the program with BREMMEL_FEED=" + Name + " has ended");
    struct stat After {};
    QCOMPARE(lstat(Path.c_str(), &After), -1);
}

// What the library says on standard error reaches a scope through the feed, a line
// said before the feed was opened (a refusal at the start) as well as one said later.
void FeedTest::libraryLinesReachTheScope()
{
    const std::string Name = FeedName("said");
    CaptureStderr([] { sim::SetBoardList(std::string("@")); });
    QCOMPARE(sim::SetFeed(Name), std::string());
    FeedReader Reader;
    std::string Fault;
    QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, std::string());
    const std::vector<std::string> Before = Reader.State().LibrarySaid;
    QVERIFY(!Before.empty());
    QCOMPARE(Before.back(), std::string("BREMMEL_BOARDS: no file named after \"@\""));
    const std::uint32_t Count = Reader.State().LibrarySaidCount;

    const std::string Missing = "/nonexistent/boards-" + std::to_string(getpid());
    CaptureStderr([&] { sim::SetBoardList("@" + Missing); });
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, std::string());
    QCOMPARE(Reader.State().LibrarySaidCount, Count + 1);
    QVERIFY2(Reader.State().LibrarySaid.back().starts_with("BREMMEL_BOARDS: " + Missing + ": "),
             Reader.State().LibrarySaid.back().c_str());
    // Nothing new: nothing changed.
    QVERIFY(!Reader.Poll(Fault));
}

QTEST_GUILESS_MAIN(FeedTest)
#include "tst_feed.moc"
