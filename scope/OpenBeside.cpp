#include "OpenBeside.h"

#include "platform/Beside.h"

TOpenBeside::TOpenBeside(TForm &Form, std::int64_t Program, int Every, int Looks)
    : Form(Form), Program(Program), LookTimer(new TTimer(&Form)), LooksLeft(Looks)
{
    LookTimer->SetInterval(Every);
    LookTimer->OnTimer = [this](TObject *) { LookTimerTimer(); };
    LookTimer->SetEnabled(Program > 0 && Looks > 0);
}

void TOpenBeside::LookTimerTimer()
{
    if (!Form.Visible()) return;
    TRect Frame;
    const bool Found = FrameOfProcessWindow(Program, Frame);
    // A window manager frames a new window a moment after it is shown, and may move
    // it then: its place is taken when two looks agree.
    if (Found && Seen && Frame == Before) {
        LookTimer->SetEnabled(false);
        ShowBeside(Form, Frame);
        return;
    }
    Seen = Found;
    Before = Frame;
    if (--LooksLeft <= 0) LookTimer->SetEnabled(false);
}
