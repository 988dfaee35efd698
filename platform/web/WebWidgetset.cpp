// The browser widgetset: the toolkit's controls as the page's own elements.
// (Being built: every call is a no-op until the DOM controls land.)
#include "platform/Beside.h"
#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <emscripten.h>

namespace {

class WebWidgetset : public TWidgetset {
public:
    void CreateHandle(TControl &) override {}
    void DestroyHandle(TControl &) override {}
    void PropertyChanged(TControl &, TProperty) override {}
    void CreateTimer(TTimer &) override {}
    void TimerChanged(TTimer &) override {}
    void DestroyTimer(TTimer &) override {}
    void Run() override { emscripten_exit_with_live_runtime(); }
    void Quit() override {}
    void RunModal(TForm &Form) override
    {
        while (Form.ModalResult() == TModalResult::None) emscripten_sleep(20);
    }
    void EndModal(TForm &) override {}
    void Beep() override {}
    TString DecimalSeparator() override { return u"."; }
    void SetApplicationId(TStringView) override {}
};

}  // namespace

std::unique_ptr<TWidgetset> CreateWidgetset(int &, char **)
{
    return std::make_unique<WebWidgetset>();
}

// A page has no other programs' windows to stand beside.
bool FrameOfProcessWindow(std::int64_t, TRect &)
{
    return false;
}
