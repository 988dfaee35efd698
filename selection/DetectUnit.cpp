#include "DetectUnit.h"

#include "device/Bremmel.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::array<bool, 8> DeviceCompatible{};

namespace {
constexpr std::uint32_t NameCapacity = 256;
}

TDetectForm::TDetectForm(TForm *Owner) : TForm(Owner)
{
    SetCaption(u"Device Selection - Varnock");
    SetClientSize(249, 157);
    // Small enough to tuck away, large enough for both buttons and a row of the list.
    SetMinClientSize(160, 130);
    SetFont({u"MS Sans Serif", 11});
    SetCentred(true);

    Panel1 = new TPanel(this);
    Panel1->SetBevelRaised(false);
    Panel1->SetBounds(0, 0, 89, 157);
    Panel1->SetAlign(TAlign::Right);

    GoButton = new TButton(Panel1);
    GoButton->SetCaption(u"Go");
    GoButton->SetBounds(8, 8, 73, 25);
    GoButton->SetDefault(true);
    GoButton->OnClick = [this](TObject *Sender) { GoButtonClick(Sender); };

    DetectButton = new TButton(Panel1);
    DetectButton->SetCaption(u"Redetect");
    DetectButton->SetBounds(8, 40, 73, 25);
    DetectButton->OnClick = [this](TObject *Sender) { DetectButtonClick(Sender); };

    DeviceList = new TListBox(this);
    DeviceList->SetItemHeight(13);
    DeviceList->SetAlign(TAlign::Client);
    DeviceList->SetAccessibleName(u"Device indices");
    // A double-click chooses the row it lands on, as Go does.
    DeviceList->OnDblClick = [this](TObject *Sender) { GoButtonClick(Sender); };

    StatusMemo = new TMemo(this);
    StatusMemo->SetBounds(0, 0, 249, 57);
    StatusMemo->SetVerticalScrollBar(true);
    StatusMemo->SetAlign(TAlign::Bottom);
    StatusMemo->SetAccessibleName(u"Detection status");

    FormCreate(this);
}

void TDetectForm::FormCreate(TObject * /*Sender*/)
{
    DetectButton->Click();
    DeviceList->SetItemIndex(0);
}

void TDetectForm::DetectButtonClick(TObject * /*Sender*/)
{
    DeviceList->Clear();
    bool Found = false;
    const std::uint32_t Mask = GetDevices();
    for (std::uint32_t I = 0; I < DeviceCompatible.size(); ++I) {
        DeviceCompatible[I] = false;
        TString Name;
        if (Mask >> I & 1u) {
            std::uint32_t Pid = 0;
            std::uint32_t NameSize = NameCapacity;
            char Buffer[NameCapacity] = {};
            const std::uint32_t Status = QueryDeviceInfo(I, &Pid, &NameSize, Buffer, nullptr, nullptr);
            // A library that fails the query, or answers a length beyond the buffer,
            // is taken at no more than what the buffer holds; a name's terminator
            // is not part of it.
            std::size_t Length = Status == 0 ? std::min(NameSize, NameCapacity) : 0;
            if (const void *Nul = std::memchr(Buffer, '\0', Length)) Length = static_cast<const char *>(Nul) - Buffer;
            Name = FromSystemCodePage(Buffer, Length);
            // A name that fills the buffer may have been cut in the middle of a
            // character: what the cut left of it is left out, rather than shown as
            // U+FFFD (a character is at most four bytes in any code page).
            for (std::size_t Cut = 1; Length == NameCapacity && Cut < 4 && !Name.empty() && Name.back() == u'\uFFFD';
                 ++Cut)
                if (TString Shorter = FromSystemCodePage(Buffer, Length - Cut);
                    Shorter.empty() || Shorter.back() != u'\uFFFD') {
                    Name = std::move(Shorter);
                    break;
                }
            // Its control characters as escapes, its right-to-left text kept to itself.
            Name = ShownName(Name);
            if (Status == 0 && Pid == CompatibleProductID) {
                DeviceCompatible[I] = true;
                Found = true;
            } else {
                Name += u" <not for this sample>";
            }
        } else {
            Name = u"<no device at this index>";
        }
        DeviceList->AddItem(FormatDecimal(I) + u": " + Name);
    }
    StatusMemo->SetText(Found ? u"Select the device you want to work with and click Go."
                              : u"No compatible devices found; your device may not be installed, or may not be "
                                u"installed properly. Click Redetect to check again.");
}

void TDetectForm::GoButtonClick(TObject * /*Sender*/)
{
    const int Row = DeviceList->ItemIndex();
    if (Row >= 0 && Row < static_cast<int>(DeviceCompatible.size()) && DeviceCompatible[Row]) {
        DeviceIndex = static_cast<std::uint32_t>(Row);
        SetModalResult(TModalResult::Ok);
    } else {
        MessageBeep();
    }
}
