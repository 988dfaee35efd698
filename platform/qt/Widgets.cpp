// What a paint box's widget does: its picture, painted whole into the window's back
// buffer through the toolkit's canvas.
#include "Private.h"

#include <QPaintEvent>
#include <QPainter>

#include <span>

namespace QtNative {

namespace {

QColor ToQColor(TColor Color)
{
    return {Color.R, Color.G, Color.B};
}

class QtCanvas final : public TCanvas {
public:
    explicit QtCanvas(QPainter &Painter) : FPainter(Painter) {}

    void FillRect(const TRect &Rect, TColor Color) override
    {
        FPainter.fillRect(Rect.Left, Rect.Top, Rect.Width, Rect.Height, ToQColor(Color));
    }
    void Polyline(std::span<const TPoint> Points, TColor Color) override
    {
        if (Points.empty()) return;
        FPainter.setPen(QPen(ToQColor(Color), 0));
        FLine.resize(static_cast<qsizetype>(Points.size()));
        for (std::size_t I = 0; I < Points.size(); ++I) FLine[static_cast<qsizetype>(I)] = {Points[I].X, Points[I].Y};
        if (FLine.size() == 1)
            FPainter.drawPoint(FLine.front());
        else
            FPainter.drawPolyline(FLine.constData(), static_cast<int>(FLine.size()));
    }
    void TextAt(int X, int Y, TStringView Text, TColor Color) override
    {
        FPainter.setPen(ToQColor(Color));
        FPainter.drawText(QRect(X, Y, 1 << 14, 1 << 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQt(Text));
    }

private:
    QPainter &FPainter;
    QVector<QPoint> FLine;
};

// Qt paints a widget into the window's back buffer and shows the buffer whole, so
// the picture never flickers; update() coalesces invalidations into one paint.
class QtPaintBox : public QWidget {
public:
    QtPaintBox(TPaintBox &Box, QWidget *Parent) : QWidget(Parent), FBox(Box)
    {
        // Every pixel is filled here: Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter Painter(this);
        Painter.fillRect(rect(), ToQColor(FBox.Color()));
        QtCanvas Canvas(Painter);
        FBox.Paint(Canvas);
    }

private:
    TPaintBox &FBox;
};

}  // namespace

QWidget *MakePaintBox(TControl &Control, QWidget *Parent)
{
    return new QtPaintBox(static_cast<TPaintBox &>(Control), Parent);
}

}  // namespace QtNative
