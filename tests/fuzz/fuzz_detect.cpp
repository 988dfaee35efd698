// The selection dialog over a device library that answers whatever the input says:
// any mask, any product, any status, a name length anywhere from 0 to 2^32 - 1,
// names with arbitrary bytes and no terminator, and new answers at every Redetect.
// Between detections the input picks rows and clicks Go.
//
// After every detection: eight rows, row i reads "i: " and then exactly what the
// library put in the buffer (up to the length it answered, at most 256 bytes, up to
// a NUL), as the windows show a name (control characters as escapes); an index
// counts as compatible only where its mask bit is set and the query succeeded with
// product 0x8020. Go accepts exactly the compatible rows and beeps at every other.
#include "device/Bremmel.h"
#include "platform/Forms.h"
#include "platform/Text.h"
#include "selection/DetectUnit.h"
#include "tests/support/ScriptedDevice.h"

#include <QApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr std::uint32_t Capacity = 256;  // the dialog's name buffer, as the device calls state it

// What the library answered at one index during the latest detection.
struct Answer {
    bool Queried = false;
    std::uint32_t Status = 0;
    std::optional<std::uint32_t> Pid;  // written through the pointer, or not
    QByteArray Bytes;                  // written at the start of the name buffer
    std::optional<std::uint32_t> NameSize;
};

struct Detection {
    std::uint32_t Mask = 0;
    std::array<Answer, 8> Answers;
};

[[noreturn]] void Fail(const char *What, int Row, const QString &Text)
{
    std::fprintf(stderr, "invariant broken: %s (row %d: \"%s\")\n", What, Row, Text.toUtf8().constData());
    std::abort();
}

std::uint32_t NameSizeAnswer(FuzzedDataProvider &Input)
{
    switch (Input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return Input.ConsumeIntegralInRange<std::uint32_t>(0, 2 * Capacity);
    case 1:
        return 0xFFFFFFFFu - Input.ConsumeIntegralInRange<std::uint32_t>(0, 16);
    case 2:
        return 0x80000000u + Input.ConsumeIntegralInRange<std::uint32_t>(0, 16);
    default:
        return Input.ConsumeIntegral<std::uint32_t>();
    }
}

void ScriptLibrary(FuzzedDataProvider &Input, Detection &Latest)
{
    scripted::Reset();
    scripted::OnGetDevices = [&Input, &Latest] {
        Latest = {};
        // Mostly a mask with boards among the eight listed indices, sometimes any mask.
        Latest.Mask =
            Input.ConsumeBool() ? Input.ConsumeIntegral<std::uint32_t>() : Input.ConsumeIntegral<std::uint8_t>();
        return Latest.Mask;
    };
    scripted::OnQuery = [&Input, &Latest](std::uint32_t Index, std::uint32_t *Pid, std::uint32_t *NameSize,
                                          char *Name) -> std::uint32_t {
        if (Index >= Latest.Answers.size()) Fail("query at an index the dialog does not list", int(Index), {});
        if (!Pid || !NameSize || !Name) Fail("detection query without its three pointers", int(Index), {});
        if (*NameSize != Capacity) Fail("detection query with another capacity", int(Index), {});
        Answer &A = Latest.Answers[Index];
        A.Queried = true;
        A.Status = Input.ConsumeBool() ? 0 : Input.ConsumeIntegral<std::uint32_t>();
        if (Input.ConsumeBool())
            A.Pid = Input.ConsumeBool() ? CompatibleProductID : Input.ConsumeIntegral<std::uint32_t>();
        const std::size_t Length = Input.ConsumeIntegralInRange<std::size_t>(0, Capacity);
        const std::string Bytes = Input.ConsumeBytesAsString(Length);
        A.Bytes = QByteArray(Bytes.data(), qsizetype(Bytes.size()));
        if (Input.ConsumeBool()) A.NameSize = NameSizeAnswer(Input);
        // Written within the capacity, as any library must; everything else is hostile.
        if (A.Pid) *Pid = *A.Pid;
        std::memcpy(Name, A.Bytes.constData(), std::size_t(A.Bytes.size()));
        if (A.NameSize) *NameSize = *A.NameSize;
        return A.Status;
    };
}

// The row's text for what the buffer holds by the rules of the device calls: at most
// the length answered and the capacity, up to the first NUL (nothing when the query
// failed), decoded, what a cut at the buffer's end left of a character left out, and
// shown as the windows show a name from outside (platform/Text.h's ShownName).
QString ExpectedName(const Answer &A)
{
    if (A.Status != 0) return {};
    QByteArray Buffer(Capacity, '\0');
    std::memcpy(Buffer.data(), A.Bytes.constData(), std::size_t(A.Bytes.size()));
    Buffer.truncate(qsizetype(std::min(A.NameSize.value_or(Capacity), Capacity)));
    if (const qsizetype Nul = Buffer.indexOf('\0'); Nul >= 0) Buffer.truncate(Nul);
    QString Name = QString::fromLocal8Bit(Buffer);
    const bool Full = Buffer.size() == qsizetype(Capacity);
    for (qsizetype Cut = 1; Full && Cut < 4 && Name.endsWith(QChar(0xFFFD)); ++Cut)
        if (const QString Shorter = QString::fromLocal8Bit(Buffer.left(Buffer.size() - Cut));
            Shorter.isEmpty() || !Shorter.endsWith(QChar(0xFFFD))) {
            Name = Shorter;
            break;
        }
    return QString::fromStdU16String(ShownName(Name.toStdU16String()));
}

void CheckDetection(const TDetectForm &Dialog, const Detection &Latest)
{
    if (Dialog.DeviceList->Count() != 8) Fail("not eight rows", Dialog.DeviceList->Count(), {});
    bool Found = false;
    for (int I = 0; I < 8; ++I) {
        const QString Row = QString::fromStdU16String(Dialog.DeviceList->Item(I));
        const QString Prefix = QString::number(I) + QStringLiteral(": ");
        if (!Row.startsWith(Prefix)) Fail("row does not start with its index", I, Row);
        const bool Present = Latest.Mask >> I & 1u;
        const Answer &A = Latest.Answers[std::size_t(I)];
        if (Present != A.Queried) Fail("queried an index whose mask bit says otherwise", I, Row);
        if (!Present && DeviceCompatible[std::size_t(I)]) Fail("compatible with its mask bit clear", I, Row);
        if (!Present) {
            if (Row != Prefix + QStringLiteral("<no device at this index>")) Fail("empty index misread", I, Row);
            continue;
        }
        const bool Compatible = A.Status == 0 && A.Pid == CompatibleProductID;
        if (DeviceCompatible[std::size_t(I)] != Compatible) Fail("compatibility differs from the answer", I, Row);
        Found = Found || Compatible;
        const QString Suffix = Compatible ? QString() : QStringLiteral(" <not for this sample>");
        // Each byte of the name decodes to at most one UTF-16 unit, shown as at most six
        // ("\u2028"), with two isolate marks around a right-to-left name.
        if (!Row.endsWith(Suffix) || Row.size() - Prefix.size() - Suffix.size() > 6 * qsizetype(Capacity) + 2)
            Fail("name longer than 256 bytes' worth", I, Row);
        if (Row != Prefix + ExpectedName(A) + Suffix) Fail("row differs from the library's answer", I, Row);
    }
    const bool SaysFound = Dialog.StatusMemo->Text().starts_with(u"Select the device");
    if (SaysFound != Found)
        Fail("status text disagrees with the rows", -1, QString::fromStdU16String(Dialog.StatusMemo->Text()));
}

void CheckGo(TDetectForm &Dialog, int Row)
{
    Dialog.DeviceList->SetItemIndex(Row);
    const int Selected = Dialog.DeviceList->ItemIndex();
    const int BeepsBefore = MessageBeepCount();
    const std::uint32_t IndexBefore = Dialog.DeviceIndex;
    Dialog.GoButton->Click();
    const bool Accept = Selected >= 0 && Selected < 8 && DeviceCompatible[std::size_t(Selected)];
    if (Accept) {
        if (Dialog.ModalResult() != TModalResult::Ok || Dialog.DeviceIndex != std::uint32_t(Selected))
            Fail("Go refused a compatible row", Selected, {});
        if (MessageBeepCount() != BeepsBefore) Fail("Go beeped on a compatible row", Selected, {});
    } else {
        if (MessageBeepCount() != BeepsBefore + 1) Fail("Go took a row it should refuse", Selected, {});
        if (Dialog.DeviceIndex != IndexBefore) Fail("a refused Go changed the device index", Selected, {});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 0);
    // The program's own application object. libFuzzer ends the process with exit(),
    // so it is ended by a handler registered after everything it set up in Qt, which
    // then still stands, as at the end of the program's main.
    static TApplication *Application = new TApplication(*Argc, *Argv);
    std::atexit([] { delete Application; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    FuzzedDataProvider Input(Data, Size);
    Detection Latest;
    ScriptLibrary(Input, Latest);
    {
        TDetectForm Dialog(nullptr);
        CheckDetection(Dialog, Latest);
        for (int Step = 0; Step < 16 && Input.remaining_bytes() > 0; ++Step) {
            if (Input.ConsumeBool()) {
                Dialog.DetectButton->Click();
                CheckDetection(Dialog, Latest);
            } else {
                CheckGo(Dialog, Input.ConsumeIntegralInRange(-1, 8));
            }
        }
    }
    scripted::Reset();
    return 0;
}
