// Linked into the start-up benchmark's own builds of a program, never into Varnock
// itself: once the first window has been exposed and painted, the program writes
// "shown TITLE" on its standard output and ends at once. The benchmark times a
// program from its launch to that line.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <unistd.h>

namespace {

class QuitWhenShown : public QObject {
public:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() != QEvent::Expose || Done) return false;
        auto *Window = qobject_cast<QWindow *>(Watched);
        if (!Window || !Window->isVisible()) return false;
        Done = true;
        // Queued, so that it runs once the exposure has been handled: the widgets
        // repaint the window's backing store while the expose event is delivered.
        QMetaObject::invokeMethod(
            this, [Title = Window->title().toUtf8()] { Report(Title); }, Qt::QueuedConnection);
        return false;
    }

private:
    static void Report(const QByteArray &Title)
    {
        const QByteArray Line = "shown " + Title + '\n';
        const ssize_t Written = write(STDOUT_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
        _exit(Written == Line.size() ? 0 : 1);
    }
    bool Done = false;
};

void Install()
{
    QCoreApplication::instance()->installEventFilter(new QuitWhenShown);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
