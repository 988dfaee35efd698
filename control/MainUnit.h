// The control window: fourteen channels, each a slider and a label bound to one
// counter of the board, beside a fixed description. Counter 0 is the 50 kHz cycle
// clock that retriggers the pulse channels.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <array>
#include <cstdint>

inline constexpr int InputClockHz = 10'000'000;
inline constexpr int CycleFrequencyHz = 50'000;

class TMainForm : public TForm {
public:
    TMainForm();

    TPanel *Panel15;
    TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8;
    TPanel *Panel14, *Panel13;
    TLabel *Label1;
    TPanel *Panel12, *Panel11, *Panel10, *Panel9;
    TLabel *Label2;
    TMemo *Memo1;

    TLabel *PulseOutLabel1, *PulseOutLabel2, *PulseOutLabel3, *PulseOutLabel4, *PulseOutLabel5, *PulseOutLabel6,
        *PulseOutLabel7, *PulseOutLabel8, *PulseOutLabel9, *PulseOutLabel10, *PulseOutLabel11, *PulseOutLabel12,
        *PulseOutLabel13, *PulseOutLabel14;
    TTrackBar *PulseOutTrack1, *PulseOutTrack2, *PulseOutTrack3, *PulseOutTrack4, *PulseOutTrack5, *PulseOutTrack6,
        *PulseOutTrack7, *PulseOutTrack8, *PulseOutTrack9, *PulseOutTrack10, *PulseOutTrack11, *PulseOutTrack12,
        *PulseOutTrack13, *PulseOutTrack14;

    // The device every call addresses; settled once by the start-up.
    std::uint32_t DeviceIndex;
    // Input ticks per PWM cycle; set once by the start-up.
    std::uint16_t TicksPerCycle = 0;
    // The channels by tag, slots 1 to 15; slot 0 is unused and slot 15 stays empty.
    std::array<TLabel *, 16> PulseOutLabel{};
    std::array<TTrackBar *, 16> PulseOutTrack{};

    void FormCreate(TObject *Sender);
    void PulseOutTrackChange(TObject *Sender);
    void FGOChange(TObject *Sender);

    // The narrow arrangement, below the smallest width: the channels at the top, as
    // tall as their rows and captions need (the smallest height's), at the whole
    // width down to NarrowestWidth (a label and a slider of 170 pixels); below them
    // the description, NarrowDescriptionHeight at least.
    static constexpr int NarrowestWidth = 300, NarrowRowsTop = 8, NarrowRowsHeight = 476, NarrowDescriptionHeight = 110;
    void ArrangeForWidth();

private:
    TPanel *CreateRow(int Tag, TAlign Align, TLabel *&Label, TTrackBar *&Track);
    TLabel *CreateGroupCaption(TStringView Text);
    // The readout goes to the label and, for a screen reader, to the slider the label
    // describes.
    void ShowReadout(int Tag);
    TString Readout;        // the last readout written, its room kept for the next
    bool Arranged = false;  // the narrow arrangement is in place
};
