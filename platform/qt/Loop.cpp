// The widgetset's life, the event loop and modal runs, and the system's services.
#include "Private.h"

#include <QAccessible>
#include <QLocale>

namespace QtNative {

QtWidgetset::QtWidgetset(int &Argc, char **Argv)
{
    // FOwnApplication stays null when the process already has an application, so only one made
    // here is destroyed with the widgetset.
    if (!QApplication::instance()) FOwnApplication = std::make_unique<QApplication>(Argc, Argv);
    // The observer hears only of later changes, so assistive technology already active is noticed
    // here.
    AccessibilityActive = QAccessible::isActive();
    WatchAccessibility();
}

void QtWidgetset::Run()
{
    QApplication::exec();
}

void QtWidgetset::Quit()
{
    // Without a running event loop this does nothing, so a quit before Run is lost.
    QCoreApplication::quit();
}

void QtWidgetset::RunModal(TForm &Form)
{
    RunModalLoop(Form);
}

void QtWidgetset::EndModal(TForm &Form)
{
    EndModalLoop(Form);
}

void QtWidgetset::Beep()
{
    QApplication::beep();
}

TString QtWidgetset::DecimalSeparator()
{
    return FromQt(QLocale::system().decimalPoint());
}

void QtWidgetset::SetApplicationId(TStringView Id)
{
    QGuiApplication::setDesktopFileName(ToQt(Id));
}

}  // namespace QtNative
