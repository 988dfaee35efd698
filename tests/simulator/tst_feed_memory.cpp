// The board feed kept in the process's memory, as in the page, where the program and
// the scope run side by side: the writer publishes under a name, the scope's session
// attaches by that name and reads by copying, a live name is not taken twice, and the
// end of a run and a new run under the same name are seen as across processes. No
// object is made in the shared memory folder.
#include "simulator/Feed.h"
#include "simulator/traces/FeedReader.h"
#include "simulator/traces/Session.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

using namespace bremmel;
using scope::Session;

namespace {

std::unique_ptr<feed::Writer> OpenWriter(const std::string &Name)
{
    std::string Fault;
    auto Writer = feed::Writer::Open(Name, Fault);
    if (!Writer) qWarning("%s", Fault.c_str());
    return Writer;
}

void PlugOne(feed::Writer &Writer)
{
    Writer.SetClock(true, 1000, 0);
    Writer.SetBoards({{5, 0x8020, "Korvalt", 0}});
}

bool NothingInSharedMemory(const std::string &Name)
{
    return !QFile::exists(QString::fromStdString("/dev/shm/bremmel-feed-" + std::to_string(geteuid()) + "-" + Name));
}

}  // namespace

class FeedMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void scopeFollowsTheProgramInTheSameProcess();
    void liveNameIsNotTakenTwice();
    void readerBehindTheRingStartsFromTheSnapshot();
};

void FeedMemoryTest::scopeFollowsTheProgramInTheSameProcess()
{
    const std::string Name = "page";
    auto Scope = Session::Attach(Name);
    QVERIFY(!Scope->Step());
    QCOMPARE(Scope->State(), Session::Status::Waiting);
    QCOMPARE(Scope->Message(), "waiting for a program with BREMMEL_FEED=page");

    auto Writer = OpenWriter(Name);
    QVERIFY(Writer);
    QCOMPARE(Writer->Object(), "bremmel-feed-page");
    QVERIFY(NothingInSharedMemory(Name));
    PlugOne(*Writer);
    Writer->Programmed(5, {100, 0, 2, 1, 200});
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->State(), Session::Status::Live);
    QCOMPARE(Scope->Message(), "showing the program with BREMMEL_FEED=page");
    QVERIFY(Scope->Reader().FromSnapshot());

    // Later calls come through the ring.
    Writer->Programmed(5, {300, 3, 1, 1, 50});
    Writer->Programmed(5, {400, 3, 1, 1, 150});
    QVERIFY(Scope->Step());
    QVERIFY(!Scope->Reader().FromSnapshot());
    const scope::FeedState &State = Scope->Reader().State();
    QCOMPARE(State.Boards.size(), std::size_t{1});
    QCOMPARE(State.Boards[0].Index, 5u);
    QCOMPARE(State.Boards[0].Name, "Korvalt");
    QCOMPARE(State.Present, std::uint64_t{1000});
    const std::vector<feed::Call> Expected{{100, 0, 2, 1, 200}, {300, 3, 1, 1, 50}, {400, 3, 1, 1, 150}};
    QCOMPARE(State.Boards[0].Calls, Expected);
    QVERIFY(!Scope->Step());

    // The program's end: the name goes, the scope keeps the last of the run.
    Writer.reset();
    QCOMPARE(feed::Look(Name).What, feed::Looked::Free);
    QVERIFY(Scope->Step());
    QCOMPARE(Scope->State(), Session::Status::Stopped);
    QCOMPARE(Scope->Message(), "stopped: the program with BREMMEL_FEED=page has ended");
    QCOMPARE(Scope->Reader().State().Boards[0].Calls, Expected);

    // A new run under the same name is followed.
    Writer = OpenWriter(Name);
    QVERIFY(Writer);
    PlugOne(*Writer);
    QTRY_COMPARE_WITH_TIMEOUT((Scope->Step(), Scope->State()), Session::Status::Live, 5000);
    QCOMPARE(Scope->Message(), "showing a new run of the program with BREMMEL_FEED=page");
    QVERIFY(Scope->Reader().State().Boards[0].Calls.empty());
    QVERIFY(NothingInSharedMemory(Name));
}

void FeedMemoryTest::liveNameIsNotTakenTwice()
{
    auto First = OpenWriter("bench1");
    QVERIFY(First);
    QCOMPARE(feed::Look("bench1").What, feed::Looked::Live);
    QVERIFY(!feed::RemoveLeftBehind("bench1"));
    std::string Fault;
    QVERIFY(!feed::Writer::Open("bench1", Fault));
    QCOMPARE(Fault, "\"bremmel-feed-bench1\" is in use by a running program");
    QVERIFY(!feed::Writer::Open("bench 1", Fault));
    QCOMPARE(Fault, "the name may hold only letters, digits, '-' and '_'");

    // The first run's reader still reads its own feed once a second run took the name.
    PlugOne(*First);
    First->Programmed(5, {100, 3, 1, 1, 50});
    scope::FeedReader Reader;
    QCOMPARE(Reader.Open("bench1", Fault), scope::FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));
    QVERIFY(!Reader.WriterEnded());
    QVERIFY(!Reader.NewerRun("bench1"));
    First.reset();
    QVERIFY(Reader.WriterEnded());
    auto Second = OpenWriter("bench1");
    QVERIFY(Second);
    Second->SetBoards({{2, 0x1234, "Bench meter", 0}});
    QVERIFY(Reader.NewerRun("bench1"));
    QVERIFY(!Reader.Poll(Fault));
    QCOMPARE(Fault, "");
    QVERIFY(Reader.WriterEnded());
    QCOMPARE(Reader.State().Boards.size(), std::size_t{1});
    QCOMPARE(Reader.State().Boards[0].Calls.size(), std::size_t{1});
}

void FeedMemoryTest::readerBehindTheRingStartsFromTheSnapshot()
{
    auto Writer = OpenWriter("behind");
    QVERIFY(Writer);
    PlugOne(*Writer);
    std::string Fault;
    scope::FeedReader Reader;
    QCOMPARE(Reader.Open("behind", Fault), scope::FeedReader::Opened::Yes);
    QVERIFY(Reader.Poll(Fault));
    feed::Call Last;
    for (std::uint32_t I = 0; I < feed::RingCapacity + 10; ++I) {
        Last = {1000 + I, 3, 1, 1, 50 + I % 100};
        Writer->Programmed(5, Last);
    }
    QVERIFY(Reader.Poll(Fault));
    QCOMPARE(Fault, "");
    QVERIFY(Reader.FromSnapshot());
    QCOMPARE(Reader.State().Boards[0].Calls.back(), Last);
}

QTEST_GUILESS_MAIN(FeedMemoryTest)
#include "tst_feed_memory.moc"
