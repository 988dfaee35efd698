// The start-up baseline: the least a Qt Widgets program does to show a window of
// fourteen labelled sliders, at the control window's size. It uses Qt's default
// font and a plain grid layout, and reaches no device.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication Application(argc, argv);
    QWidget Window;
    Window.setWindowTitle(QStringLiteral("Baseline"));
    auto *Grid = new QGridLayout(&Window);
    for (int Row = 0; Row < 14; ++Row) {
        Grid->addWidget(new QLabel(QStringLiteral("CTR%1: 0%").arg(Row + 1)), Row, 0);
        auto *Slider = new QSlider(Qt::Horizontal);
        Slider->setRange(0, 200);
        Slider->setTickPosition(QSlider::TicksBelow);
        Grid->addWidget(Slider, Row, 1);
    }
    Window.resize(971, 686);
    Window.show();
    return QApplication::exec();
}
