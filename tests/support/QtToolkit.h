// What the window tests need to look at the toolkit's controls through Qt: the
// native widget of a control, the control of a widget, and the toolkit's text
// compared with and printed as Qt's.
#pragma once

#include "platform/Forms.h"
#include "platform/qt/QtWidgetset.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#if __has_include(<QtTest>)
#include <QtTest>
#endif

inline QString ToQString(const TString &Text)
{
    return QString::fromStdU16String(Text);
}

inline bool operator==(const TString &A, const QString &B)
{
    return QStringView(A) == B;
}

#if __has_include(<QtTest>)
namespace QTest {
template <>
inline char *toString(const TString &Text)
{
    return QTest::toString(QString::fromStdU16String(Text));
}
}  // namespace QTest
#endif

// The native widget of Control, as its Qt class; made now if its form was not
// shown yet, as the toolkit makes a native control that is needed.
template <class Widget = QWidget>
Widget *Native(const TControl *Control)
{
    const_cast<TControl *>(Control)->HandleNeeded();
    return static_cast<Widget *>(NativeWidget(*Control));
}

// A control's bounds as Qt's rectangle, to compare with what Qt shows.
inline QRect BoundsOf(const TControl *Control)
{
    const TRect &B = Control->Bounds();
    return {B.Left, B.Top, B.Width, B.Height};
}

// The toolkit form behind the window in a modal run, or null.
template <class Form>
Form *ActiveModalForm()
{
    return dynamic_cast<Form *>(ControlOf(QApplication::activeModalWidget()));
}
