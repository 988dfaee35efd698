// The selection dialog over the simulated library: the rows, the status text, which
// rows Go accepts, and a redetection after a board was plugged in.
#include "selection/DetectUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <langinfo.h>

namespace {

// The rows as the list shows them; they must be the rows the dialog holds.
QStringList Rows(const TDetectForm &Dialog)
{
    QStringList Texts, Shown;
    for (int Row = 0; Row < Dialog.DeviceList->Count(); ++Row) Texts << ToQString(Dialog.DeviceList->Item(Row));
    const auto *List = Native<QListWidget>(Dialog.DeviceList);
    for (int Row = 0; Row < List->count(); ++Row) Shown << List->item(Row)->text();
    return Texts == Shown ? Shown : QStringList{QStringLiteral("shown:")} + Shown + QStringList{"held:"} + Texts;
}

QStringList EmptyRows()
{
    QStringList Texts;
    for (int Row = 0; Row < 8; ++Row) Texts << QStringLiteral("%1: <no device at this index>").arg(Row);
    return Texts;
}

QString Compatible()
{
    QString Flags;
    for (bool Flag : DeviceCompatible) Flags += Flag ? QLatin1Char('1') : QLatin1Char('0');
    return Flags;
}

const QString Found = QStringLiteral("Select the device you want to work with and click Go.");
const QString NotFound = QStringLiteral("No compatible devices found; your device may not be installed, or may not "
                                        "be installed properly. Click Redetect to check again.");

}  // namespace

class DetectTest : public QObject {
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void redetectAfterPluggingIn();
    void systemCodePage_data();
    void systemCodePage();
    void enterActsAsGo_data();
    void enterActsAsGo();
    void longestRowScrollsIntoView();
    void layout_data();
    void layout();
    void tabOrder();
};

void DetectTest::detection_data()
{
    QTest::addColumn<QString>("boards");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("compatible");
    QTest::addColumn<int>("goRow");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("mask 0") << QString() << EmptyRows() << NotFound << "00000000" << 0 << false;
    QStringList Three = EmptyRows();
    Three[3] = QStringLiteral("3: Korvalt");
    QTest::addRow("compatible board at 3") << "3:0x8020:Korvalt" << Three << Found << "00010000" << 3 << true;
    QTest::addRow("compatible board at 3, Go on empty row 0")
        << "3:0x8020:Korvalt" << Three << Found << "00010000" << 0 << false;
    QStringList Two = EmptyRows();
    Two[2] = QStringLiteral("2: Bench meter <not for this sample>");
    QTest::addRow("foreign board at 2") << "2:0x1234:Bench meter" << Two << NotFound << "00000000" << 2 << false;
    QTest::addRow("boards only above 7") << "9:0x8020:Korvalt;31:0x8020:Korvalt" << EmptyRows() << NotFound
                                         << "00000000" << 0 << false;
    QStringList Named = EmptyRows();
    Named[0] = QStringLiteral("0: Zähler (Labor)");
    Named[7] = QStringLiteral("7: ");
    QTest::addRow("8-bit name, empty name")
        << "0:0x8020:Z\xC3\xA4hler (Labor);7:0x8020:" << Named << Found << "10000001" << 7 << true;
    // A name's control characters are shown as escapes, on the row's one line; an
    // override in it turns only the name; a name cut at the dialog's 256 bytes inside a
    // character ends before that character.
    QStringList Odd = EmptyRows();
    Odd[2] = QStringLiteral("2: Two\\nlines\\t\\x1B <not for this sample>");
    Odd[3] = QStringLiteral("3: \u2068\u202Eevil\u2069 <not for this sample>");
    Odd[4] = QStringLiteral("4: ") + QString(255, QLatin1Char('a'));
    QTest::addRow("control characters, an override, a cut character")
        << "2:0x1234:Two\nlines\t\x1B;3:0x1234:\xE2\x80\xAE"
           "evil;4:0x8020:" +
               QString(255, QLatin1Char('a')) + "\xC3\xA4"
        << Odd << Found << "00001000" << 4 << true;
}

void DetectTest::detection()
{
    QFETCH(QString, boards);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    QFETCH(QString, compatible);
    QFETCH(int, goRow);
    QFETCH(bool, accepted);

    bremmel::sim::SetBoardList(boards.toStdString());
    TDetectForm Dialog(nullptr);
    QCOMPARE(Rows(Dialog), rows);
    QCOMPARE(Dialog.StatusMemo->Text(), status);
    QCOMPARE(Compatible(), compatible);
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 0);

    const int Beeps = MessageBeepCount();
    Dialog.DeviceList->SetItemIndex(goRow);
    Dialog.GoButton->Click();
    QCOMPARE(Dialog.ModalResult(), accepted ? TModalResult::Ok : TModalResult::None);
    QCOMPARE(MessageBeepCount() - Beeps, accepted ? 0 : 1);
    QCOMPARE(Dialog.DeviceIndex, accepted ? quint32(goRow) : 0u);
}

void DetectTest::redetectAfterPluggingIn()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("boards"));
    auto Plug = [&](const QByteArray &Text) {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text);
    };
    Plug("# nothing plugged in yet\n");
    bremmel::sim::SetBoardList("@" + Path.toStdString());
    TDetectForm Dialog(nullptr);
    QCOMPARE(Rows(Dialog), EmptyRows());
    const int Beeps = MessageBeepCount();
    Dialog.GoButton->Click();
    QCOMPARE(MessageBeepCount(), Beeps + 1);

    // Boards at 0 and 6: Go on no row must not fall back to row 0.
    Plug("0:0x8020:Korvalt\n6:0x8020:Korvalt\n");
    Dialog.DetectButton->Click();
    QStringList Six = EmptyRows();
    Six[0] = QStringLiteral("0: Korvalt");
    Six[6] = QStringLiteral("6: Korvalt");
    QCOMPARE(Rows(Dialog), Six);
    QCOMPARE(Dialog.StatusMemo->Text(), Found);
    QCOMPARE(Compatible(), QStringLiteral("10000010"));
    // Nothing is selected after a redetection, and Go refuses until a row is.
    QCOMPARE(Dialog.DeviceList->ItemIndex(), -1);
    Dialog.GoButton->Click();
    QCOMPARE(MessageBeepCount(), Beeps + 2);
    QCOMPARE(Dialog.ModalResult(), TModalResult::None);

    auto *List = Native<QListWidget>(Dialog.DeviceList);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(List->item(6)).center());
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 6);
    Dialog.GoButton->Click();
    QCOMPARE(Dialog.ModalResult(), TModalResult::Ok);
    QCOMPARE(Dialog.DeviceIndex, 6u);
    QCOMPARE(MessageBeepCount(), Beeps + 2);

    // A double-click (its first press, then the double-click itself) chooses the row
    // it lands on, row 0 as any other.
    Dialog.SetModalResult(TModalResult::None);
    const QPoint Row0 = List->visualItemRect(List->item(0)).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Row0);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Row0);
    QCOMPARE(Dialog.ModalResult(), TModalResult::Ok);
    QCOMPARE(Dialog.DeviceIndex, 0u);
    QCOMPARE(MessageBeepCount(), Beeps + 2);
}

void DetectTest::layout_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addRow("designed") << QSize(249, 157);
    QTest::addRow("larger") << QSize(400, 300);
}

// Names are 8-bit text in the code page of the user's locale. CTest runs this in a
// UTF-8, a Latin-1 and the C (ASCII) locale, naming the character set it must find.
void DetectTest::systemCodePage_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("utf8");
    QTest::addColumn<QString>("latin1");
    QTest::addColumn<QString>("ascii");

    QTest::addRow("Latin-1 e acute") << QByteArray("Caf\xE9") << QStringLiteral("Caf\uFFFD") << QStringLiteral("Café")
                                     << QStringLiteral("Caf\uFFFD");
    QTest::addRow("UTF-8 a umlaut") << QByteArray("Z\xC3\xA4hler") << QStringLiteral("Zähler")
                                    << QStringLiteral("ZÃ¤hler") << QStringLiteral("Z\uFFFD\uFFFDhler");
    QTest::addRow("no text in UTF-8") << QByteArray("\xFF\xFE ok") << QStringLiteral("\uFFFD\uFFFD ok")
                                      << QStringLiteral("ÿþ ok") << QStringLiteral("\uFFFD\uFFFD ok");
    QTest::addRow("sequence cut off at the end")
        << QByteArray("ab\xC3") << QStringLiteral("ab\uFFFD") << QStringLiteral("abÃ") << QStringLiteral("ab\uFFFD");
}

void DetectTest::systemCodePage()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, utf8);
    QFETCH(QString, latin1);
    QFETCH(QString, ascii);

    const QByteArray Expected = qgetenv("EXPECTED_CODESET").isEmpty() ? "UTF-8" : qgetenv("EXPECTED_CODESET");
    TDetectForm Probe(nullptr);  // the widgetset has taken the user's locale
    const QByteArray Codeset = nl_langinfo(CODESET);
    QVERIFY2(Codeset == Expected, "the locale's character set is " + Codeset + ", not " + Expected +
                                      ": is the locale generated (locale-gen)?");
    bremmel::sim::SetBoardList("6:0x8020:" + name.toStdString());
    TDetectForm Dialog(nullptr);
    QCOMPARE(Rows(Dialog)[6], QStringLiteral("6: ") + (Expected == "UTF-8"        ? utf8
                                                       : Expected == "ISO-8859-1" ? latin1
                                                                                  : ascii));
}

// Enter, on the keyboard or the keypad, on a focused button presses that button;
// anywhere else in the dialog it is a click on Go, the default button.
void DetectTest::enterActsAsGo_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("Return on the list, row 3") << "list" << int(Qt::Key_Return) << 3 << true;
    QTest::addRow("keypad Enter on the list, row 3") << "list" << int(Qt::Key_Enter) << 3 << true;
    QTest::addRow("Return on the list, empty row 0: beep") << "list" << int(Qt::Key_Return) << 0 << false;
    QTest::addRow("Return in the status text") << "memo" << int(Qt::Key_Return) << 3 << true;
    QTest::addRow("Return on Redetect: a detection") << "redetect" << int(Qt::Key_Return) << 3 << false;
    QTest::addRow("keypad Enter on Redetect: a detection") << "redetect" << int(Qt::Key_Enter) << 3 << false;
    QTest::addRow("Return on Go") << "go" << int(Qt::Key_Return) << 3 << true;
}

void DetectTest::enterActsAsGo()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(bool, accepted);

    bremmel::sim::SetBoardList("3:0x8020:Korvalt");
    TDetectForm Dialog(nullptr);
    Dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(Native(&Dialog)));
    Dialog.DeviceList->SetItemIndex(row);
    QWidget *Focus = focus == "list"       ? Native(Dialog.DeviceList)
                     : focus == "memo"     ? Native(Dialog.StatusMemo)
                     : focus == "redetect" ? Native(Dialog.DetectButton)
                                           : Native(Dialog.GoButton);
    Focus->setFocus(Qt::TabFocusReason);
    const QString Status = Native<QPlainTextEdit>(Dialog.StatusMemo)->toPlainText();
    const int Beeps = MessageBeepCount();
    QTest::keyClick(Focus, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(Dialog.ModalResult(), accepted ? TModalResult::Ok : TModalResult::None);
    QCOMPARE(Dialog.DeviceIndex, accepted ? quint32(row) : 0u);
    const bool Refused = !accepted && focus != "redetect";
    QCOMPARE(MessageBeepCount() - Beeps, Refused ? 1 : 0);
    // The key went to one button alone: the text took no line, and Redetect ran a
    // detection, which leaves no row selected, only where it was Enter's.
    QCOMPARE(Native<QPlainTextEdit>(Dialog.StatusMemo)->toPlainText(), Status);
    QCOMPARE(Dialog.DeviceList->ItemIndex(), focus == "redetect" ? -1 : row);
    QVERIFY(Native<QPushButton>(Dialog.GoButton)->isDefault());
}

// The list scrolls sideways far enough to show the end of its longest row.
void DetectTest::longestRowScrollsIntoView()
{
    bremmel::sim::SetBoardList("2:0x1234:Bench meter");
    TDetectForm Dialog(nullptr);
    Dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(Native(&Dialog)));
    auto *List = Native<QListWidget>(Dialog.DeviceList);
    QCOMPARE(List->item(2)->text(), QStringLiteral("2: Bench meter <not for this sample>"));
    const int TextWidth = List->fontMetrics().horizontalAdvance(List->item(2)->text());
    QVERIFY2(TextWidth > List->viewport()->width(), "the row fits without scrolling; the test shows nothing");
    List->horizontalScrollBar()->setValue(List->horizontalScrollBar()->maximum());
    const QRect Row = List->visualItemRect(List->item(2));
    QVERIFY2(Row.left() + TextWidth <= List->viewport()->width(),
             qPrintable(QStringLiteral("the row ends at %1, past the view's %2")
                            .arg(Row.left() + TextWidth)
                            .arg(List->viewport()->width())));
}

void DetectTest::layout()
{
    QFETCH(QSize, client);
    bremmel::sim::SetBoardList(std::nullopt);
    TDetectForm Dialog(nullptr);
    Dialog.Show();
    QWidget *Window = Native(&Dialog);
    QVERIFY(QTest::qWaitForWindowExposed(Window));
    Window->resize(client);
    QTRY_COMPARE(Window->size(), client);
    const int W = client.width(), H = client.height();
    QCOMPARE(Native(Dialog.StatusMemo)->geometry(), QRect(0, H - 57, W, 57));
    QCOMPARE(Native(Dialog.Panel1)->geometry(), QRect(W - 89, 0, 89, H - 57));
    QCOMPARE(Native(Dialog.DeviceList)->geometry(), QRect(0, 0, W - 89, H - 57));
    QCOMPARE(Native(Dialog.GoButton)->geometry(), QRect(8, 8, 73, 25));
    QCOMPARE(Native(Dialog.DetectButton)->geometry(), QRect(8, 40, 73, 25));
    auto *List = Native<QListWidget>(Dialog.DeviceList);
    QCOMPARE(List->visualItemRect(List->item(1)).height(), 13);
    // No smaller than both buttons and a row of the list above the status text.
    QCOMPARE(Window->minimumSize(), QSize(160, 130));
}

void DetectTest::tabOrder()
{
    bremmel::sim::SetBoardList(std::nullopt);
    TDetectForm Dialog(nullptr);
    Dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(Native(&Dialog)));
    QWidget *Go = Native(Dialog.GoButton), *List = Native(Dialog.DeviceList);
    Go->setFocus(Qt::TabFocusReason);
    QList<QWidget *> Visited{QApplication::focusWidget()};
    for (int Step = 0; Step < 4; ++Step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Visited << QApplication::focusWidget();
    }
    QCOMPARE(Visited, (QList<QWidget *>{Go, Native(Dialog.DetectButton), List, Native(Dialog.StatusMemo), Go}));
    // By keys alone: down the list to row 0's neighbour and back, then Go with the space bar.
    List->setFocus(Qt::TabFocusReason);
    QTest::keyClick(List, Qt::Key_Down);
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 1);
    QTest::keyClick(List, Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Go);
    QTest::keyClick(Go, Qt::Key_Space);
    QCOMPARE(Dialog.ModalResult(), TModalResult::Ok);
    QCOMPARE(Dialog.DeviceIndex, 0u);
}

QTEST_MAIN(DetectTest)
#include "tst_detect.moc"
