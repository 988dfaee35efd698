// The simulated board library through its four calls: board lists good and bad, the
// default index, statuses, the NameSize capacity rule and the journal's lines.
#include "Stderr.h"
#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bremmel;

namespace {

struct Answer {
    std::uint32_t Status;
    std::uint32_t Pid;
    QByteArray Name;
};

Answer Query(std::uint32_t Index)
{
    std::uint32_t Pid = 0;
    std::uint32_t Size = 256;
    char Name[256] = {};
    const std::uint32_t Status = QueryDeviceInfo(Index, &Pid, &Size, Name, nullptr, nullptr);
    return {Status, Pid, Status == 0 ? QByteArray(Name, int(Size)) : QByteArray()};
}

}  // namespace

class LibraryTest : public QObject {
    Q_OBJECT

private slots:
    void init() { sim::SetBoardList(std::nullopt); }

    void boardList_data();
    void boardList();
    void boardFileIsReadAtEveryDetection();
    void boardFileEncodings_data();
    void boardFileEncodings();
    void specialBoardFileIsReadOnce_data();
    void specialBoardFileIsReadOnce();
    void unreadableBoardFile_data();
    void unreadableBoardFile();
    void statuses_data();
    void statuses();
    void nameCapacity_data();
    void nameCapacity();
    void nullPointersAreLeftAlone();
    void programmingIsKeptPerBoard();
    void journalLines();
    void journalFaultIsSaidOnce_data();
    void journalFaultIsSaidOnce();
};

void LibraryTest::boardList_data()
{
    QTest::addColumn<QVariant>("setting");  // a QString, or invalid for "unset"
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<quint32>("defaultPid");  // 0: the default index answers no board
    QTest::addColumn<QByteArray>("defaultName");
    QTest::addColumn<QString>("error");  // the start of the one error line, or empty

    QTest::addRow("unset") << QVariant() << 0x1u << 0x8020u << QByteArray("Korvalt") << QString();
    QTest::addRow("empty") << QVariant(QString()) << 0x0u << 0u << QByteArray() << QString();
    QTest::addRow("two boards, lowest is default")
        << QVariant(QStringLiteral("5:0x8020:Korvalt (spare);2:0x8001:Bench scope")) << 0x24u << 0x8001u
        << QByteArray("Bench scope") << QString();
    QTest::addRow("decimal pid, empty name")
        << QVariant(QStringLiteral("31:32800:")) << 0x80000000u << 0x8020u << QByteArray() << QString();
    QTest::addRow("name keeps colons and blanks")
        << QVariant(QStringLiteral(" 3 : 0X8020 : a:b ")) << 0x8u << 0x8020u << QByteArray(" a:b ") << QString();
    QTest::addRow("blank entries skipped")
        << QVariant(QStringLiteral(";1:0x8020:A;;")) << 0x2u << 0x8020u << QByteArray("A") << QString();
    const QString Bad = QStringLiteral("bremmel: BREMMEL_BOARDS: entry ");
    QTest::addRow("index not a number") << QVariant(QStringLiteral("1:0x8020:A;x:0x8020:B")) << 0x0u << 0u
                                        << QByteArray() << Bad + QStringLiteral("2 \"x:0x8020:B\": index");
    QTest::addRow("index above 31") << QVariant(QStringLiteral("32:1:A")) << 0x0u << 0u << QByteArray()
                                    << Bad + QStringLiteral("1 \"32:1:A\": index");
    QTest::addRow("negative index") << QVariant(QStringLiteral("-1:1:A")) << 0x0u << 0u << QByteArray()
                                    << Bad + QStringLiteral("1");
    QTest::addRow("pid not hex") << QVariant(QStringLiteral("1:0xZZ:A")) << 0x0u << 0u << QByteArray()
                                 << Bad + QStringLiteral("1 \"1:0xZZ:A\": product id");
    QTest::addRow("pid beyond 32 bits") << QVariant(QStringLiteral("1:0x100000000:A")) << 0x0u << 0u << QByteArray()
                                        << Bad + QStringLiteral("1 \"1:0x100000000:A\": product id");
    QTest::addRow("pid with sign") << QVariant(QStringLiteral("1:+5:A")) << 0x0u << 0u << QByteArray()
                                   << Bad + QStringLiteral("1 \"1:+5:A\": product id");
    QTest::addRow("no name field") << QVariant(QStringLiteral("1:2")) << 0x0u << 0u << QByteArray()
                                   << Bad + QStringLiteral("1 \"1:2\": expected INDEX:PID:NAME");
    QTest::addRow("index twice") << QVariant(QStringLiteral("1:1:A;1:2:B")) << 0x0u << 0u << QByteArray()
                                 << Bad + QStringLiteral("2 \"1:2:B\": index 1 is listed twice");
}

void LibraryTest::boardList()
{
    QFETCH(QVariant, setting);
    QFETCH(quint32, mask);
    QFETCH(quint32, defaultPid);
    QFETCH(QByteArray, defaultName);
    QFETCH(QString, error);

    const QString Said = CaptureStderr(
        [&] { sim::SetBoardList(setting.isValid() ? std::optional(setting.toString().toStdString()) : std::nullopt); });
    if (error.isEmpty()) {
        QCOMPARE(Said, QString());
    } else {
        QVERIFY2(Said.startsWith(error), qPrintable(Said));
        QCOMPARE(Said.count(QLatin1Char('\n')), 1);
        QVERIFY(Said.endsWith(QLatin1Char('\n')));
    }
    QCOMPARE(GetDevices(), mask);
    const Answer Default = Query(DefaultDeviceIndex);
    if (defaultPid == 0) {
        QCOMPARE(Default.Status, StatusNoDevice);
    } else {
        QCOMPARE(Default.Status, 0u);
        QCOMPARE(Default.Pid, defaultPid);
        QCOMPARE(Default.Name, defaultName);
    }
}

void LibraryTest::boardFileIsReadAtEveryDetection()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("boards"));
    auto Write = [&](const QByteArray &Text) {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text);
    };
    Write("# bench rig\r\n\n  # spare slot below\n4:0x8020:Korvalt\r\n");
    sim::SetBoardList("@" + Path.toStdString());
    QCOMPARE(GetDevices(), 0x10u);
    QCOMPARE(CTR_8254ModeLoad(4, 0, 7, 2, 9), 0u);

    Write("4:0x8020:Korvalt\n6:0x8020:Korvalt #2\n");
    QCOMPARE(GetDevices(), 0x50u);
    QCOMPARE(Query(6).Name, QByteArray("Korvalt #2"));
    // The board that stayed plugged in kept its counters.
    QCOMPARE(sim::Programming(4, 7), (CounterProgramming{2, 9}));

    Write("4:0x8020:Korvalt\nnonsense\n");
    const QString Said = CaptureStderr([] { QCOMPARE(GetDevices(), 0x0u); });
    QVERIFY2(Said.startsWith(QStringLiteral("bremmel: BREMMEL_BOARDS: %1: line 2 \"nonsense\"").arg(Path)),
             qPrintable(Said));
    // The same fault is said once, not at every detection.
    QCOMPARE(CaptureStderr([] { GetDevices(); }), QString());

    Write("");
    QCOMPARE(GetDevices(), 0x0u);
    QCOMPARE(Query(DefaultDeviceIndex).Status, StatusNoDevice);
}

// A board file written by an editor on Windows: a byte-order mark says the text is
// UTF-8 or UTF-16, and the names are read as that text (here given back in UTF-8).
void LibraryTest::boardFileEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("name");  // board 5's name, or empty when the file must not parse

    const QByteArray Text = QStringLiteral("# bench\r\n5:0x8020:Z\u00e4hler \u03a9\r\n").toUtf8();
    auto Utf16 = [](const QString &Of, bool Little) {
        QByteArray Bytes = Little ? QByteArray("\xff\xfe") : QByteArray("\xfe\xff");
        for (QChar C : Of) {
            const char Low = char(C.unicode() & 0xff), High = char(C.unicode() >> 8);
            Bytes += Little ? Low : High;
            Bytes += Little ? High : Low;
        }
        return Bytes;
    };
    const QString Wide = QString::fromUtf8(Text);
    QTest::addRow("no mark: the bytes as they stand") << QByteArray("5:0x8020:Z\xe4hler") << QByteArray("Z\xe4hler");
    QTest::addRow("UTF-8 with a mark") << "\xef\xbb\xbf" + Text << QByteArray("Z\xc3\xa4hler \xce\xa9");
    QTest::addRow("UTF-16 LE with a mark") << Utf16(Wide, true) << QByteArray("Z\xc3\xa4hler \xce\xa9");
    QTest::addRow("UTF-16 BE with a mark") << Utf16(Wide, false) << QByteArray("Z\xc3\xa4hler \xce\xa9");
    QTest::addRow("UTF-16 with a lone surrogate")
        << Utf16(QStringLiteral("5:1:A") + QChar(0xd800) + QStringLiteral("B\n"), true)
        << QByteArray("A\xef\xbf\xbd"
                      "B");
    QTest::addRow("UTF-16 with an odd last byte")
        << Utf16(QStringLiteral("5:1:AB"), true) + QByteArray("\x41") << QByteArray("AB\xef\xbf\xbd");
    QTest::addRow("a mark inside is no mark") << QByteArray("\n\xef\xbb\xbf"
                                                            "5:1:A")
                                              << QByteArray();
}

void LibraryTest::boardFileEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, name);
    QTemporaryDir Dir;
    QFile File(Dir.filePath(QStringLiteral("boards.txt")));
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(bytes);
    File.close();
    const QString Said = CaptureStderr([&] { sim::SetBoardList("@" + File.fileName().toStdString()); });
    if (name.isEmpty()) {
        QVERIFY2(Said.contains(QStringLiteral(": index ")), qPrintable(Said));
        QCOMPARE(GetDevices(), 0u);
        return;
    }
    QCOMPARE(Said, QString());
    QCOMPARE(GetDevices(), 0x20u);
    QCOMPARE(Query(5).Name, name);
}

// A board list that is no regular file (a FIFO, a pipe, a device) cannot be read
// twice: it is read once, waited for at most 2 s, and what it gave is kept for
// every later detection.
void LibraryTest::specialBoardFileIsReadOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QString>("said");  // the start of the one line said, or empty

    QTest::addRow("pipe, written and closed") << "pipe" << 0x24u << QString();
    QTest::addRow("FIFO whose writer comes later") << "fifo with a writer" << 0x24u << QString();
    QTest::addRow("FIFO no one writes") << "fifo" << 0x0u
                                        << QStringLiteral("bremmel: BREMMEL_BOARDS: %1: nothing came in 2 s");
    QTest::addRow("null device") << "null" << 0x0u << QString();
}

void LibraryTest::specialBoardFileIsReadOnce()
{
    QFETCH(QString, kind);
    QFETCH(quint32, mask);
    QFETCH(QString, said);
    static constexpr char List[] = "# two boards\n2:0x8020:A\n5:0x8020:B\n";
    QTemporaryDir Dir;
    std::string Path = Dir.filePath(QStringLiteral("boards")).toStdString();
    int Ends[2] = {-1, -1};
    std::thread Writer;
    if (kind == u"pipe") {
        // As the shell's <(...) gives it: /dev/fd/N of a pipe whose writer is done.
        QCOMPARE(pipe(Ends), 0);
        QCOMPARE(write(Ends[1], List, sizeof List - 1), ssize_t(sizeof List - 1));
        close(Ends[1]);
        Path = "/dev/fd/" + std::to_string(Ends[0]);
    } else if (kind == u"null") {
        Path = "/dev/null";
    } else {
        QVERIFY2(mkfifo(Path.c_str(), 0600) == 0, std::strerror(errno));
        if (kind == u"fifo with a writer") {
            Writer = std::thread([Path] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const int Fifo = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
                if (Fifo < 0) return;  // no reader: the list was not read
                (void)!write(Fifo, List, sizeof List - 1);
                close(Fifo);
            });
        }
    }
    const auto Start = std::chrono::steady_clock::now();
    const QString Said = CaptureStderr([&] { sim::SetBoardList("@" + Path); });
    if (Writer.joinable()) Writer.join();
    QVERIFY(std::chrono::steady_clock::now() - Start < std::chrono::seconds(4));
    if (said.isEmpty()) {
        QCOMPARE(Said, QString());
    } else {
        QVERIFY2(Said.startsWith(said.arg(QString::fromStdString(Path))), qPrintable(Said));
        QCOMPARE(Said.count(u'\n'), 1);
    }
    QCOMPARE(GetDevices(), mask);
    // Detected again, as Redetect does: no second read, no wait, the same boards.
    const auto Again = std::chrono::steady_clock::now();
    QCOMPARE(CaptureStderr([&] { QCOMPARE(GetDevices(), mask); }), QString());
    QVERIFY(std::chrono::steady_clock::now() - Again < std::chrono::milliseconds(500));
    if (Ends[0] >= 0) close(Ends[0]);
}

void LibraryTest::unreadableBoardFile_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("said");
    QTest::addRow("missing") << "@/nonexistent/boards"
                             << "bremmel: BREMMEL_BOARDS: /nonexistent/boards: cannot read the file: " +
                                    QString(std::strerror(ENOENT));
    QTest::addRow("a folder") << "@/"
                              << "bremmel: BREMMEL_BOARDS: /: is a folder";
    QTest::addRow("no file named") << "@"
                                   << "bremmel: BREMMEL_BOARDS: no file named after \"@\"";
    QTest::addRow("endless") << "@/dev/zero"
                             << "bremmel: BREMMEL_BOARDS: /dev/zero: the file is larger than 1 MiB";
}

void LibraryTest::unreadableBoardFile()
{
    QFETCH(QString, setting);
    QFETCH(QString, said);
    const QString Said = CaptureStderr([&] { sim::SetBoardList(setting.toStdString()); });
    QCOMPARE(Said, said + u'\n');
    QCOMPARE(GetDevices(), 0x0u);
}

void LibraryTest::statuses_data()
{
    QTest::addColumn<quint32>("device");
    QTest::addColumn<quint32>("block");
    QTest::addColumn<quint32>("counter");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<quint32>("status");

    QTest::addRow("present board") << 2u << 0u << 14u << 5u << 0u;
    QTest::addRow("default index") << DefaultDeviceIndex << 0u << 0u << 2u << 0u;
    QTest::addRow("absent index") << 3u << 0u << 1u << 1u << StatusNoDevice;
    QTest::addRow("index beyond the mask") << 40u << 0u << 1u << 1u << StatusNoDevice;
    QTest::addRow("block 1") << 2u << 1u << 1u << 1u << StatusBadArgument;
    QTest::addRow("counter 15") << 2u << 0u << 15u << 1u << StatusBadArgument;
    QTest::addRow("mode 6") << 2u << 0u << 1u << 6u << StatusBadArgument;
}

void LibraryTest::statuses()
{
    QFETCH(quint32, device);
    QFETCH(quint32, block);
    QFETCH(quint32, counter);
    QFETCH(quint32, mode);
    QFETCH(quint32, status);

    sim::SetBoardList("2:0x8020:Korvalt");
    QCOMPARE(CTR_8254Mode(device, block, counter, mode), status);
    QCOMPARE(CTR_8254ModeLoad(device, block, counter, mode, 77), status);
    QCOMPARE(Query(device).Status, device == 2 || device == DefaultDeviceIndex ? 0u : StatusNoDevice);
    // A refused call changes no counter.
    const auto Programmed = sim::Programming(2, counter);
    if (status == 0)
        QCOMPARE(Programmed, (CounterProgramming{mode, 77}));
    else if (counter < CountersPerBoard)
        QCOMPARE(Programmed, CounterProgramming{});
}

void LibraryTest::nameCapacity_data()
{
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<QByteArray>("written");  // the buffer's first bytes afterwards

    // The buffer starts as 12 bytes of '#'; the name is "Korvalt".
    QTest::addRow("room to spare: name and terminator") << 12u << 7u << QByteArray("Korvalt\0####", 12);
    QTest::addRow("exactly the name: no terminator") << 7u << 7u << QByteArray("Korvalt#####");
    QTest::addRow("too small: cut at the capacity") << 3u << 3u << QByteArray("Kor#########");
    QTest::addRow("no room at all") << 0u << 0u << QByteArray("############");
}

void LibraryTest::nameCapacity()
{
    QFETCH(quint32, capacity);
    QFETCH(quint32, size);
    QFETCH(QByteArray, written);

    char Buffer[12];
    std::memset(Buffer, '#', sizeof Buffer);
    std::uint32_t NameSize = capacity;
    QCOMPARE(QueryDeviceInfo(0, nullptr, &NameSize, Buffer, nullptr, nullptr), 0u);
    QCOMPARE(NameSize, size);
    QCOMPARE(QByteArray(Buffer, sizeof Buffer), written);
}

void LibraryTest::nullPointersAreLeftAlone()
{
    std::uint32_t Pid = 0;
    QCOMPARE(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr), 0u);
    QCOMPARE(Pid, CompatibleProductID);

    std::uint32_t NameSize = 256;
    QCOMPARE(QueryDeviceInfo(0, nullptr, &NameSize, nullptr, nullptr, nullptr), 0u);
    QCOMPARE(NameSize, 7u);

    // A name buffer without its size cannot be written safely: refused, nothing written.
    char Name[4] = {'#', '#', '#', '#'};
    Pid = 1;
    QCOMPARE(QueryDeviceInfo(0, &Pid, nullptr, Name, nullptr, nullptr), StatusBadArgument);
    QCOMPARE(Pid, 1u);
    QCOMPARE(QByteArray(Name, 4), QByteArray("####"));

    // An absent board writes nothing either.
    NameSize = 256;
    QCOMPARE(QueryDeviceInfo(5, &Pid, &NameSize, Name, nullptr, nullptr), StatusNoDevice);
    QCOMPARE(Pid, 1u);
    QCOMPARE(NameSize, 256u);
}

void LibraryTest::programmingIsKeptPerBoard()
{
    sim::SetBoardList("1:0x8020:A;3:0x8020:B");
    QCOMPARE(sim::Programming(1, 4), CounterProgramming{});
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 4, 1, 150);
    CTR_8254Mode(3, 0, 4, 1);
    QCOMPARE(sim::Programming(1, 4), (CounterProgramming{1, 150}));
    QCOMPARE(sim::Programming(3, 4), (CounterProgramming{1, std::nullopt}));
    CTR_8254Mode(1, 0, 4, 1);
    QCOMPARE(sim::Programming(1, 4), (CounterProgramming{1, std::nullopt}));
    QCOMPARE(sim::Programming(2, 4), std::nullopt);
    QCOMPARE(sim::Programming(1, 15), std::nullopt);
}

void LibraryTest::journalLines()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("journal"));
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write("from an earlier run\n");
    File.close();
    sim::SetBoardList("2:0x8001:Bench scope;5:0x8020:Korvalt (spare)");
    const std::uint64_t Before = sim::CallCount();
    sim::SetJournal(Path.toStdString());
    GetDevices();
    std::uint32_t Pid = 0, Size = 256;
    char Name[256];
    QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr);
    QueryDeviceInfo(2, &Pid, &Size, Name, nullptr, nullptr);
    CTR_8254Mode(DefaultDeviceIndex, 0, 13, 1);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    CTR_8254ModeLoad(7, 0, 0, 2, 0);
    int Extra = 0;
    QueryDeviceInfo(4294967295u, nullptr, nullptr, nullptr, &Extra, &Extra);
    QCOMPARE(sim::CallCount() - Before, 7u);

    // Read while the library still holds the file: appended to, every line flushed.
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QString Journal = QString::fromLatin1(File.readAll());
    sim::SetJournal(std::nullopt);
    QCOMPARE(Journal, QStringLiteral("from an earlier run\n"
                                     "GetDevices -> 0x00000024\n"
                                     "QueryDeviceInfo 4294967293 * - - - - -> 0\n"
                                     "QueryDeviceInfo 2 * 256 * - - -> 0\n"
                                     "CTR_8254Mode 4294967293 0 13 1 -> 0\n"
                                     "CTR_8254ModeLoad 4294967293 0 0 2 200 -> 0\n"
                                     "CTR_8254ModeLoad 7 0 0 2 0 -> 1\n"
                                     "QueryDeviceInfo 4294967295 - - - * * -> 1\n"));
}

// A journal that cannot be written is said once, with its reason, and never as a
// signal or a wait; every call goes on and succeeds.
void LibraryTest::journalFaultIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");  // the one line, %1 the path

    QTest::addRow("full device") << "full"
                                 << "bremmel: BREMMEL_JOURNAL: cannot write \"%1\": " + QString(std::strerror(ENOSPC));
    QTest::addRow("FIFO with no reader")
        << "fifo"
        << "bremmel: BREMMEL_JOURNAL: \"%1\" is a FIFO with no reader; the journal is not written";
    QTest::addRow("FIFO whose reader leaves")
        << "reader leaves"
        << "bremmel: BREMMEL_JOURNAL: cannot write \"%1\": " + QString(std::strerror(EPIPE));
    QTest::addRow("FIFO whose reader takes nothing")
        << "reader idles"
        << "bremmel: BREMMEL_JOURNAL: the reader of \"%1\" took nothing for 2 s; the journal stops";
}

void LibraryTest::journalFaultIsSaidOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir Dir;
    std::string Path = "/dev/full";
    int Reader = -1;
    if (kind != u"full") {
        Path = Dir.filePath(QStringLiteral("journal")).toStdString();
        QVERIFY2(mkfifo(Path.c_str(), 0600) == 0, std::strerror(errno));
        if (kind != u"fifo") Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    const QString Said = CaptureStderr([&] {
        sim::SetJournal(Path);
        QCOMPARE(GetDevices(), 0x1u);
        if (kind == u"reader leaves") {
            // The reader takes the first line, then goes.
            char Line[64] = {};
            QCOMPARE(read(Reader, Line, sizeof Line), ssize_t(25));
            QCOMPARE(QByteArray(Line), QByteArray("GetDevices -> 0x00000001\n"));
            close(Reader);
            Reader = -1;
        }
        // Far more than a FIFO holds, for a reader that takes nothing.
        int Failed = 0;
        for (int Call = 0; Call < 2000; ++Call) {
            Failed += CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200) != 0;
            Failed += CTR_8254Mode(3, 0, 0, 2) != StatusNoDevice;
        }
        QCOMPARE(Failed, 0);
        if (kind == u"reader leaves") {
            // The journal stopped there: a second reader finds no writer, only the end.
            Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(Reader >= 0);
            QCOMPARE(GetDevices(), 0x1u);
            char Line[64] = {};
            QCOMPARE(read(Reader, Line, sizeof Line), ssize_t(0));
        }
        sim::SetJournal(std::nullopt);
    });
    if (Reader >= 0) close(Reader);
    QCOMPARE(Said, said.arg(QString::fromStdString(Path)) + u'\n');
}

QTEST_GUILESS_MAIN(LibraryTest)
#include "tst_library.moc"
