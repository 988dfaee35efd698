// The least a Qt program that looks at something every 20 ms can cost: a shown
// window and a timer whose ticks do nothing. The baseline of the scope's processor
// time on a steady board (bench_scope_window).
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication Application(argc, argv);
    QWidget Window;
    Window.resize(1100, 510);
    Window.show();
    QTimer Timer;
    Timer.start(20);
    return QApplication::exec();
}
