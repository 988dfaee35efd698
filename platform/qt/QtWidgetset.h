// The Qt 6 Widgets widgetset: each control of the toolkit as a native Qt widget.
// Only the widgetset itself and tests that look at the native widgets include this.
#pragma once

#include "platform/Controls.h"

class QWidget;

// The Qt widget that shows Control, or null before it is made.
QWidget *NativeWidget(const TControl &Control);
// The control a Qt widget shows, or null for a widget of no control.
TControl *ControlOf(const QWidget *Widget);
