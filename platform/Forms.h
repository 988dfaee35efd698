// Windows, their modal runs, and the application object that owns the event loop.
#pragma once

#include <QWidget>

#include <cstddef>
#include <memory>

class QApplication;
class QEventLoop;

enum class TModalResult { None, Ok, Cancel };

// A top-level window. An owned window (a dialog) stays above its owner and is
// destroyed with it unless it is deleted first.
class TForm : public QWidget {
public:
    explicit TForm(TForm *Owner = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &Text) { setWindowTitle(Text); }
    void SetClientSize(int Width, int Height) { resize(Width, Height); }
    // The font of the design, at its pixel height at 96 dpi; where the family is
    // missing, Qt's substitution falls back to the system's sans-serif face.
    void SetDesignFont(const QString &Family, int PixelHeight);
    void SetCentred(bool Centred) { CentreOnFirstShow = Centred; }

    // Shows the window and runs events until ModalResult is set or the window is
    // closed, which ends it with Cancel; the other windows take no input meanwhile.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return Result; }
    void SetModalResult(TModalResult Value);

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    TModalResult Result = TModalResult::None;
    QEventLoop *ModalLoop = nullptr;
    bool CentreOnFirstShow = false;
    bool ShownBefore = false;
};

// The application object: created first, it creates the main window, runs the event
// loop, and ends it on Terminate.
class TApplication {
public:
    TApplication(int &Argc, char **Argv);
    ~TApplication();

    // The id of the program's desktop entry, so that a desktop shows its windows
    // with the entry's name and icon.
    void SetDesktopFileName(const QString &Id);

    template <class Form>
    void CreateForm(Form *&Reference)
    {
        Reference = new Form();
        if (!MainForm) MainForm.reset(Reference);
    }
    // Shows the main window and runs the event loop until the main window is closed
    // or Terminate is called; returns at once when Terminate came first.
    int Run();
    // Ends the event loop; a request made before Run means Run never starts it.
    static void Terminate();
    static bool Terminated();

private:
    std::unique_ptr<QApplication> Qt;
    std::unique_ptr<TForm> MainForm;
};

// The system's default beep. Every beep is counted, so a test can see it.
void MessageBeep();
int MessageBeepCount();

// 8-bit text in the system's code page (the locale's character set) to Unicode.
QString FromSystemCodePage(const char *Text, std::size_t Length);
