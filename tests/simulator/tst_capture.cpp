// The simulated library over board time: the manual clock, the capture file that
// every programming call leaves (and what it must never replace), and that capture
// read back by the probe's reader and by sigrok-cli.
#include "CaptureFile.h"
#include "Stderr.h"
#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sim = bremmel::sim;
using bremmel::probe::Measure;

namespace {

void ProgramStartUp()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    for (std::uint32_t I = 1; I <= 8; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 1, 200);
    for (std::uint32_t I = 9; I <= 12; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 3, 2);
}

}  // namespace

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void CaptureShowsWhatTheBoardDoes();
    void CaptureFileFormat();
    void OnlyProgrammingCallsThatSucceedWriteIt();
    void LinksBesideTheCaptureAreNotFollowed();
    void LeftoversOfAKilledProgramAreRemoved();
    void WhatIsAtThePath_data();
    void WhatIsAtThePath();
    void FifoWithAReaderGetsEachCaptureWhole();
    void SlowCounterLengthensTheCapture();
    void LongOneShotCountHoldsOutputLow_data();
    void LongOneShotCountHoldsOutputLow();
    void BoardTimeRunsWithoutTheManualClock();
    void EachBoardRunsItsOwnCounters();
    void SigrokReadsTheCapture();
    void ProbeToolPrintsALinePerCounter();

private:
    QString CapturePath() const { return Directory->filePath(QStringLiteral("board.vcd")); }
    std::unique_ptr<QTemporaryDir> Directory;
};

void TestCapture::init()
{
    Directory = std::make_unique<QTemporaryDir>();
    sim::SetBoardList(std::nullopt);
    sim::UseManualClock(true);
    sim::SetCapture(CapturePath().toStdString());
    ProgramStartUp();
    sim::AdvanceClock(10'000);
}

void TestCapture::cleanup()
{
    sim::SetCapture(std::nullopt);
}

// Every pulse of the capture, before the call and after it, against the outputs
// the board shows as its clock is then moved on pulse by pulse.
void TestCapture::CaptureShowsWhatTheBoardDoes()
{
    std::vector<std::uint16_t> Seen;
    for (int I = 0; I <= 200; ++I) {
        if (I > 0) sim::AdvanceClock(1);
        Seen.push_back(*sim::Outputs(0));
    }
    QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150), 0u);
    Seen.back() = *sim::Outputs(0);  // the call takes effect at the pulse it is made
    for (int I = 0; I < 2000; ++I) {
        sim::AdvanceClock(1);
        Seen.push_back(*sim::Outputs(0));
    }

    const auto Over = ReadCapture(CapturePath());
    QCOMPARE(Over.End - Over.Start, std::uint64_t{2200});
    QCOMPARE(Over.Signals.size(), std::size_t{15});
    for (std::uint64_t Time = 0; Time <= 2200; ++Time) {
        for (unsigned Counter = 0; Counter < 15; ++Counter) {
            const bool Expected = Seen[Time] >> Counter & 1u;
            if (LevelAt(Over.Signals[Counter], Time) != Expected)
                QFAIL(qPrintable(QStringLiteral("OUT%1 at %2 should be %3").arg(Counter).arg(Time).arg(Expected)));
        }
    }
}

void TestCapture::CaptureFileFormat()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 4, 1, 100);
    QFile File(CapturePath());
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QStringList Lines = QString::fromLatin1(File.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(Lines.contains(QStringLiteral("$timescale 100 ns $end")));
    QVERIFY(Lines.contains(QStringLiteral("$enddefinitions $end")));
    for (int Counter = 0; Counter < 15; ++Counter)
        QVERIFY(Lines.contains(QStringLiteral("$var wire 1 %1 OUT%2 $end").arg(QChar(u'!' + Counter)).arg(Counter)));
    // Initial values for all fifteen right after "#0 $dumpvars".
    const auto DumpVars = Lines.indexOf(QStringLiteral("$dumpvars"));
    QVERIFY(DumpVars > 0);
    QCOMPARE(Lines[DumpVars - 1], QStringLiteral("#0"));
    QCOMPARE(Lines[DumpVars + 16], QStringLiteral("$end"));
    long long Previous = -1;
    for (const QString &Line : Lines) {
        if (!Line.startsWith(u'#')) continue;
        const long long Time = Line.mid(1).toLongLong();
        QVERIFY2(Time > Previous, qPrintable(Line));
        Previous = Time;
    }
    QCOMPARE(Previous, 2200);
    // Written under a temporary name and renamed: nothing else is left beside it.
    QCOMPARE(QDir(Directory->path()).entryList(QDir::Files), QStringList{QStringLiteral("board.vcd")});

    // A write that fails (a full disk, here a file-size limit) leaves nothing
    // beside it either, and the last capture whole; the call goes on.
    File.seek(0);
    const QByteArray Last = File.readAll();
    rlimit Before;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &Before), 0);
    rlimit Small = Before;
    Small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &Small), 0);
    const QString Said = CaptureStderr([] { QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 4, 1, 50), 0u); });
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &Before), 0);
    QCOMPARE(Said, QStringLiteral("bremmel: BREMMEL_CAPTURE: cannot write \"%1\": %2\n")
                       .arg(CapturePath(), QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(QDir(Directory->path()).entryList(QDir::Files), QStringList{QStringLiteral("board.vcd")});
    File.close();
    QVERIFY(File.open(QIODevice::ReadOnly));
    QCOMPARE(File.readAll(), Last);
}

// A link left where a fixed temporary name would be (another user's, in a shared
// folder) must not be written through.
void TestCapture::LinksBesideTheCaptureAreNotFollowed()
{
    const QString Victim = Directory->filePath(QStringLiteral("victim"));
    QFile Kept(Victim);
    QVERIFY(Kept.open(QIODevice::WriteOnly));
    Kept.write("keep me");
    Kept.close();
    QVERIFY(QFile::link(Victim, CapturePath() + QStringLiteral(".tmp")));
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QVERIFY(Kept.open(QIODevice::ReadOnly));
    QCOMPARE(Kept.readAll(), QByteArray("keep me"));
    QFile Capture(CapturePath());
    QVERIFY(Capture.open(QIODevice::ReadOnly));
    QVERIFY(Capture.readAll().startsWith("$"));
}

// A program killed between making the new capture and renaming it leaves that file
// behind; the next program's first capture removes such files, and nothing else:
// not a name of another form, not another user's file, not a link, not one so fresh
// that another program may be writing it.
void TestCapture::LeftoversOfAKilledProgramAreRemoved()
{
    const QString Folder = Directory->path() + u'/';
    const QString Old = QStringLiteral("board.vcd.0badcafe.tmp");
    auto Make = [&](const QString &Name, bool Aged) {
        QFile File(Folder + Name);
        if (!File.open(QIODevice::WriteOnly) || File.write("$comment\n") != 9) return false;
        File.close();
        const timespec Times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        return !Aged || utimensat(AT_FDCWD, (Folder + Name).toLocal8Bit().constData(), Times, 0) == 0;
    };
    QVERIFY(Make(Old, true));
    QVERIFY(Make(QStringLiteral("board.vcd.12345678.tmp"), false));  // fresh
    QVERIFY(Make(QStringLiteral("other.vcd.0badcafe.tmp"), true));   // beside another capture
    QVERIFY(Make(QStringLiteral("board.vcd.0BADCAFE.tmp"), true));   // not a name the library makes
    QVERIFY(Make(QStringLiteral("board.vcd.feedf00d.tmp"), true));
    QCOMPARE(chown((Folder + QStringLiteral("board.vcd.feedf00d.tmp")).toLocal8Bit().constData(), 4321, 4321), 0);
    QVERIFY(QFile::link(Folder + QStringLiteral("other.vcd.0badcafe.tmp"),
                        Folder + QStringLiteral("board.vcd.deadbeef.tmp")));
    const timespec Times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    QCOMPARE(utimensat(AT_FDCWD, (Folder + QStringLiteral("board.vcd.deadbeef.tmp")).toLocal8Bit().constData(), Times,
                       AT_SYMLINK_NOFOLLOW),
             0);

    sim::SetCapture(CapturePath().toStdString());
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QStringList Left = QDir(Directory->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QCOMPARE(Left, (QStringList{QStringLiteral("board.vcd"), QStringLiteral("board.vcd.0BADCAFE.tmp"),
                                QStringLiteral("board.vcd.12345678.tmp"), QStringLiteral("board.vcd.deadbeef.tmp"),
                                QStringLiteral("board.vcd.feedf00d.tmp"), QStringLiteral("other.vcd.0badcafe.tmp")}));
    // Looked for once, at the first capture: one left later stays.
    QVERIFY(Make(Old, true));
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QVERIFY(QFile::exists(Folder + Old));
}

namespace {

struct Node {
    mode_t Type = 0;  // S_IFMT bits, 0 when nothing is there
    dev_t Device = 0;
};

Node NodeAt(const QString &Path)
{
    struct stat Status;
    if (lstat(Path.toLocal8Bit().constData(), &Status) != 0) return {};
    return {Status.st_mode & S_IFMT, S_ISCHR(Status.st_mode) ? Status.st_rdev : 0};
}

// Puts a node of the kind named at Path; returns the fault, or an empty string.
QString MakeNode(const QString &Kind, const QString &Path, const QString &Beside)
{
    const QByteArray Name = Path.toLocal8Bit();
    auto Fault = [&](const char *What) { return QStringLiteral("%1: %2").arg(What, std::strerror(errno)); };
    if (Kind == u"nothing") return {};
    if (Kind == u"regular file" || Kind == u"link to a regular file") {
        const QString Target = Kind == u"regular file" ? Path : Beside;
        QFile File(Target);
        if (!File.open(QIODevice::WriteOnly) || File.write("old\n") != 4) return QStringLiteral("cannot write a file");
        File.close();
        if (Target != Path && symlink(Target.toLocal8Bit().constData(), Name.constData()) != 0) return Fault("symlink");
        return {};
    }
    // Device nodes need root, as CI runs.
    if (Kind == u"null device" && mknod(Name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) return Fault("mknod");
    if (Kind == u"full device" && mknod(Name.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) return Fault("mknod");
    if (Kind == u"fifo without a reader" && mkfifo(Name.constData(), 0666) != 0) return Fault("mkfifo");
    if (Kind == u"directory" && mkdir(Name.constData(), 0777) != 0) return Fault("mkdir");
    if (Kind == u"socket") {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        if (Name.size() >= qsizetype(sizeof Address.sun_path)) return QStringLiteral("socket path too long");
        std::memcpy(Address.sun_path, Name.constData(), std::size_t(Name.size()));
        const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool Bound = bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0;
        close(Socket);
        if (!Bound) return Fault("bind");
    }
    return {};
}

}  // namespace

// Only a regular file, or nothing, is replaced; a character device or a FIFO is
// written through; anything else is left as it was, with a line.
void TestCapture::WhatIsAtThePath_data()
{
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<QString>("Said");  // how each call's line on standard error starts, or empty

    const QString Refused = QStringLiteral("bremmel: BREMMEL_CAPTURE: \"%1\" is ");
    QTest::addRow("nothing") << "nothing" << QString();
    QTest::addRow("regular file") << "regular file" << QString();
    QTest::addRow("link to a regular file") << "link to a regular file" << QString();
    QTest::addRow("null device") << "null device" << QString();
    QTest::addRow("full device") << "full device" << QStringLiteral("bremmel: BREMMEL_CAPTURE: cannot write \"%1\": ");
    QTest::addRow("fifo without a reader")
        << "fifo without a reader" << QStringLiteral("bremmel: BREMMEL_CAPTURE: \"%1\" is a FIFO with no reader");
    QTest::addRow("directory") << "directory" << Refused + QStringLiteral("a directory");
    QTest::addRow("socket") << "socket" << Refused + QStringLiteral("a socket");
    // The fault names the path as it was set, with the reason.
    QTest::addRow("in a missing folder") << "missing folder"
                                         << QStringLiteral("bremmel: BREMMEL_CAPTURE: cannot write \"%1\": ") +
                                                QString::fromLocal8Bit(std::strerror(ENOENT));
}

void TestCapture::WhatIsAtThePath()
{
    QFETCH(QString, Kind);
    QFETCH(QString, Said);
    const QString Path =
        Directory->filePath(Kind == u"missing folder" ? QStringLiteral("missing/target") : QStringLiteral("target"));
    const QString Beside = Directory->filePath(QStringLiteral("beside"));
    const QString Fault = MakeNode(Kind, Path, Beside);
    QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
    const Node Before = NodeAt(Path);
    QFile::remove(CapturePath());
    sim::SetCapture(Path.toStdString());

    const QString Lines = CaptureStderr([] {
        QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150), 0u);
        QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 4, 1), 0u);
    });
    if (Said.isEmpty()) {
        QCOMPARE(Lines, QString());
    } else {
        // The same fault at every call is said once (a removed folder would say it at
        // every slider move).
        const QStringList Each = Lines.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(Each.size(), 1);
        QVERIFY2(Each[0].startsWith(Said.arg(Path)), qPrintable(Each[0]));
        if (Kind == u"missing folder") QCOMPARE(Each[0], Said.arg(Path));
    }

    const Node After = NodeAt(Path);
    const QStringList Left = QDir(Directory->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (Kind == u"nothing" || Kind == u"regular file") {
        QCOMPARE(After.Type, mode_t{S_IFREG});
        QCOMPARE(ReadCapture(Path).End, std::uint64_t{2200});
        QCOMPARE(Left, QStringList{QStringLiteral("target")});
    } else if (Kind == u"link to a regular file") {
        // The link stays; the file it names is replaced.
        QCOMPARE(After.Type, mode_t{S_IFLNK});
        QCOMPARE(ReadCapture(Beside).End, std::uint64_t{2200});
        QCOMPARE(Left, (QStringList{QStringLiteral("beside"), QStringLiteral("target")}));
    } else {
        QCOMPARE(After.Type, Before.Type);
        QCOMPARE(After.Device, Before.Device);
        QCOMPARE(Left, Kind == u"missing folder" ? QStringList{} : QStringList{QStringLiteral("target")});
        if (Kind == u"directory") QVERIFY(QDir(Path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    }
}

// A FIFO with a reader is written straight through, one whole capture per call,
// for another tool to read as the board runs.
void TestCapture::FifoWithAReaderGetsEachCaptureWhole()
{
    const QString Path = Directory->filePath(QStringLiteral("fifo"));
    QVERIFY2(mkfifo(Path.toLocal8Bit().constData(), 0666) == 0, std::strerror(errno));
    sim::SetCapture(Path.toStdString());
    // Reads what one writer sends, from its opening to its closing.
    auto ReadOneCapture = [](int Reader) {
        QByteArray Text;
        for (;;) {
            pollfd Wait{Reader, POLLIN, 0};
            if (poll(&Wait, 1, 10'000) <= 0) break;  // nothing came: the capture was not written through
            char Block[4096];
            const ssize_t Got = read(Reader, Block, sizeof Block);
            if (Got > 0) Text.append(Block, Got);
            if (Got == 0 || (Got < 0 && errno != EAGAIN)) break;  // the writer closed: one capture ends
        }
        return Text;
    };

    for (std::uint16_t Count : {150, 0}) {  // a short capture, and one far beyond the FIFO's buffer
        // Opened before the call, without waiting for a writer, so that the library
        // finds a reader; a second thread drains it while the call writes.
        const int Reader = open(Path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY2(Reader >= 0, std::strerror(errno));
        QByteArray Text;
        std::thread Drain([&] { Text = ReadOneCapture(Reader); });
        const QString Said =
            CaptureStderr([&] { QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, Count), 0u); });
        Drain.join();
        close(Reader);
        QCOMPARE(Said, QString());
        bremmel::probe::Capture Over;
        const std::string Fault = bremmel::probe::ReadVcd(std::string_view(Text.constData(), Text.size()), Over);
        QVERIFY2(Fault.empty(), Fault.c_str());
        QCOMPARE(Over.End - Over.Start, Count == 0 ? std::uint64_t{200 + 164'000} : std::uint64_t{2200});
        QVERIFY(Text.endsWith('\n'));
    }
    // A reader that takes one block and goes: the rest of the capture is refused
    // with a line, never a SIGPIPE that ends the program.
    const int Early = open(Path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::thread Leave([Early] {
        pollfd Wait{Early, POLLIN, 0};
        char Block[4096];
        if (poll(&Wait, 1, 10'000) > 0) (void)!read(Early, Block, sizeof Block);
        close(Early);
    });
    const QString Gone = CaptureStderr([] { QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 0), 0u); });
    Leave.join();
    QCOMPARE(Gone, QStringLiteral("bremmel: BREMMEL_CAPTURE: cannot write \"%1\": %2\n")
                       .arg(Path, QString::fromLocal8Bit(std::strerror(EPIPE))));
    QCOMPARE(NodeAt(Path).Type, mode_t{S_IFIFO});

    // A reader that holds the FIFO and reads nothing does not hold the program: the
    // first stall is said, and the capture stops there, so that no later call waits.
    const int Idle = open(Path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto Start = std::chrono::steady_clock::now();
    const QString Said = CaptureStderr([] {
        for (int Call = 0; Call < 4; ++Call) QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 0), 0u);
    });
    QVERIFY(std::chrono::steady_clock::now() - Start < std::chrono::seconds(4));
    QCOMPARE(Said, QStringLiteral("bremmel: BREMMEL_CAPTURE: the reader of \"%1\" took nothing for 2 s; the capture "
                                  "stops\n")
                       .arg(Path));
    // Drained, the FIFO gets nothing more.
    char Block[65536];
    while (read(Idle, Block, sizeof Block) > 0) {
    }
    QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 2), 0u);
    QVERIFY2(read(Idle, Block, sizeof Block) <= 0, "a capture was written after the stall");
    close(Idle);
}

void TestCapture::OnlyProgrammingCallsThatSucceedWriteIt()
{
    QFile::remove(CapturePath());
    GetDevices();
    std::uint32_t Pid = 0;
    QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 15, 1, 100) != 0);
    QVERIFY(CTR_8254Mode(5, 0, 3, 1) != 0);
    QVERIFY(!QFile::exists(CapturePath()));
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QVERIFY(QFile::exists(CapturePath()));

    sim::SetCapture(std::nullopt);
    QFile::remove(CapturePath());
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 20);
    QVERIFY(!QFile::exists(CapturePath()));
}

// Ten cycles do not hold a full period of a count of 65536; the capture runs on
// until they hold two.
void TestCapture::SlowCounterLengthensTheCapture()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 0);
    const auto Over = ReadCapture(CapturePath());
    QVERIFY(Over.End - Over.Start >= 200 + 5 * 65536 / 2);
    const auto M = Measure(*Over.Find("OUT10"), Over);
    QVERIFY(M.Periodic);
    QCOMPARE(M.PeriodUnits, std::uint64_t{65536});
    QCOMPARE(M.HighSharePercent, 50.0);
}

void TestCapture::LongOneShotCountHoldsOutputLow_data()
{
    QTest::addColumn<int>("Count");
    QTest::addRow("300") << 300;
    QTest::addRow("65535") << 65535;
}

// A one-shot longer than the cycle is retriggered before it ends, so its output
// stays low from the first trigger on.
void TestCapture::LongOneShotCountHoldsOutputLow()
{
    QFETCH(int, Count);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 1, 1, static_cast<std::uint16_t>(Count));
    const auto Over = ReadCapture(CapturePath());
    const auto M = Measure(*Over.Find("OUT1"), Over);
    QVERIFY(!M.Periodic);
    QCOMPARE(M.Level, false);
    QVERIFY(M.LevelSince <= 200 + 200 + 2);
    sim::AdvanceClock(36'000'000'000);
    QCOMPARE(*sim::Outputs(0) & 2u, 0u);
}

void TestCapture::BoardTimeRunsWithoutTheManualClock()
{
    const std::uint64_t Manual = sim::BoardTime();
    sim::AdvanceClock(12345);
    QCOMPARE(sim::BoardTime(), Manual + 12345);
    sim::UseManualClock(false);
    const std::uint64_t Start = sim::BoardTime();
    QVERIFY(Start >= Manual + 12345);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(sim::BoardTime() >= Start + 20'000);
    sim::UseManualClock(true);
    const std::uint64_t Stopped = sim::BoardTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QCOMPARE(sim::BoardTime(), Stopped);
}

void TestCapture::EachBoardRunsItsOwnCounters()
{
    sim::SetBoardList(std::string("2:0x8020:A;5:0x8020:B"));
    CTR_8254ModeLoad(5, 0, 10, 3, 4);
    CTR_8254ModeLoad(2, 0, 10, 3, 6);
    std::vector<int> Board2, Board5;
    for (int Pulse = 1; Pulse <= 12; ++Pulse) {
        sim::AdvanceClock(1);
        Board2.push_back(*sim::Outputs(2) >> 10 & 1);
        Board5.push_back(*sim::Outputs(5) >> 10 & 1);
    }
    QCOMPARE(Board5, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}));
    QCOMPARE(Board2, (std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0}));
    // A board plugged in later starts as at power-up, every counter unprogrammed.
    sim::SetBoardList(std::string("2:0x8020:A;5:0x8020:B;7:0x8020:C"));
    QCOMPARE(*sim::Outputs(7), std::uint16_t{0});
    QCOMPARE(*sim::Outputs(5) >> 10 & 1, Board5.back());
    QVERIFY(!sim::Outputs(3));
}

// sigrok's VCD input reads the capture at 10 MHz, a sample per pulse, and its
// samples are the capture's levels.
void TestCapture::SigrokReadsTheCapture()
{
    const QString Sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    // The scripts install sigrok-cli; a test that did not run must not pass.
    QVERIFY2(!Sigrok.isEmpty(), "sigrok-cli is not installed (scripts/install-deps.sh installs it)");
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 11, 3, 7);
    const auto Over = ReadCapture(CapturePath());

    QProcess Run;
    Run.start(Sigrok, {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), CapturePath(),
                       QStringLiteral("-O"), QStringLiteral("csv")});
    QVERIFY(Run.waitForFinished(60'000));
    QCOMPARE(Run.exitCode(), 0);
    const QStringList Lines = QString::fromUtf8(Run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList Samples;
    for (const QString &Line : Lines) {
        if (Line.startsWith(u';')) {
            if (Line.startsWith(u"; Channels"))
                QVERIFY2(Line.contains(QStringLiteral("OUT0, OUT1,")), qPrintable(Line));
        } else if (Line.startsWith(u"META samplerate")) {
            QCOMPARE(Line, QStringLiteral("META samplerate: 10000000"));
        } else if (Line.front().isDigit()) {
            Samples.append(Line);
        }
    }
    QVERIFY(Samples.size() >= 2200);
    for (qsizetype Time = 0; Time < 2200; ++Time) {
        const QStringList Levels = Samples[Time].split(u',');
        QCOMPARE(Levels.size(), qsizetype{15});
        for (unsigned Counter = 0; Counter < 15; ++Counter) {
            const bool Expected = LevelAt(Over.Signals[Counter], static_cast<std::uint64_t>(Time));
            if ((Levels[Counter] == u"1") != Expected)
                QFAIL(
                    qPrintable(QStringLiteral("sample %1 of OUT%2 should be %3").arg(Time).arg(Counter).arg(Expected)));
        }
    }
}

void TestCapture::ProbeToolPrintsALinePerCounter()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 11, 3, 1024);
    QProcess Run;
    Run.start(QStringLiteral(PROBE_TOOL), {CapturePath()});
    QVERIFY(Run.waitForFinished(30'000));
    QCOMPARE(Run.exitCode(), 0);
    const QString Table = QString::fromUtf8(Run.readAllStandardOutput());
    QCOMPARE(Table.count(QRegularExpression(QStringLiteral("(?m)^OUT\\d+ "))), 15);
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT3 +25\\.00 +50000\\.00 +200 "))),
             qPrintable(Table));
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT11 +50\\.00 +9765\\.63 +1024 "))),
             qPrintable(Table));
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT13 +0\\.00 +- +- +- +low from 0$"))),
             qPrintable(Table));

    // What it cannot measure it says, with the reason.
    const QString Missing = Directory->filePath(QStringLiteral("missing.vcd"));
    for (const auto &[Path, Said] :
         {std::pair{Missing, QStringLiteral("bremmel-probe: %1: cannot read it: %2\n")
                                 .arg(Missing, QString::fromLocal8Bit(std::strerror(ENOENT)))},
          std::pair{Directory->path(),
                    QStringLiteral("bremmel-probe: %1: is a folder, not a capture\n").arg(Directory->path())}}) {
        Run.start(QStringLiteral(PROBE_TOOL), {Path});
        QVERIFY(Run.waitForFinished(30'000));
        QCOMPARE(Run.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(Run.readAllStandardError()), Said);
    }
}

QTEST_APPLESS_MAIN(TestCapture)
#include "tst_capture.moc"
