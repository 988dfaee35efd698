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

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/mman.h>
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
        [](auto &B) { HeaderOf(B).RingOffset = feed::RingOffset + 8; });
    Row("ring over the records", "overlap", [](auto &B) { HeaderOf(B).RingOffset = feed::BoardsOffset; });
    Row("ring not a power of two", "not a power of two", [](auto &B) { HeaderOf(B).RingCapacity = 100; });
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
    const QString Copy = QString::fromStdString(scope::ReadSnapshot(Bytes, scope::OwnUser(), State));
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
    // A library that wants that name leaves another process's object alone.
    QVERIFY(sim::SetFeed(Name).empty() == false);
    shm_unlink(Object.c_str());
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

QTEST_GUILESS_MAIN(FeedTest)
#include "tst_feed.moc"
