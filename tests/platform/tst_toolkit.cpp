// The form toolkit on a widgetset of the test's own that records every call: when
// native controls are made, the layout of aligned and anchored children, what a
// setter tells the widgetset, the change notification of a track bar, the dialog keys
// and the order of destruction. No widget library is involved.
#include "platform/Forms.h"

#include <QtTest>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the toolkit asked of the widgetset, one line a call.
std::vector<std::string> Calls;
std::function<void(TForm &)> DuringModalRun;
// A kind whose native controls the widgetset fails to make, as a failed window
// creation leaves one.
int RefusedKind = -1;

std::string Name(const TControl &Control)
{
    return std::string(KindName(Control.Kind())) + std::to_string(Control.Tag());
}

class RecordingWidgetset final : public TWidgetset {
public:
    void CreateHandle(TControl &Control) override
    {
        Calls.push_back("create " + Name(Control));
        if (static_cast<int>(Control.Kind()) != RefusedKind) Control.SetHandle(&Control);
    }
    void DestroyHandle(TControl &Control) override
    {
        Calls.push_back("destroy " + Name(Control));
        Control.SetHandle(nullptr);
    }
    void PropertyChanged(TControl &Control, TProperty Property) override
    {
        Calls.push_back(Name(Control) + " " + std::to_string(static_cast<int>(Property)));
    }
    void CreateTimer(TTimer &Timer) override
    {
        Calls.push_back("create timer");
        Timer.SetHandle(&Timer);
    }
    void TimerChanged(TTimer &Timer) override
    {
        Calls.push_back("timer " + std::to_string(Timer.Enabled()) + " " + std::to_string(Timer.Interval()));
    }
    void DestroyTimer(TTimer &Timer) override
    {
        Calls.push_back("destroy timer");
        Timer.SetHandle(nullptr);
    }
    void Run() override {}
    void Quit() override { Calls.push_back("quit"); }
    void RunModal(TForm &Form) override
    {
        if (DuringModalRun) DuringModalRun(Form);
    }
    void EndModal(TForm &) override { Calls.push_back("end modal"); }
    void Beep() override {}
    TString DecimalSeparator() override { return u","; }
    void SetApplicationId(TStringView) override {}
};

std::string Changed(const TControl &Control, TProperty Property)
{
    return Name(Control) + " " + std::to_string(static_cast<int>(Property));
}

std::vector<std::string> Take()
{
    return std::exchange(Calls, {});
}

}  // namespace

std::unique_ptr<TWidgetset> CreateWidgetset(int &, char **)
{
    return std::make_unique<RecordingWidgetset>();
}

class ToolkitTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Take(); }
    void nativeControlsMadeWhenNeeded();
    void alignment();
    void anchors();
    void setterTellsTheWidgetset();
    void addedAfterShowAndHide();
    void noneUnderAParentWithout();
    void trackBarChanges_data();
    void trackBarChanges();
    void userSteps_data();
    void userSteps();
    void labelDescribes();
    void dialogKeys();
    void keyGoesOnceWhere_data();
    void keyGoesOnceWhere();
    void childrenDieFirst();
    void paintBoxAndTimer();
    void utf8_data();
    void utf8();
    void utf8LoneSurrogate();
    void shownName_data();
    void shownName();
};

// A control added to a form that was shown and hidden again gets its native control
// at once, as one added while it shows; it shows with the form's next show.
void ToolkitTest::addedAfterShowAndHide()
{
    TForm Form;
    auto *Panel = new TPanel(&Form);
    Panel->SetTag(1);
    Form.Show();
    Form.Hide();
    Take();
    auto *Label = new TLabel(Panel);
    QCOMPARE(Take(), std::vector<std::string>{"create Label0"});
    QVERIFY(Label->Handle());
    Label->SetCaption(u"late");
    QCOMPARE(Take(), std::vector<std::string>{Changed(*Label, TProperty::Caption)});
}

// A parent whose native control could not be made has none: nothing is asked for
// under it, at the first show, later, or when a child's is asked for; its siblings are
// made as ever.
void ToolkitTest::noneUnderAParentWithout()
{
    RefusedKind = static_cast<int>(TControlKind::Panel);
    TForm Form;
    Form.SetTag(1);
    auto *Panel = new TPanel(&Form);
    Panel->SetTag(2);
    auto *Label = new TLabel(Panel);
    Label->SetTag(3);
    auto *Go = new TButton(&Form);
    Go->SetTag(4);
    Form.Show();
    QCOMPARE(Take(), (std::vector<std::string>{"create Form1", Changed(Form, TProperty::Placement), "create Panel2",
                                               "create Button4", Changed(Form, TProperty::Visible)}));
    auto *Late = new TLabel(Panel);
    Label->HandleNeeded();
    QCOMPARE(Take(), (std::vector<std::string>{"create Panel2", "create Panel2"}));
    QVERIFY(!Label->Handle() && !Late->Handle());
    RefusedKind = -1;
}

// Nothing is made before a form's first show, and setters only store; the first show
// makes the window (its owner's first), places it, then makes its controls, parents
// first and in tab order; a control added later is made at once, and one whose
// native control is asked for is made with its parents and nothing else.
void ToolkitTest::nativeControlsMadeWhenNeeded()
{
    TForm Owner;
    Owner.SetTag(1);
    auto *Dialog = new TForm(&Owner);
    Dialog->SetTag(2);
    auto *Panel = new TPanel(Dialog);
    Panel->SetTag(3);
    auto *Label = new TLabel(Panel);
    Label->SetTag(4);
    auto *Go = new TButton(Dialog);
    Go->SetTag(5);
    Label->SetCaption(u"CTR1: 0%");
    Dialog->SetCaption(u"Device Selection");
    Dialog->SetClientSize(249, 157);
    Go->SetDefault(true);
    QCOMPARE(Take(), std::vector<std::string>{});
    QVERIFY(!Label->Handle());

    Dialog->Show();
    QCOMPARE(Take(), (std::vector<std::string>{"create Form1", "create Form2", Changed(*Dialog, TProperty::Placement),
                                               "create Panel3", "create Label4", "create Button5",
                                               Changed(*Dialog, TProperty::Visible)}));
    QVERIFY(Label->Caption() == u"CTR1: 0%");
    auto *Late = new TLabel(Panel);
    QCOMPARE(Take(), std::vector<std::string>{"create Label0"});
    Late->SetCaption(u"late");
    QCOMPARE(Take(), std::vector<std::string>{Changed(*Late, TProperty::Caption)});
    // Shown again: the same windows, not placed again.
    Dialog->Hide();
    Dialog->Show();
    QCOMPARE(Take(),
             (std::vector<std::string>{Changed(*Dialog, TProperty::Visible), Changed(*Dialog, TProperty::Visible)}));

    // The owner's controls wait for its own first show, unless one is asked for.
    auto *Row = new TPanel(&Owner), *Other = new TPanel(&Owner);
    Row->SetTag(6);
    Other->SetTag(7);
    auto *Track = new TTrackBar(Row);
    Track->SetTag(8);
    QCOMPARE(Take(), std::vector<std::string>{});
    Track->HandleNeeded();
    QCOMPARE(Take(), (std::vector<std::string>{"create Panel6", "create TrackBar8"}));
    Owner.Show();
    QCOMPARE(Take(), (std::vector<std::string>{Changed(Owner, TProperty::Placement), "create Panel7",
                                               Changed(Owner, TProperty::Visible)}));

    // A panel whose window could not be made: its controls are not asked for, and the
    // rest of the form is made as ever.
    RefusedKind = static_cast<int>(TControlKind::Panel);
    TForm Failing;
    auto *Broken = new TPanel(&Failing);
    new TLabel(Broken);
    new TButton(&Failing);
    Failing.Show();
    RefusedKind = -1;
    QCOMPARE(Take(), (std::vector<std::string>{"create Form0", Changed(Failing, TProperty::Placement), "create Panel0",
                                               "create Button0", Changed(Failing, TProperty::Visible)}));
}

void ToolkitTest::alignment()
{
    TForm Form;
    Form.SetClientSize(300, 200);
    auto *Panel = new TPanel(&Form);  // raised bevel: children inside its one pixel
    Panel->SetBorderWidth(4);
    Panel->SetBounds(0, 0, 0, 0);
    Panel->SetAlign(TAlign::Client);
    auto *Top = new TPanel(Panel), *Bottom = new TPanel(Panel), *Left = new TPanel(Panel);
    auto *Right = new TPanel(Panel), *Rest = new TPanel(Panel), *SecondTop = new TPanel(Panel);
    int Tag = 0;
    for (TControl *Child : {Top, Bottom, Left, Right, Rest, SecondTop}) Child->SetTag(++Tag);
    Top->SetHeight(20);
    SecondTop->SetHeight(10);
    Bottom->SetHeight(30);
    Left->SetWidth(40);
    Right->SetWidth(50);
    // Set in an order unlike the layout's: top ones first, then bottom, left, right, client.
    Rest->SetAlign(TAlign::Client);
    Right->SetAlign(TAlign::Right);
    Left->SetAlign(TAlign::Left);
    Bottom->SetAlign(TAlign::Bottom);
    Top->SetAlign(TAlign::Top);
    SecondTop->SetAlign(TAlign::Top);
    auto Check = [&](int W, int H) {
        QCOMPARE(Panel->Bounds(), (TRect{0, 0, W, H}));
        QCOMPARE(Top->Bounds(), (TRect{5, 5, W - 10, 20}));
        QCOMPARE(SecondTop->Bounds(), (TRect{5, 25, W - 10, 10}));
        QCOMPARE(Bottom->Bounds(), (TRect{5, H - 35, W - 10, 30}));
        QCOMPARE(Left->Bounds(), (TRect{5, 35, 40, H - 70}));
        QCOMPARE(Right->Bounds(), (TRect{W - 55, 35, 50, H - 70}));
        QCOMPARE(Rest->Bounds(), (TRect{45, 35, W - 100, H - 70}));
    };
    Check(300, 200);
    // The user resizes the window: laid out again, and each moved control told.
    Form.Show();
    Take();
    Form.UserResized(400, 250);
    Check(400, 250);
    const std::vector<std::string> Told = Take();
    for (const TControl *Moved :
         std::initializer_list<const TControl *>{Panel, Top, SecondTop, Bottom, Left, Right, Rest})
        QCOMPARE(std::count(Told.begin(), Told.end(), Changed(*Moved, TProperty::Bounds)), 1);
    QCOMPARE(std::count(Told.begin(), Told.end(), Changed(Form, TProperty::Bounds)), 0);
    // Too small for its children: nothing gets a negative size.
    Form.UserResized(50, 40);
    QCOMPARE(Rest->Bounds().Width, 0);
    QCOMPARE(Rest->Bounds().Height, 0);
}

void ToolkitTest::anchors()
{
    TForm Form;
    Form.SetClientSize(400, 300);
    auto *Stretched = new TPanel(&Form), *Pinned = new TPanel(&Form), *Tall = new TPanel(&Form);
    Stretched->SetBounds(10, 8, 380, 284);
    Stretched->SetAnchors({.Left = true, .Top = true, .Right = true, .Bottom = true});
    Pinned->SetBounds(300, 250, 90, 40);
    Pinned->SetAnchors({.Left = false, .Top = false, .Right = true, .Bottom = true});
    Tall->SetBounds(0, 8, 100, 284);
    Tall->SetAnchors({.Left = true, .Top = true, .Right = false, .Bottom = true});
    Form.UserResized(600, 500);
    QCOMPARE(Stretched->Bounds(), (TRect{10, 8, 580, 484}));
    QCOMPARE(Pinned->Bounds(), (TRect{500, 450, 90, 40}));
    QCOMPARE(Tall->Bounds(), (TRect{0, 8, 100, 484}));
    Form.UserResized(400, 300);
    QCOMPARE(Stretched->Bounds(), (TRect{10, 8, 380, 284}));
    QCOMPARE(Pinned->Bounds(), (TRect{300, 250, 90, 40}));
}

// A setter stores the value, and the widgetset hears of it once; a value that does
// not change is not told again.
void ToolkitTest::setterTellsTheWidgetset()
{
    TForm Form;
    auto *Label = new TLabel(&Form);
    auto *Track = new TTrackBar(&Form);
    auto *List = new TListBox(&Form);
    auto *Memo = new TMemo(&Form);
    Form.Show();
    Take();
    Label->SetCaption(u"CTR3: 25%");
    Track->SetMax(200);
    Track->SetPageSize(20);
    Track->SetFrequency(2);
    Track->SetThumbLength(15);
    Track->SetAccessibleDescription(u"CTR3: 25%");
    Track->SetAccessibleDescription(u"CTR3: 25%");  // unchanged: not told again
    List->AddItem(u"0: Korvalt");
    List->SetItemIndex(0);
    Memo->SetLines({u"one", u"two"});
    Form.SetCaption(u"200");
    Form.SetMinClientSize(479, 492);
    Form.SetFont({u"MS Sans Serif", 11});
    QCOMPARE(Take(), (std::vector<std::string>{
                         Changed(*Label, TProperty::Caption), Changed(*Track, TProperty::Range),
                         Changed(*Track, TProperty::PageSize), Changed(*Track, TProperty::Frequency),
                         Changed(*Track, TProperty::ThumbLength), Changed(*Track, TProperty::AccessibleDescription),
                         Changed(*List, TProperty::ItemAdded), Changed(*List, TProperty::ItemIndex),
                         Changed(*Memo, TProperty::Text), Changed(Form, TProperty::Caption),
                         Changed(Form, TProperty::Constraints), Changed(Form, TProperty::Font)}));
    // The same values again: nothing to tell.
    Label->SetCaption(u"CTR3: 25%");
    Track->SetRange(0, 200);
    Track->SetPageSize(20);
    Track->SetFrequency(2);
    Track->SetThumbLength(15);
    List->SetItemIndex(0);
    Memo->SetText(u"one\ntwo");
    Memo->SetWordWrap(true);
    Form.SetCaption(u"200");
    Form.SetMinClientSize(479, 492);
    Form.SetFont({u"MS Sans Serif", 11});
    Track->SetAccessibleName(u"");
    QCOMPARE(Take(), std::vector<std::string>{});
    QVERIFY(Label->Caption() == u"CTR3: 25%");
    QCOMPARE((std::vector{Track->Min(), Track->Max(), Track->PageSize(), Track->Frequency(), Track->ThumbLength()}),
             (std::vector{0, 200, 20, 2, 15}));
    QVERIFY(Track->AccessibleDescription() == u"CTR3: 25%");
    QCOMPARE(List->ItemIndex(), 0);
    QVERIFY(Memo->Text() == u"one\ntwo");
    QVERIFY(Form.Caption() == u"200");
    QCOMPARE(Form.MinClientHeight(), 492);
    // Rows cleared are all replaced, and drop the selection; a row out of range
    // selects none.
    List->Clear();
    QCOMPARE(Take(), std::vector<std::string>{Changed(*List, TProperty::Items)});
    QCOMPARE(List->ItemIndex(), -1);
    List->SetItemIndex(3);
    QCOMPARE(List->ItemIndex(), -1);
    // One default button a form: the one that gives the part up is told as well.
    auto *Go = new TButton(&Form), *Other = new TButton(&Form);
    Go->SetTag(1);
    Other->SetTag(2);
    Take();
    Go->SetDefault(true);
    Other->SetDefault(true);
    QCOMPARE(Take(), (std::vector<std::string>{Changed(*Go, TProperty::Default), Changed(*Go, TProperty::Default),
                                               Changed(*Other, TProperty::Default)}));
    QVERIFY(!Go->Default());
    QVERIFY(Other->Default());
    QCOMPARE(Form.DefaultButton(), Other);
}

// OnChange comes once for every change of Position, whoever made it, and never
// without one; a change the program makes is applied to the native control, one the
// user made is not sent back. Each step is taken twice: the second changes nothing.
void ToolkitTest::trackBarChanges_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<bool>("applied");

    QTest::addRow("program moves it") << "set" << 7 << 7 << 1 << true;
    QTest::addRow("program sets the same position") << "set" << 5 << 5 << 0 << false;
    QTest::addRow("program sets past Max: clamped") << "set" << 50 << 10 << 1 << true;
    QTest::addRow("program sets below Min: clamped") << "set" << -3 << 0 << 1 << true;
    QTest::addRow("user moves it") << "user" << 6 << 6 << 1 << false;
    QTest::addRow("user moves it past Max: clamped") << "user" << 50 << 10 << 1 << false;
    QTest::addRow("user repeats the position (end of a key's move)") << "user" << 5 << 5 << 0 << false;
    QTest::addRow("Max below Position clamps it") << "max" << 3 << 3 << 1 << false;
    QTest::addRow("Max above Position leaves it") << "max" << 30 << 5 << 0 << false;
    QTest::addRow("Min above Position clamps it") << "min" << 8 << 8 << 1 << false;
    QTest::addRow("a range above Position clamps it to Min") << "range" << 7 << 7 << 1 << false;
    QTest::addRow("a range around Position leaves it") << "range" << 2 << 5 << 0 << false;
}

void ToolkitTest::trackBarChanges()
{
    QFETCH(QString, step);
    QFETCH(int, value);
    QFETCH(int, position);
    QFETCH(int, notifications);
    QFETCH(bool, applied);

    TForm Form;
    auto *Track = new TTrackBar(&Form);
    Form.Show();
    Track->SetPosition(5);
    int Raised = 0;
    int PositionSeen = -1;
    Track->OnChange = [&](TObject *Sender) {
        ++Raised;
        PositionSeen = static_cast<TTrackBar *>(Sender)->Position();
    };
    for (const int Time : {1, 2}) {
        Take();
        if (step == "set")
            Track->SetPosition(value);
        else if (step == "user")
            Track->UserMoved(value);
        else if (step == "max")
            Track->SetMax(value);
        else if (step == "range")
            Track->SetRange(value, value + 10);
        else
            Track->SetMin(value);
        QCOMPARE(Track->Position(), position);
        QCOMPARE(Raised, notifications);
        if (Raised) QCOMPARE(PositionSeen, position);
        const std::vector<std::string> Told = Take();
        QCOMPARE(std::count(Told.begin(), Told.end(), Changed(*Track, TProperty::Position)),
                 applied && Time == 1 ? 1 : 0);
    }
}

// Where a key, the wheel or a press beside the thumb takes a track bar (0 to 100,
// pages of 20) or a list box (ten rows, four shown), for every widgetset alike. A
// track bar's new position is applied to the native control before OnChange, and
// a step that leaves it where it is tells nobody; a list box's row is applied even
// where it was selected, so that it is scrolled into view, and an empty one takes no
// step.
void ToolkitTest::userSteps_data()
{
    QTest::addColumn<bool>("list");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("by");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("reached");
    QTest::addColumn<int>("rows");

    using B = TUserStep::TBy;
    const auto Row = [](const char *Name, bool List, int From, B By, int Count, int Reached, int Rows = 10) {
        QTest::addRow("%s", Name) << List << From << static_cast<int>(By) << Count << Reached << Rows;
    };
    Row("track: a line down", false, 50, B::Lines, -1, 49);
    Row("track: a line up", false, 50, B::Lines, 1, 51);
    Row("track: a line down at Min stays", false, 0, B::Lines, -1, 0);
    Row("track: the wheel's three lines past Max stop there", false, 98, B::Lines, 3, 100);
    Row("track: a page down stops at Min", false, 10, B::Pages, -1, 0);
    Row("track: a page up", false, 50, B::Pages, 1, 70);
    Row("track: pages beyond what an int holds stop at Max", false, 50, B::Pages, INT_MAX, 100);
    Row("track: lines beyond what an int holds stop at Min", false, 50, B::Lines, INT_MIN, 0);
    Row("track: Home", false, 50, B::Home, 0, 0);
    Row("track: End", false, 50, B::End, 0, 100);
    Row("track: toward a point above, a whole page past it", false, 50, B::PageToward, 55, 70);
    Row("track: toward a point below", false, 50, B::PageToward, 0, 30);
    Row("track: toward the thumb's own position stays", false, 50, B::PageToward, 50, 50);
    Row("list: a line down from no selection is the first row", true, -1, B::Lines, 1, 0);
    Row("list: a line up from no selection is the first row", true, -1, B::Lines, -1, 0);
    Row("list: a page down from no selection", true, -1, B::Pages, 1, 3);
    Row("list: a line down at the last row stays", true, 9, B::Lines, 1, 9);
    Row("list: a page down", true, 2, B::Pages, 1, 6);
    Row("list: a page up stops at the first row", true, 2, B::Pages, -1, 0);
    Row("list: Home", true, 5, B::Home, 0, 0);
    Row("list: End", true, 5, B::End, 0, 9);
    Row("list: an empty one takes no step", true, -1, B::End, 0, -1, 0);
}

void ToolkitTest::userSteps()
{
    QFETCH(bool, list);
    QFETCH(int, from);
    QFETCH(int, by);
    QFETCH(int, count);
    QFETCH(int, reached);
    QFETCH(int, rows);
    const TUserStep Step{static_cast<TUserStep::TBy>(by), count};

    TForm Form;
    if (list) {
        auto *Box = new TListBox(&Form);
        for (int Row = 0; Row < rows; ++Row) Box->AddItem(u"row");
        Box->SetItemIndex(from);
        Form.Show();
        Take();
        Box->UserStep(Step, 4);
        QCOMPARE(Box->ItemIndex(), reached);
        QCOMPARE(Take(),
                 rows ? std::vector<std::string>{Changed(*Box, TProperty::ItemIndex)} : std::vector<std::string>{});
        return;
    }
    auto *Track = new TTrackBar(&Form);
    Track->SetRange(0, 100);
    Track->SetPageSize(20);
    Track->SetPosition(from);
    Form.Show();
    Take();
    std::vector<std::string> ToldBeforeChange;
    int Raised = 0;
    Track->OnChange = [&](TObject *) {
        ++Raised;
        ToldBeforeChange = Calls;
    };
    Track->UserStep(Step);
    QCOMPARE(Track->Position(), reached);
    QCOMPARE(Raised, reached == from ? 0 : 1);
    const std::vector<std::string> Applied{Changed(*Track, TProperty::Position)};
    QCOMPARE(Take(), reached == from ? std::vector<std::string>{} : Applied);
    if (Raised) QCOMPARE(ToldBeforeChange, Applied);
}

// A label that describes a control (a readout) makes each new caption the control's
// description first, then its own text; an unchanged caption tells nobody; either
// may be destroyed first, and the other goes on alone.
void ToolkitTest::labelDescribes()
{
    TForm Form;
    auto *Label = new TLabel(&Form);
    auto *Track = new TTrackBar(&Form);
    Label->SetCaption(u"before");
    Label->SetDescribes(Track);
    QVERIFY(Track->AccessibleDescription().empty());
    QCOMPARE(Track->DescribedBy(), Label);
    Form.Show();
    Take();
    Label->SetCaption(u"CTR3: 25%");
    QCOMPARE(Track->AccessibleDescription(), TString(u"CTR3: 25%"));
    QCOMPARE(Take(), (std::vector<std::string>{Changed(*Track, TProperty::AccessibleDescription),
                                               Changed(*Label, TProperty::Caption)}));
    Label->SetCaption(u"CTR3: 25%");
    QCOMPARE(Take(), std::vector<std::string>{});

    auto *Other = new TLabel(&Form);
    Other->SetDescribes(Track);
    QCOMPARE(Label->Describes(), nullptr);
    delete Track;
    QCOMPARE(Other->Describes(), nullptr);
    Take();
    Other->SetCaption(u"alone");
    QCOMPARE(Take(), std::vector<std::string>{Changed(*Other, TProperty::Caption)});

    auto *Described = new TTrackBar(&Form);
    Other->SetDescribes(Described);
    delete Other;
    QCOMPARE(Described->DescribedBy(), nullptr);
    Take();
    Described->SetAccessibleDescription(u"its own");
    QCOMPARE(Take(), std::vector<std::string>{Changed(*Described, TProperty::AccessibleDescription)});
}

void ToolkitTest::dialogKeys()
{
    TForm Owner;
    TForm Dialog(&Owner);
    auto *Go = new TButton(&Dialog);
    int Clicks = 0;
    Go->OnClick = [&](TObject *) { ++Clicks; };
    // Nothing acts on Enter before there is a default button, nor on Escape outside a
    // modal run.
    QVERIFY(!Dialog.UserKey(TForm::TKey::Enter));
    QVERIFY(!Dialog.UserKey(TForm::TKey::Escape));
    Go->SetDefault(true);
    QCOMPARE(Dialog.DefaultButton(), Go);
    QVERIFY(Dialog.UserKey(TForm::TKey::Enter));
    QCOMPARE(Clicks, 1);
    // In a modal run Escape ends it as the frame's close button does.
    DuringModalRun = [](TForm &Form) { QVERIFY(Form.UserKey(TForm::TKey::Escape)); };
    QCOMPARE(Dialog.ShowModal(), TModalResult::Cancel);
    DuringModalRun = [](TForm &Form) { Form.UserClosed(); };
    QCOMPARE(Dialog.ShowModal(), TModalResult::Cancel);
    DuringModalRun = [Go](TForm &) { Go->UserClicked(); };
    Go->OnClick = [&](TObject *) { Dialog.SetModalResult(TModalResult::Ok); };
    QCOMPARE(Dialog.ShowModal(), TModalResult::Ok);
    QVERIFY(!Dialog.Visible());
    DuringModalRun = nullptr;
    // A default button that goes leaves no default behind.
    delete Go;
    QCOMPARE(Dialog.DefaultButton(), nullptr);
    QVERIFY(!Dialog.UserKey(TForm::TKey::Enter));
}

// Which key goes where is decided by the form, once, for every widgetset: Enter on a
// focused button clicks that button; Enter elsewhere the default button; Escape ends a
// modal run; Space, Plus and Minus go to OnKey only where the form has one. A key used
// up (true) goes nowhere else, so a widgetset passes on only the others.
void ToolkitTest::keyGoesOnceWhere_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("onKey");
    QTest::addColumn<bool>("usedUp");
    QTest::addColumn<QString>("clicked");
    using K = TForm::TKey;
    QTest::addRow("Enter on the list box: the default button")
        << int(K::Enter) << "list" << true << false << true << "ok";
    QTest::addRow("Enter on another button: that button")
        << int(K::Enter) << "cancel" << true << false << true << "cancel";
    QTest::addRow("Enter on the default button: it") << int(K::Enter) << "ok" << false << false << true << "ok";
    QTest::addRow("Enter with nothing in focus") << int(K::Enter) << "" << false << false << true << "ok";
    QTest::addRow("Escape in a modal run ends it") << int(K::Escape) << "list" << true << false << true << "";
    QTest::addRow("Escape outside a modal run: not the form's")
        << int(K::Escape) << "list" << false << false << false << "";
    QTest::addRow("Space without OnKey: the focused control's")
        << int(K::Space) << "cancel" << false << false << false << "";
    QTest::addRow("Space with OnKey: the form's") << int(K::Space) << "cancel" << false << true << true << "";
    QTest::addRow("Minus with OnKey") << int(K::Minus) << "list" << false << true << true << "";
}

void ToolkitTest::keyGoesOnceWhere()
{
    QFETCH(int, key);
    QFETCH(QString, focused);
    QFETCH(bool, modal);
    QFETCH(bool, onKey);
    QFETCH(bool, usedUp);
    QFETCH(QString, clicked);
    TForm Owner;
    TForm Dialog(&Owner);
    auto *List = new TListBox(&Dialog);
    auto *Ok = new TButton(&Dialog);
    auto *Cancel = new TButton(&Dialog);
    Ok->SetDefault(true);
    QString Clicks;
    Ok->OnClick = [&](TObject *) { Clicks += "ok"; };
    Cancel->OnClick = [&](TObject *) { Clicks += "cancel"; };
    int Keys = 0;
    if (onKey) Dialog.OnKey = [&](TForm::TKey) { return ++Keys > 0; };
    TControl *Focused = focused == "list"     ? static_cast<TControl *>(List)
                        : focused == "ok"     ? Ok
                        : focused == "cancel" ? Cancel
                                              : nullptr;
    bool Used = false;
    auto Press = [&](TForm &Form) { Used = Form.KeyDown(static_cast<TForm::TKey>(key), Focused); };
    TModalResult Result = TModalResult::None;
    if (modal) {
        DuringModalRun = Press;
        Result = Dialog.ShowModal();
        DuringModalRun = nullptr;
    } else {
        Press(Dialog);
    }
    QCOMPARE(Used, usedUp);
    QCOMPARE(Clicks, clicked);
    QCOMPARE(Keys, onKey ? 1 : 0);
    if (modal) QCOMPARE(Result, key == int(TForm::TKey::Escape) ? TModalResult::Cancel : TModalResult::None);
}

// Children's native controls go before their parent's, the last made first; an
// owned dialog goes before its owner.
void ToolkitTest::childrenDieFirst()
{
    auto *Owner = new TForm;
    Owner->SetTag(1);
    auto *Dialog = new TForm(Owner);
    Dialog->SetTag(2);
    auto *Panel = new TPanel(Owner);
    auto *Label = new TLabel(Panel);
    auto *Track = new TTrackBar(Panel);
    Label->SetTag(3);
    Track->SetTag(4);
    Dialog->Show();
    Owner->Show();
    Take();
    delete Owner;
    QCOMPARE(Take(), (std::vector<std::string>{"destroy Form2", "destroy TrackBar4", "destroy Label3", "destroy Panel0",
                                               "destroy Form1"}));
}

// A timer's native timer is made with it, before its form is shown, as it ticks
// whether the form is shown or not; a paint box's with the form's first show. A paint
// box asks for a paint at every invalidation and a new colour, not an unchanged one;
// a timer's tick is the program's only while it runs.
void ToolkitTest::paintBoxAndTimer()
{
    TForm Form;
    auto *Box = new TPaintBox(&Form);
    auto *Timer = new TTimer(&Form);
    QCOMPARE(Take(), std::vector<std::string>{"create timer"});
    QVERIFY(Timer->Handle());
    QCOMPARE(Timer->Owner(), &Form);
    QVERIFY(!Box->Handle());
    Form.Show();
    QVERIFY(Box->Handle());
    int Ticks = 0;
    Timer->OnTimer = [&](TObject *) { ++Ticks; };
    Take();
    Box->Invalidate();
    Box->SetColor({0, 0, 0});
    Box->SetColor({0, 0, 0});
    Timer->SetInterval(20);
    Timer->SetInterval(20);
    Timer->SetEnabled(false);
    QCOMPARE(Take(), (std::vector<std::string>{Changed(*Box, TProperty::Repaint), Changed(*Box, TProperty::Color),
                                               "timer 1 20", "timer 0 20"}));
    // A tick already on its way when the timer was stopped is dropped.
    Timer->UserTimer();
    QCOMPARE(Ticks, 0);
    Timer->SetEnabled(true);
    Timer->UserTimer();
    QCOMPARE(Ticks, 1);
    Timer->SetInterval(-5);
    QCOMPARE(Timer->Interval(), 0);
    Timer->UserTimer();
    QCOMPARE(Ticks, 1);
    // A timer is no control of its form: no native control, no child; its owner
    // destroys it, before its controls; one deleted first leaves its owner.
    QVERIFY(Form.Children() == std::vector<TControl *>{Box});
    auto *Other = new TForm;
    new TPaintBox(Other);
    Other->Show();
    new TTimer(Other);
    delete new TTimer(Other);
    Take();
    delete Other;
    QCOMPARE(Take(), (std::vector<std::string>{"destroy timer", "destroy PaintBox0", "destroy Form0"}));
}

// The one UTF-8 converter: whole text both ways, surrogate pairs for what lies past
// U+FFFF; every sequence that is no UTF-8 one U+FFFD, and the text after it kept; a
// lone surrogate going to UTF-8 one U+FFFD.
void ToolkitTest::utf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("back");
    const QByteArray Same;
    QTest::addRow("ASCII") << QByteArray("CTR3: 0.5%") << QStringLiteral("CTR3: 0.5%") << Same;
    QTest::addRow("two and three bytes") << QByteArray("20 \xC2\xB5s \xE2\x80\xA6") << QStringLiteral("20 µs …")
                                         << Same;
    QTest::addRow("four bytes: a surrogate pair")
        << QByteArray("\xF0\x9F\x93\x88!") << QString::fromUtf8("\xF0\x9F\x93\x88!") << Same;
    QTest::addRow("a stray continuation byte") << QByteArray("a\x80"
                                                             "b")
                                               << QStringLiteral("a\uFFFDb")
                                               << QByteArray("a\xEF\xBF\xBD"
                                                             "b");
    QTest::addRow("a sequence cut short")
        << QByteArray("a\xE2\x80") << QStringLiteral("a\uFFFD") << QByteArray("a\xEF\xBF\xBD");
    QTest::addRow("cut short before ASCII")
        << QByteArray("\xC2z") << QStringLiteral("\uFFFDz") << QByteArray("\xEF\xBF\xBDz");
    QTest::addRow("an overlong form") << QByteArray("\xC0\xAF") << QStringLiteral("\uFFFD")
                                      << QByteArray("\xEF\xBF\xBD");
    QTest::addRow("a surrogate's code") << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFD")
                                        << QByteArray("\xEF\xBF\xBD");
    QTest::addRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFD")
                                   << QByteArray("\xEF\xBF\xBD");
    QTest::addRow("no lead byte at all") << QByteArray("\xFF") << QStringLiteral("\uFFFD")
                                         << QByteArray("\xEF\xBF\xBD");
}

void ToolkitTest::utf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    QFETCH(QByteArray, back);
    const TString Wide = TextFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    QCOMPARE(QString::fromUtf16(Wide.data(), static_cast<qsizetype>(Wide.size())), text);
    const std::string Narrow = Utf8FromText(Wide);
    QCOMPARE(QByteArray(Narrow.data(), static_cast<qsizetype>(Narrow.size())), back.isEmpty() ? utf8 : back);
}

// A lone surrogate is no text: it goes to UTF-8 as U+FFFD, a pair as one code point.
void ToolkitTest::utf8LoneSurrogate()
{
    QCOMPARE(QByteArray::fromStdString(Utf8FromText(u"a\xD800"
                                                    u"b")),
             QByteArray("a\xEF\xBF\xBD"
                        "b"));
    QCOMPARE(QByteArray::fromStdString(Utf8FromText(u"\xDC00")), QByteArray("\xEF\xBF\xBD"));
}

// A name from outside as the windows show it: on one line, its control characters as
// escapes; isolated where it holds right-to-left text or bidirectional controls, so that
// no mark of its own ends the isolate early or leaves one open past it.
void ToolkitTest::shownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addRow("plain, with its backslash")
        << QStringLiteral("Bench meter \\ 2") << QStringLiteral("Bench meter \\ 2");
    QTest::addRow("control characters") << QString::fromUtf16(u"a\nb\tc\rd\x1B\x7F\x85\u2028e")
                                        << QStringLiteral("a\\nb\\tc\\rd\\x1B\\x7F\\x85\\u2028e");
    QTest::addRow("right-to-left letters")
        << QString::fromUtf16(u"\u05D0\u05D1 2") << QString::fromUtf16(u"\u2068\u05D0\u05D1 2\u2069");
    QTest::addRow("an override") << QString::fromUtf16(u"\u202Eevil") << QString::fromUtf16(u"\u2068\u202Eevil\u2069");
    QTest::addRow("an isolate's end of its own, too early")
        << QString::fromUtf16(u"a\u2069b") << QString::fromUtf16(u"\u2068a\\u2069b\u2069");
    QTest::addRow("an isolate left open")
        << QString::fromUtf16(u"\u2067x") << QString::fromUtf16(u"\u2068\u2067x\u2069\u2069");
    QTest::addRow("empty") << QString() << QString();
}

void ToolkitTest::shownName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    const TString Shown = ShownName(TStringView(reinterpret_cast<const char16_t *>(name.utf16()), name.size()));
    QCOMPARE(QString::fromUtf16(Shown.data(), static_cast<qsizetype>(Shown.size())), shown);
}

QTEST_GUILESS_MAIN(ToolkitTest)
#include "tst_toolkit.moc"
