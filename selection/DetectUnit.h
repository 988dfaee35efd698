// The device selection dialog: lists device indices 0 to 7 with what sits at each,
// and lets the user choose a compatible board.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <array>
#include <cstdint>

// One flag per device index 0 to 7: true where the last detection found a board
// this program drives. Rewritten whole by every detection; read by Go.
extern std::array<bool, 8> DeviceCompatible;

class TDetectForm : public TForm {
public:
    explicit TDetectForm(TForm *Owner);

    TPanel *Panel1;
    TButton *GoButton;
    TButton *DetectButton;
    TListBox *DeviceList;
    TMemo *StatusMemo;

    // The chosen index; valid once the dialog has ended with Ok.
    std::uint32_t DeviceIndex = 0;

    void FormCreate(TObject *Sender);
    void DetectButtonClick(TObject *Sender);
    void GoButtonClick(TObject *Sender);
};
