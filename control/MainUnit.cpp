#include "MainUnit.h"

#include "device/Bremmel.h"
#include "platform/NumberFormat.h"
#include "selection/DetectUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// A channel's slider as the window's design gives it, before the start-up narrows
// the pulse channels to one cycle.
struct ChannelDesign {
    int Min, Max, Position, PageSize, Frequency;
};
constexpr ChannelDesign PulseDesign{0, 20000, 0, 2000, 200};
constexpr ChannelDesign FrequencyDesign{2, 65536, 2, 2000, 200};

constexpr int FirstFrequencyTag = 9;
constexpr int LastFrequencyTag = 12;

bool IsFrequencyChannel(int Tag)
{
    return Tag >= FirstFrequencyTag && Tag <= LastFrequencyTag;
}

// A channel's label, "CTR3: 25%" or "CTR9: 9765.63 Hz". It is rebuilt at every
// slider move, so it is written into one string that keeps its room from move to
// move, rather than joined from pieces.
void WriteChannelCaption(TString &Caption, int Tag, double Value, void (*AppendValue)(TString &, double),
                         TStringView Unit)
{
    Caption.clear();
    Caption.append(u"CTR");
    AppendDecimal(Caption, Tag);
    Caption.append(u": ");
    AppendValue(Caption, Value);
    Caption.append(Unit);
}

TString ChannelName(int Tag, TStringView What)
{
    TString Name = u"Channel ";
    AppendDecimal(Name, Tag);
    Name.push_back(u' ');
    Name.append(What);
    return Name;
}

}  // namespace

TMainForm::TMainForm() : TForm(nullptr), DeviceIndex(DefaultDeviceIndex)
{
    SetCaption(u"Korvalt Varnock");
    SetClientSize(971, 686);
    // Below this the groups at the bottom of Panel15 would slide over the pulse rows.
    SetMinClientSize(479, 492);
    // On a screen narrower than that (a phone's page), the description goes below the
    // channels, each as wide as the window (ArrangeForWidth).
    SetNarrowMinClientSize(NarrowestWidth, NarrowRowsTop + NarrowRowsHeight + 6 + NarrowDescriptionHeight + 8);
    SetFont({u"MS Sans Serif", 11});
    SetCentred(true);

    Panel15 = new TPanel(this);
    Panel15->SetBounds(0, 8, 465, 670);
    Panel15->SetAnchors({.Left = true, .Top = true, .Right = false, .Bottom = true});

    // The pulse channels stack from the top; the spare and frequency groups from the
    // bottom up, each under its caption.
    Panel1 = CreateRow(1, TAlign::Top, PulseOutLabel1, PulseOutTrack1);
    Panel2 = CreateRow(2, TAlign::Top, PulseOutLabel2, PulseOutTrack2);
    Panel3 = CreateRow(3, TAlign::Top, PulseOutLabel3, PulseOutTrack3);
    Panel4 = CreateRow(4, TAlign::Top, PulseOutLabel4, PulseOutTrack4);
    Panel5 = CreateRow(5, TAlign::Top, PulseOutLabel5, PulseOutTrack5);
    Panel6 = CreateRow(6, TAlign::Top, PulseOutLabel6, PulseOutTrack6);
    Panel7 = CreateRow(7, TAlign::Top, PulseOutLabel7, PulseOutTrack7);
    Panel8 = CreateRow(8, TAlign::Top, PulseOutLabel8, PulseOutTrack8);
    Panel14 = CreateRow(14, TAlign::Bottom, PulseOutLabel14, PulseOutTrack14);
    Panel13 = CreateRow(13, TAlign::Bottom, PulseOutLabel13, PulseOutTrack13);
    Label1 = CreateGroupCaption(u"spare counters");
    Panel12 = CreateRow(12, TAlign::Bottom, PulseOutLabel12, PulseOutTrack12);
    Panel11 = CreateRow(11, TAlign::Bottom, PulseOutLabel11, PulseOutTrack11);
    Panel10 = CreateRow(10, TAlign::Bottom, PulseOutLabel10, PulseOutTrack10);
    Panel9 = CreateRow(9, TAlign::Bottom, PulseOutLabel9, PulseOutTrack9);
    Label2 = CreateGroupCaption(u"FGO counters, square waves on output");

    Memo1 = new TMemo(this);
    Memo1->SetBounds(471, 8, 492, 670);
    Memo1->SetAnchors({.Left = true, .Top = true, .Right = true, .Bottom = true});
    Memo1->SetWordWrap(true);
    Memo1->SetVerticalScrollBar(false);
    Memo1->SetAccessibleName(u"Description");
    // The design's own text, kept as it was written: it is not derived from the
    // channels, and where it differs from them (counter 9 runs mode 3, counter 13
    // mode 1) the channels are right.
    Memo1->SetLines({
        u"Korvalt demonstration/test",
        u"CTR0 is programmed for Mode 2, ÷200 (50kHz). IN0<=10MHz.",
        u"CTR1 through CTR9 are programmed in Mode 1. INx <= 10MHz. GATEx <= OUT0",
        u"CTR 10 through 13 are programmed in Mode 3. INx <= 10MHz.",
    });

    OnResize = [this](TObject *) { ArrangeForWidth(); };
    FormCreate(this);
}

// At the smallest width and above, the channels at the left and the description
// beside them, as designed; narrower, the channels at the top at the whole width, and
// the description below them, so that every text keeps a readable width.
void TMainForm::ArrangeForWidth()
{
    const bool Narrow = Width() < MinClientWidth();
    if (Narrow) {
        Panel15->SetBounds(0, NarrowRowsTop, Width(), NarrowRowsHeight);
        const int Top = NarrowRowsTop + NarrowRowsHeight + 6;
        Memo1->SetBounds(6, Top, std::max(Width() - 12, 0), std::max(Height() - Top - 8, 0));
    } else if (Arranged != Narrow) {
        Panel15->SetBounds(0, 8, 465, Height() - 16);
        Memo1->SetBounds(471, 8, Width() - 479, Height() - 16);
    }
    Arranged = Narrow;
}

TPanel *TMainForm::CreateRow(int Tag, TAlign Align, TLabel *&Label, TTrackBar *&Track)
{
    auto *Row = new TPanel(Panel15);
    Row->SetBevelRaised(false);
    Row->SetBorderWidth(4);
    Row->SetHeight(32);
    Row->SetAlign(Align);

    Label = new TLabel(Row);
    Label->SetWidth(120);
    Label->SetLayout(TTextLayout::Center);
    Label->SetAlign(TAlign::Left);

    Track = new TTrackBar(Row);
    Track->SetAlign(TAlign::Client);
    Track->SetThumbLength(15);
    Track->SetTag(Tag);
    const bool Frequency = IsFrequencyChannel(Tag);
    const ChannelDesign &Design = Frequency ? FrequencyDesign : PulseDesign;
    Track->SetMin(Design.Min);
    Track->SetMax(Design.Max);
    Track->SetPosition(Design.Position);
    Track->SetPageSize(Design.PageSize);
    Track->SetFrequency(Design.Frequency);
    // A screen reader reads a label's text, its readout, as its name and the channel
    // as its description; a slider's name is the channel, its description the readout.
    Track->SetAccessibleName(ChannelName(Tag, Frequency ? u"frequency divisor" : u"duty"));
    Label->SetAccessibleDescription(ChannelName(Tag, Frequency ? u"frequency" : u"duty cycle"));
    Label->SetDescribes(Track);
    // Bound last, as a designer's window is loaded: setting up the range must not
    // reach the board.
    if (Frequency)
        Track->OnChange = [this](TObject *Sender) { FGOChange(Sender); };
    else
        Track->OnChange = [this](TObject *Sender) { PulseOutTrackChange(Sender); };
    return Row;
}

TLabel *TMainForm::CreateGroupCaption(TStringView Text)
{
    auto *Caption = new TLabel(Panel15);
    Caption->SetCaption(Text);
    Caption->SetAlignment(TAlignment::Center);
    Caption->SetLayout(TTextLayout::Center);
    Caption->SetHeight(13);
    Caption->SetAlign(TAlign::Bottom);
    return Caption;
}

void TMainForm::FormCreate(TObject * /*Sender*/)
{
    DeviceIndex = DefaultDeviceIndex;
    PulseOutLabel = {nullptr,         PulseOutLabel1,  PulseOutLabel2,  PulseOutLabel3,  PulseOutLabel4,
                     PulseOutLabel5,  PulseOutLabel6,  PulseOutLabel7,  PulseOutLabel8,  PulseOutLabel9,
                     PulseOutLabel10, PulseOutLabel11, PulseOutLabel12, PulseOutLabel13, PulseOutLabel14};
    PulseOutTrack = {nullptr,         PulseOutTrack1,  PulseOutTrack2,  PulseOutTrack3,  PulseOutTrack4,
                     PulseOutTrack5,  PulseOutTrack6,  PulseOutTrack7,  PulseOutTrack8,  PulseOutTrack9,
                     PulseOutTrack10, PulseOutTrack11, PulseOutTrack12, PulseOutTrack13, PulseOutTrack14};

    std::uint32_t Pid = 0;
    const std::uint32_t Status = QueryDeviceInfo(DeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr);
    if (Status != 0 || Pid != CompatibleProductID) {
        auto *DetectForm = new TDetectForm(this);
        const bool Chosen = DetectForm->ShowModal() == TModalResult::Ok;
        if (Chosen) DeviceIndex = DetectForm->DeviceIndex;
        delete DetectForm;
        if (!Chosen) {
            TApplication::Terminate();
            return;
        }
    }

    TicksPerCycle = static_cast<std::uint16_t>(std::lround(double{InputClockHz} / double{CycleFrequencyHz}));
    CTR_8254ModeLoad(DeviceIndex, 0, 0, 2, TicksPerCycle);
    for (int Tag = 1; Tag <= 8; ++Tag) {
        PulseOutTrack[Tag]->SetMax(TicksPerCycle);
        PulseOutTrack[Tag]->SetFrequency(TicksPerCycle / 100);
        PulseOutTrack[Tag]->SetPageSize(TicksPerCycle / 10);
    }
    // The caption shows the ticks of one cycle, the design's way of telling the user
    // that the board answered and the cycle clock runs.
    SetCaption(FormatDecimal(TicksPerCycle));
    for (int Tag = 1; Tag <= 8; ++Tag) PulseOutTrackChange(PulseOutTrack[Tag]);
    for (int Tag = FirstFrequencyTag; Tag <= LastFrequencyTag; ++Tag) FGOChange(PulseOutTrack[Tag]);
}

// Neither channel handler looks at the status of its device call, by design: the
// start-up query is the only call whose status counts; after it the label shows what
// was asked of the board, whatever the board answered.
void TMainForm::PulseOutTrackChange(TObject *Sender)
{
    const TControl *Control = AsControl(Sender);
    if (!Control) return;
    const int Tag = Control->Tag();
    // Slot 15 has no channel: a sender carrying tag 15 is ignored like any other
    // tag outside the table.
    if (Tag < 1 || Tag > 15 || !PulseOutTrack[Tag]) return;
    const int P = PulseOutTrack[Tag]->Position();
    const std::int32_t D = std::int32_t{TicksPerCycle} - P;
    // Past one cycle (the spare channels reach 20000) d goes negative and is sent in
    // its low 16 bits: 200 - 20000 goes out as 45736, a count longer than the cycle.
    if (D == 0)
        CTR_8254Mode(DeviceIndex, 0, static_cast<std::uint32_t>(Tag), 1);
    else
        CTR_8254ModeLoad(DeviceIndex, 0, static_cast<std::uint32_t>(Tag), 1, static_cast<std::uint16_t>(D));
    const double Duty = double(P * 100) / TicksPerCycle;
    WriteChannelCaption(Readout, Tag, Duty, AppendGeneral, u"%");
    ShowReadout(Tag);
}

void TMainForm::FGOChange(TObject *Sender)
{
    const TControl *Control = AsControl(Sender);
    if (!Control) return;
    const int Tag = Control->Tag();
    // Only the frequency channels are bound here; any other tag is ignored.
    if (!IsFrequencyChannel(Tag)) return;
    const int N = PulseOutTrack[Tag]->Position();
    CTR_8254ModeLoad(DeviceIndex, 0, static_cast<std::uint32_t>(Tag), 3, static_cast<std::uint16_t>(N));
    const double F = double{InputClockHz} / N;
    WriteChannelCaption(Readout, Tag, F, AppendFixed2, u" Hz");
    ShowReadout(Tag);
}

void TMainForm::ShowReadout(int Tag)
{
    // The slider's description too (CreateRow).
    PulseOutLabel[Tag]->SetCaption(Readout);
}
