// The simulated board library through its four calls: board lists good and bad, the
// default index, statuses, the NameSize capacity rule and the journal's lines.
#include "Stderr.h"
#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace bremmel;

namespace {

// Name is filled only when Status is 0; a refused query leaves it empty, so a test must check
// Status before it reads meaning into the other two.
struct Answer {
    std::uint32_t Status;
    std::uint32_t Pid;
    QByteArray Name;
};

// Size goes in as the room in Name and comes back as the name's length, so the result is cut by
// Size and doesn't depend on a terminator. After a refused query Size still holds 256, which is
// why the name is dropped unless Status is 0.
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
    // Qt Test runs this before every data row as well as every plain test. The board list belongs
    // to the library, not to this object, so without the reset one row's boards would still be
    // there for the next. Unset gives one board, "Korvalt" at index 0, which several tests below
    // rely on.
    void init() { sim::SetBoardList(std::nullopt); }

    void boardList_data();
    void boardList();
    void mistypedBoardList_data();
    void mistypedBoardList();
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
    void journalOnAFullFileSystem_data();
    void journalOnAFullFileSystem();
    void journalNamesAForwardedCallThatNeverReturns();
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
    // As `set BREMMEL_BOARDS="..."` leaves it on Windows: the quotes are the value's.
    QTest::addRow("in quotes") << QVariant(QStringLiteral("\"2:0x8020:A;5:0x8020:B\"")) << 0x0u << 0u << QByteArray()
                               << Bad +
                                      QStringLiteral("1 \"\\\"2:0x8020:A\": index \"\\\"2\" is not a number from 0 to "
                                                     "31; the list is in quotes, which are part of the value: set it "
                                                     "without them");
}

// A list that reads as something else than its writer meant is still read as
// written (a name may hold a comma), with a line for what looks mistyped.
void LibraryTest::mistypedBoardList_data()
{
    QTest::addColumn<QString>("setting");  // a file's lines where it starts with '@'
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QStringList>("said");  // each line after "bremmel: BREMMEL_BOARDS: "

    const QString Comma = QStringLiteral(" after a comma: one board, as written; boards are separated by \";\"");
    QTest::addRow("a comma between two boards")
        << "2:0x1234:Bench meter,5:0x8020:Korvalt" << 0x4u
        << QStringList{QStringLiteral("entry 1 \"2:0x1234:Bench meter,5:0x8020:Korvalt\": the name \"Bench "
                                      "meter,5:0x8020:Korvalt\" holds \"5:0x8020:\"") +
                       Comma};
    QTest::addRow("a comma, blanks and a decimal id")
        << "1:0x8020:A;2:0x1234:B , 7 : 32800 :C" << 0x6u
        << QStringList{
               QStringLiteral(
                   "entry 2 \"2:0x1234:B , 7 : 32800 :C\": the name \"B , 7 : 32800 :C\" holds \" 7 : 32800 :\"") +
               Comma};
    QTest::addRow("a comma in a name, nothing like a board")
        << "2:0x1234:Meter, rack 3: top, 40:1:" << 0x4u << QStringList{};
    QTest::addRow("the Korvalt's id without its 0x")
        << "5:8020:Korvalt" << 0x20u
        << QStringList{QStringLiteral("entry 1 \"5:8020:Korvalt\": product id 8020 is decimal (0x1f54), not the "
                                      "Korvalt's 0x8020")};
    QTest::addRow("the Korvalt's id in decimal") << "5:32800:Korvalt" << 0x20u << QStringList{};
    QTest::addRow("four digits, no Korvalt in hex") << "5:1234:Meter;6:0801:Other" << 0x60u << QStringList{};
    QTest::addRow("in a file, each said")
        << "@2:0x1234:A,5:0x8020:B\n6:8020:C\n"
        << 0x44u
        << QStringList{QStringLiteral("%1: line 1 \"2:0x1234:A,5:0x8020:B\": the name \"A,5:0x8020:B\" holds "
                                      "\"5:0x8020:\" after a comma: one board, as written; each board takes a line "
                                      "of its own"),
                       QStringLiteral("%1: line 2 \"6:8020:C\": product id 8020 is decimal (0x1f54), not the "
                                      "Korvalt's 0x8020")};
}

void LibraryTest::mistypedBoardList()
{
    QFETCH(QString, setting);
    QFETCH(quint32, mask);
    QFETCH(QStringList, said);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("boards"));
    if (setting.startsWith(u'@')) {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(setting.mid(1).toUtf8());
        File.close();
        setting = u'@' + Path;
    }
    const QString Said = CaptureStderr([&] {
        sim::SetBoardList(setting.toStdString());
        QCOMPARE(GetDevices(), mask);
    });
    QStringList Expected;
    for (const QString &Line : said) Expected << QStringLiteral("bremmel: BREMMEL_BOARDS: ") + Line.arg(Path);
    QCOMPARE(Said.split(u'\n', Qt::SkipEmptyParts), Expected);
    // A file read again says nothing new.
    QCOMPARE(CaptureStderr([] { GetDevices(); }), QString());
}

void LibraryTest::boardList()
{
    QFETCH(QVariant, setting);
    QFETCH(quint32, mask);
    QFETCH(quint32, defaultPid);
    QFETCH(QByteArray, defaultName);
    QFETCH(QString, error);

    // The fault is said while the list is being set, so the call itself has to run inside the
    // capture. An invalid QVariant becomes nullopt, which keeps "unset" apart from a list that is
    // set but empty.
    const QString Said = CaptureStderr(
        [&] { sim::SetBoardList(setting.isValid() ? std::optional(setting.toString().toStdString()) : std::nullopt); });
    if (error.isEmpty()) {
        QCOMPARE(Said, QString());
    } else {
        // Together these three checks prove a single complete line: the expected start, one line
        // break, and that break at the very end.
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
    // Writes the byte-order mark, then each 16-bit unit as two bytes, low byte first when Little
    // is set: U+03A9 becomes a9 03, or 03 a9 otherwise. It works on units, not characters, so a
    // lone surrogate passes through unchanged, which one row below needs.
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
    // Without a mark nothing is decoded: the single byte e4 isn't valid UTF-8 here, yet it must
    // come back as it was.
    QTest::addRow("no mark: the bytes as they stand") << QByteArray("5:0x8020:Z\xe4hler") << QByteArray("Z\xe4hler");
    QTest::addRow("UTF-8 with a mark") << "\xef\xbb\xbf" + Text << QByteArray("Z\xc3\xa4hler \xce\xa9");
    QTest::addRow("UTF-16 LE with a mark") << Utf16(Wide, true) << QByteArray("Z\xc3\xa4hler \xce\xa9");
    QTest::addRow("UTF-16 BE with a mark") << Utf16(Wide, false) << QByteArray("Z\xc3\xa4hler \xce\xa9");
    // Half a surrogate pair has no UTF-8 form, so it comes back as U+FFFD, the bytes ef bf bd. The
    // expected literal is split before "B" because B is a hex digit and would otherwise be read
    // into the escape.
    QTest::addRow("UTF-16 with a lone surrogate")
        << Utf16(QStringLiteral("5:1:A") + QChar(0xd800) + QStringLiteral("B\n"), true)
        << QByteArray("A\xef\xbf\xbd"
                      "B");
    // The lone byte 41 is half a unit; it turns into one U+FFFD at the end of the name instead of
    // being dropped or refusing the file.
    QTest::addRow("UTF-16 with an odd last byte")
        << Utf16(QStringLiteral("5:1:AB"), true) + QByteArray("\x41") << QByteArray("AB\xef\xbf\xbd");
    // The mark counts only at the very start. After a line break its bytes belong to the second
    // line's index field, which then is no number.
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
    // An empty expected name stands for a file that must be refused, and the refusal must blame
    // the index field.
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
    // The array's size includes the terminating zero, hence the "- 1" wherever it is written: the
    // reader must get just the text.
    static constexpr char List[] = "# two boards\n2:0x8020:A\n5:0x8020:B\n";
    QTemporaryDir Dir;
    std::string Path = Dir.filePath(QStringLiteral("boards")).toStdString();
    int Ends[2] = {-1, -1};
    std::thread Writer;
    if (kind == u"pipe") {
        // As the shell's <(...) gives it: /dev/fd/N of a pipe whose writer is done.
        QCOMPARE(pipe(Ends), 0);
        // The list is far smaller than a pipe's buffer, so this write can't block although nobody
        // is reading yet. Closing the write end next lets the library reach the end of the file.
        QCOMPARE(write(Ends[1], List, sizeof List - 1), ssize_t(sizeof List - 1));
        close(Ends[1]);
        // The path names the descriptor itself, so the read end must stay open until both
        // detections are over; it is closed at the end of the test.
        Path = "/dev/fd/" + std::to_string(Ends[0]);
    } else if (kind == u"null") {
        // The null device ends at once, which counts as a list without boards and not as a fault.
        Path = "/dev/null";
    } else {
        QVERIFY2(mkfifo(Path.c_str(), 0600) == 0, std::strerror(errno));
        if (kind == u"fifo with a writer") {
            Writer = std::thread([Path] {
                // The pause lets the library open the FIFO first, so that the list arrives while
                // it is already waiting.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // Opened for writing with O_NONBLOCK, a FIFO without a reader fails at once
                // instead of blocking. The thread therefore ends either way and the join below
                // can't hang.
                const int Fifo = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
                if (Fifo < 0) return;  // no reader: the list was not read
                (void)!write(Fifo, List, sizeof List - 1);
                close(Fifo);
            });
        }
    }
    const auto Start = std::chrono::steady_clock::now();
    const QString Said = CaptureStderr([&] { sim::SetBoardList("@" + Path); });
    // The join comes before the next check because a failed QVERIFY returns from the test, and
    // destroying a thread that is still joinable ends the program.
    if (Writer.joinable()) Writer.join();
    // Leaves room for the 2 s wait and a slow machine, but fails if the library waits for that
    // time twice.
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
    // Far below the 2 s wait, so a second wait on the silent FIFO would show here.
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

    // Counter 14 and mode 5 are the highest values accepted; the rows for counter 15 and mode 6
    // sit just past them.
    QTest::addRow("present board") << 2u << 0u << 14u << 5u << 0u;
    QTest::addRow("default index") << DefaultDeviceIndex << 0u << 0u << 2u << 0u;
    QTest::addRow("absent index") << 3u << 0u << 1u << 1u << StatusNoDevice;
    // 40 has no bit in a 32-bit mask. It must be answered like any absent board, not wrapped round
    // to index 8.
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
    else if (counter < Board::CounterCount)
        QCOMPARE(Programmed, CounterProgramming{});
}

void LibraryTest::nameCapacity_data()
{
    // NameSize carries the capacity in and the number of name bytes written out, the terminator
    // not counted.
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<QByteArray>("written");  // the buffer's first bytes afterwards

    // The buffer starts as 12 bytes of '#'; the name is "Korvalt".
    QTest::addRow("room to spare: name and terminator") << 12u << 7u << QByteArray("Korvalt\0####", 12);
    // With capacity 7 the name fills the room and no zero follows, yet the call succeeds with size
    // 7. A caller must go by the size, as a terminator comes only when there is a byte to spare.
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
    // The fill makes every written byte visible. The whole buffer is compared afterwards, so a
    // write past the capacity fails the row too.
    std::memset(Buffer, '#', sizeof Buffer);
    std::uint32_t NameSize = capacity;
    // The status is 0 even when the name is cut, so the returned size is all that tells how much
    // was written.
    QCOMPARE(QueryDeviceInfo(0, nullptr, &NameSize, Buffer, nullptr, nullptr), 0u);
    QCOMPARE(NameSize, size);
    QCOMPARE(QByteArray(Buffer, sizeof Buffer), written);
}

void LibraryTest::nullPointersAreLeftAlone()
{
    std::uint32_t Pid = 0;
    QCOMPARE(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr), 0u);
    QCOMPARE(Pid, CompatibleProductID);

    // With a size but no buffer, the call still reports the length, 7 for "Korvalt".
    std::uint32_t NameSize = 256;
    QCOMPARE(QueryDeviceInfo(0, nullptr, &NameSize, nullptr, nullptr, nullptr), 0u);
    QCOMPARE(NameSize, 7u);

    // A name buffer without its size cannot be written safely: refused, nothing written.
    char Name[4] = {'#', '#', '#', '#'};
    // 1 is not the product id of the board queried, so a write made before the refusal would show.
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
    // The default index resolves to the lowest board listed, so this programs board 1; board 3
    // must not see the count.
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 4, 1, 150);
    CTR_8254Mode(3, 0, 4, 1);
    QCOMPARE(sim::Programming(1, 4), (CounterProgramming{1, 150}));
    QCOMPARE(sim::Programming(3, 4), (CounterProgramming{1, std::nullopt}));
    // Setting the mode alone forgets the count 150 given earlier, even though the mode is the
    // same.
    CTR_8254Mode(1, 0, 4, 1);
    QCOMPARE(sim::Programming(1, 4), (CounterProgramming{1, std::nullopt}));
    // An index without a board gives nullopt, unlike a board's untouched counter, which gives an
    // empty CounterProgramming.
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
    // The count runs on across tests, so the calls made here are measured as a difference.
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
    // The journal is turned off before the comparison, since a failed QCOMPARE returns at once and
    // would leave later tests writing to it.
    sim::SetJournal(std::nullopt);
    // In a query's line "*" is a pointer given and "-" a null one, while the name size appears as
    // its value on entry, 256. Refused calls are logged as well, with their status after the
    // arrow.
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

namespace {

// Runs Child in a process of its own, with its standard error sent to Said; returns
// how that process ended (waitpid's status).
template <class Action>
int RunApart(const QString &Said, Action &&Child)
{
    const QByteArray SaidName = Said.toLocal8Bit();
    const pid_t Process = fork();
    if (Process == 0) {
        const int Out = open(SaidName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (Out < 0 || dup2(Out, 2) < 0) _exit(3);
        _exit(Child());
    }
    int Status = 0;
    if (Process < 0 || waitpid(Process, &Status, 0) != Process) return -1;
    return Status;
}

QByteArray Contents(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// On a full file system a line goes in whole or not at all, and once there is room
// again, a line says how many calls are missing. A small tmpfs, mounted in a mount
// namespace of the test's own (as root, as CI runs), is filled up meanwhile. A
// forwarded call's line goes out in two writes, its start before the maker's call
// and its end after: when the end finds no room, its start is taken back with it.
void LibraryTest::journalOnAFullFileSystem_data()
{
    QTest::addColumn<bool>("Forwarded");
    QTest::newRow("simulated") << false;
    QTest::newRow("forwarded") << true;
}

void LibraryTest::journalOnAFullFileSystem()
{
    QFETCH(bool, Forwarded);
    QTemporaryDir Dir;
    const QString Small = Dir.filePath(QStringLiteral("small")), Kept = Dir.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkdir(Small));
    constexpr int Before = 20, WhileFull = 400, After = 20;
    const int Ended = RunApart(Dir.filePath(QStringLiteral("said")), [&] {
        const QByteArray Mount = Small.toLocal8Bit();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", Mount.constData(), "tmpfs", 0, "size=64k") != 0)
            return 10;
        const std::string Journal = Mount.toStdString() + "/journal", Filler = Mount.toStdString() + "/filler";
        sim::SetBoardList(std::nullopt);
        sim::SetJournal(Journal);
        // The crashing stand-in answers CTR_8254Mode, and ends the process in
        // CTR_8254ModeLoad alone.
        if (Forwarded && !sim::SetForward(std::string(CRASHING_MAKER)).empty()) return 12;
        std::uint16_t Call = 0;
        const auto Calls = [&](int Count) {
            for (int I = 0; I < Count; ++I, ++Call)
                if (Forwarded)
                    CTR_8254Mode(DefaultDeviceIndex, 0, Call % 15, 1);
                else
                    CTR_8254ModeLoad(DefaultDeviceIndex, 0, Call % 15, 2, Call);
        };
        Calls(Before);
        // The journal's last page left with room for the next line's start and a few
        // bytes more, so that the line's end finds the file system full (a padding
        // line, "#" and blanks, makes it so).
        const std::string Counter = std::to_string(Call % 15),
                          Head = Forwarded ? "CTR_8254Mode 4294967293 0 " + Counter + " 1"
                                           : "CTR_8254ModeLoad 4294967293 0 " + Counter + " 2 " + std::to_string(Call);
        struct stat Status {};
        if (stat(Journal.c_str(), &Status) != 0) return 13;
        constexpr std::size_t Page = 4096;  // what a tmpfs gives a file at a time
        const std::size_t Room = Page - static_cast<std::size_t>(Status.st_size) % Page;
        std::size_t Padding = (Room + 2 * Page - Head.size() - 5) % Page;
        if (Padding < 2) Padding += Page;
        const std::string Pad = "#" + std::string(Padding - 2, ' ') + "\n";
        const int Padded = open(Journal.c_str(), O_WRONLY | O_APPEND);
        if (Padded < 0 || write(Padded, Pad.data(), Pad.size()) != ssize_t(Pad.size())) return 14;
        close(Padded);
        // Every page taken, down to the last byte the file system gives.
        const int Fill = open(Filler.c_str(), O_WRONLY | O_CREAT, 0600);
        static const char Block[4096] = {};
        for (std::size_t Size = sizeof Block; Size > 0; Size /= 2)
            while (write(Fill, Block, Size) == ssize_t(Size)) {
            }
        close(Fill);
        Calls(WhileFull);
        unlink(Filler.c_str());
        Calls(After);
        sim::SetJournal(std::nullopt);
        // The journal, where the test outside the namespace can read it.
        QFile From(QString::fromStdString(Journal)), To(Kept);
        return From.open(QIODevice::ReadOnly) && To.open(QIODevice::WriteOnly) && To.write(From.readAll()) >= 0 ? 0
                                                                                                                : 11;
    });
    QVERIFY2(!WIFEXITED(Ended) || WEXITSTATUS(Ended) != 10,
             "no tmpfs could be mounted in a mount namespace: the test needs root (CAP_SYS_ADMIN), as CI runs");
    QVERIFY2(!WIFEXITED(Ended) || WEXITSTATUS(Ended) != 12, "the stand-in maker's library was refused");
    QVERIFY2(WIFEXITED(Ended) && WEXITSTATUS(Ended) == 0,
             qPrintable(QStringLiteral("the process on the small file system ended with %1").arg(Ended)));

    const QStringList Lines = QString::fromLatin1(Contents(Kept)).split(u'\n');
    QCOMPARE(Lines.last(), QString());  // the last line ends
    const QRegularExpression CallLine(Forwarded
                                          ? QStringLiteral("^CTR_8254Mode 4294967293 0 (\\d+) 1 -> 0 in \\d+\\.\\d us$")
                                          : QStringLiteral("^CTR_8254ModeLoad 4294967293 0 (\\d+) 2 (\\d+) -> 0$"));
    const QRegularExpression GapLine(
        QStringLiteral("^# (\\d+) calls? missing here: the journal could not be written$"));
    int Next = 0, Gaps = 0;
    for (qsizetype I = 0; I + 1 < Lines.size(); ++I) {
        if (Lines[I].trimmed() == u"#") continue;  // the padding
        if (const auto Gap = GapLine.match(Lines[I]); Gap.hasMatch()) {
            Next += Gap.captured(1).toInt();
            ++Gaps;
            continue;
        }
        const auto Whole = CallLine.match(Lines[I]);
        QVERIFY2(Whole.hasMatch(), qPrintable(QStringLiteral("line %1 is torn: \"%2\"").arg(I + 1).arg(Lines[I])));
        if (!Forwarded) QCOMPARE(Whole.captured(2).toInt(), Next);
        QCOMPARE(Whole.captured(1).toInt(), Next % 15);
        ++Next;
    }
    QCOMPARE(Next, Before + WhileFull + After);
    QCOMPARE(Gaps, 1);
    // The fault itself is said once, on standard error.
    QCOMPARE(QString::fromLocal8Bit(Contents(Dir.filePath(QStringLiteral("said")))),
             QStringLiteral("bremmel: BREMMEL_JOURNAL: cannot write \"%1/journal\": %2\n")
                 .arg(Small, QString::fromLocal8Bit(std::strerror(ENOSPC))));
}

// A forwarded call's line is begun before the maker's library takes the call, so
// that a maker's library that ends the process there leaves the journal naming it.
void LibraryTest::journalNamesAForwardedCallThatNeverReturns()
{
    QTemporaryDir Dir;
    const QString Journal = Dir.filePath(QStringLiteral("journal"));
    const int Ended = RunApart(Dir.filePath(QStringLiteral("said")), [&] {
        // The process ends as the crash it stands for: Qt Test's own handler would
        // attach a debugger for a stack dump, which never returns from a process that
        // has the pass-through's watch thread beside its own.
        std::signal(SIGABRT, SIG_DFL);
        sim::SetJournal(Journal.toStdString());
        if (!sim::SetForward(std::string(CRASHING_MAKER)).empty()) return 10;
        GetDevices();
        CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1);
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);  // the maker's library ends the process here
        return 0;
    });
    QVERIFY2(WIFSIGNALED(Ended) && WTERMSIG(Ended) == SIGABRT,
             qPrintable(QStringLiteral("the process ended with %1: %2")
                            .arg(Ended)
                            .arg(QString::fromLocal8Bit(Contents(Dir.filePath(QStringLiteral("said")))))));
    const QString Text = QString::fromLatin1(Contents(Journal));
    static const QRegularExpression Expected(QStringLiteral("^GetDevices -> 0x00000001 in \\d+\\.\\d us\n"
                                                            "CTR_8254Mode 4294967293 0 3 1 -> 0 in \\d+\\.\\d us\n"
                                                            "CTR_8254ModeLoad 4294967293 0 0 2 200$"));
    QVERIFY2(Expected.match(Text).hasMatch(), qPrintable(Text));
}

QTEST_GUILESS_MAIN(LibraryTest)
#include "tst_library.moc"
