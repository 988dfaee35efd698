// A window opened beside another program's: where it goes, and how that program's
// window is found. Rectangles are frames (the window with its title bar and border)
// in the screen's coordinates as the widgetset places windows.
#pragma once

#include "Forms.h"

#include <cstdint>

// Where a frame of Width by Height goes beside Other within Work: to its right or
// left, else below or above it, where the work area holds it whole; else in the
// largest room beside it, made narrower or lower, where that holds its smallest
// (MinWidth by MinHeight); else against the work area's edge, narrowed to its
// smallest width on a side or lowered to its smallest height above or below,
// covering as little of Other as it can. Other itself is never moved.
TRect PlaceBesideFrame(const TRect &Work, const TRect &Other, int Width, int Height, int MinWidth, int MinHeight);

// The frame of the largest shown top-level window of the process Id (the system's
// process id), or false while it shows none. The linked widgetset defines it.
bool FrameOfProcessWindow(std::int64_t Id, TRect &Frame);

// Moves a shown Form's frame beside Other (PlaceBesideFrame, in the work area of
// the monitor Other is on, never below the form's smallest size), leaves it where it stands from then on (no fitting
// for a late frame), and raises and activates it. False where the widgetset cannot.
bool ShowBeside(TForm &Form, const TRect &Other);
