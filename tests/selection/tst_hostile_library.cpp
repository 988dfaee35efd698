// The dialog and the start-up over a library that answers badly: lengths beyond the
// buffer, names without a terminator, failed queries that still fill in a product.
#include "control/MainUnit.h"
#include "device/Bremmel.h"
#include "selection/DetectUnit.h"
#include "tests/support/ScriptedDevice.h"

#include "tests/support/QtToolkit.h"
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace {

struct Reply {
    std::uint32_t Status;
    std::uint32_t Pid;
    std::uint32_t NameSize;  // answered whatever the capacity was
    QByteArray Bytes;        // written into the buffer, never more than it holds
};

void AnswerAtIndex3(const Reply &Answer)
{
    scripted::Reset();
    scripted::OnGetDevices = [] { return 1u << 3; };
    scripted::OnQuery = [Answer](std::uint32_t, std::uint32_t *Pid, std::uint32_t *NameSize, char *Name) {
        if (Pid) *Pid = Answer.Pid;
        if (NameSize && Name) {
            std::memcpy(Name, Answer.Bytes.constData(), std::min<std::size_t>(Answer.Bytes.size(), *NameSize));
            *NameSize = Answer.NameSize;
        }
        return Answer.Status;
    };
}

}  // namespace

class HostileLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void failedStartupQueryOpensTheDialog();
};

void HostileLibraryTest::detection_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<quint32>("nameSize");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("compatible");

    const QByteArray Full(256, 'A');
    const QString FullName = QStringLiteral("3: ") + QString(256, QLatin1Char('A'));
    QTest::addRow("length past the buffer") << 0u << 0x8020u << 1000u << Full << FullName << true;
    QTest::addRow("length 2^32-1") << 0u << 0x8020u << 0xFFFFFFFFu << Full << FullName << true;
    QTest::addRow("no terminator") << 0u << 0x8020u << 5u << QByteArray("Korvaltjunk") << "3: Korva" << true;
    QTest::addRow("terminator inside the length")
        << 0u << 0x8020u << 11u << QByteArray("Kor\0valtjun", 11) << "3: Kor" << true;
    QTest::addRow("length 0") << 0u << 0x1111u << 0u << QByteArray("Korvalt") << "3:  <not for this sample>" << false;
    QTest::addRow("bytes that are not UTF-8")
        << 0u << 0x8020u << 3u << QByteArray("\xFF\xFE\x80") << "3: \uFFFD\uFFFD\uFFFD" << true;
    QTest::addRow("failed query, product filled in anyway")
        << 7u << 0x8020u << 7u << QByteArray("Korvalt") << "3:  <not for this sample>" << false;
}

void HostileLibraryTest::detection()
{
    QFETCH(quint32, status);
    QFETCH(quint32, pid);
    QFETCH(quint32, nameSize);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, row);
    QFETCH(bool, compatible);

    AnswerAtIndex3({status, pid, nameSize, bytes});
    TDetectForm Dialog(nullptr);
    QCOMPARE(Dialog.DeviceList->Count(), 8);
    QCOMPARE(Dialog.DeviceList->Item(3), row);
    QCOMPARE(DeviceCompatible[3], compatible);
}

void HostileLibraryTest::failedStartupQueryOpensTheDialog()
{
    // The default query fails yet claims a compatible product: the product is not
    // looked at, and the dialog opens.
    scripted::Reset();
    scripted::OnQuery = [](std::uint32_t, std::uint32_t *Pid, std::uint32_t *, char *) {
        if (Pid) *Pid = CompatibleProductID;
        return 5u;
    };
    bool Opened = false;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (auto *Dialog = ActiveModalForm<TDetectForm>()) {
            Opened = true;
            Native(Dialog)->close();
        }
    });
    Poll.start(5);
    TMainForm Form;
    QVERIFY(Opened);
    QCOMPARE(scripted::Calls, (std::vector<std::string>{"QueryDeviceInfo 4294967293", "GetDevices"}));
}

QTEST_MAIN(HostileLibraryTest)
#include "tst_hostile_library.moc"
