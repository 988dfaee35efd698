// The scope started by "--" (or with no arguments) opens beside the program's window:
// it looks for that window for a while after the program starts, and once it is
// shown, moves its own window beside it, where the screen holds both, and comes to
// the front. Where no window comes, the scope stays where it opened.
#pragma once

#include "platform/Forms.h"

#include <cstdint>

class TOpenBeside {
public:
    // Looks for the window of the process Program (0: nothing to look for) while
    // Form is shown, every Every milliseconds, Looks times at most.
    TOpenBeside(TForm &Form, std::int64_t Program, int Every = 100, int Looks = 300);

private:
    void LookTimerTimer();

    TForm &Form;
    std::int64_t Program;
    TTimer *LookTimer;
    int LooksLeft;
    bool Seen = false;
    TRect Before;  // the frame found at the look before
};
