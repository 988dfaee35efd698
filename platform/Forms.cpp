#include "Forms.h"

#include "Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>

#include <atomic>

namespace {
bool TerminateRequested = false;
std::atomic<int> BeepCount{0};
}  // namespace

TForm::TForm(TForm *Owner) : QWidget(Owner, Owner ? Qt::Dialog : Qt::Window) {}

TForm::~TForm()
{
    if (ModalLoop) ModalLoop->exit();
}

void TForm::SetDesignFont(const QString &Family, int PixelHeight)
{
    QFont::insertSubstitution(Family, QStringLiteral("Sans Serif"));
    QFont Font(Family);
    Font.setPixelSize(PixelHeight);
    // The design's face is a narrow one; the sans-serif faces that stand in for it
    // run about a tenth wider, which would clip texts sized for it, such as a
    // frequency label's "CTR10: 5000000.00 Hz" in its 120 pixels.
    if (!QFontInfo(Font).exactMatch()) Font.setStretch(QFont::SemiCondensed);
    setFont(Font);
}

TModalResult TForm::ShowModal()
{
    Result = TModalResult::None;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop Loop;
    ModalLoop = &Loop;
    if (Result == TModalResult::None) Loop.exec(QEventLoop::DialogExec);
    ModalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return Result;
}

void TForm::SetModalResult(TModalResult Value)
{
    Result = Value;
    if (Result != TModalResult::None && ModalLoop) ModalLoop->exit();
}

void TForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (ShownBefore) return;
    ShownBefore = true;
    // The client area is centred: a window manager's frame is not known before the
    // window is first mapped.
    if (CentreOnFirstShow)
        if (const QScreen *Screen = screen()) {
            QRect Client = geometry();
            Client.moveCenter(Screen->availableGeometry().center());
            setGeometry(Client);
        }
}

void TForm::closeEvent(QCloseEvent *Event)
{
    if (ModalLoop && Result == TModalResult::None) SetModalResult(TModalResult::Cancel);
    QWidget::closeEvent(Event);
}

void TForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    AlignControls(*this);
}

TApplication::TApplication(int &Argc, char **Argv) : Qt(std::make_unique<QApplication>(Argc, Argv))
{
    TerminateRequested = false;
}

TApplication::~TApplication()
{
    MainForm.reset();
}

void TApplication::SetDesktopFileName(const QString &Id)
{
    QGuiApplication::setDesktopFileName(Id);
}

int TApplication::Run()
{
    if (TerminateRequested || !MainForm) return 0;
    MainForm->show();
    return QApplication::exec();
}

void TApplication::Terminate()
{
    TerminateRequested = true;
    QCoreApplication::quit();
}

bool TApplication::Terminated()
{
    return TerminateRequested;
}

void MessageBeep()
{
    ++BeepCount;
    QApplication::beep();
}

int MessageBeepCount()
{
    return BeepCount;
}

QString FromSystemCodePage(const char *Text, std::size_t Length)
{
    return QString::fromLocal8Bit(Text, static_cast<qsizetype>(Length));
}
