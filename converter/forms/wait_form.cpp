#include "converter/forms/wait_form.h"

#include "converter/conv_texts.h"
#include "ui/std_controls.h"
#include "ui/timers.h"

#include <cmath>

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 90;
constexpr int kTimerMs = 200;
constexpr TColor kSkyBlue = 0xF0CAA6; // BGR of the sky-blue window colour
} // namespace

TWaitForm::TWaitForm(TWinControl* Parent, IClock* Clock) : TForm(Parent) {
    SetBorderStyle(bsNoBorder);
    SetBorderIcons(0);
    SetBounds(0, 0, kWidth, kHeight);
    Color = kSkyBlue;
    Panel1 = new TPanel(this);
    Panel1->SetBounds(4, 4, kWidth - 8, kHeight - 8);
    Panel1->Color = clWhite;
    ProgressBar1 = new TProgressBar(Panel1);
    ProgressBar1->SetBounds(12, 12, kWidth - 32, 18);
    ProgressBar1->SetRange(0, 100);
    btnCancel = new TButton(Panel1);
    btnCancel->SetBounds((kWidth - 8 - 90) / 2, 42, 90, 26);
    btnCancel->SetCaption(ConvString(2));
    btnCancel->Cancel = true;
    btnCancel->OnClick = [this](TControl*) { FNeedToBreak = true; };
    FTotalCount = FTotalProgressMSecs / kTimerMs;
    Timer1 = std::make_unique<TTimer>(Clock);
    Timer1->SetInterval(kTimerMs);
    Timer1->OnTimer = [this](TTimer*) { TimerTick(); };
}

TWaitForm::~TWaitForm() = default;

void TWaitForm::TimerTick() {
    FCurCount = std::min(FCurCount + 1, FTotalCount);
    ProgressBar1->SetPosition(int(std::nearbyint(double(FCurCount) / FTotalCount * 100)));
}

bool TWaitForm::NeedToBreak() {
    const bool taken = FNeedToBreak;
    ProcessMessages();
    return taken;
}

TWaitForm* ShowWaitForm(TWinControl* Parent, IClock* Clock) {
    auto* form = new TWaitForm(Parent, Clock);
    if (Parent)
        form->SetBounds((Parent->ClientRect().Width() - form->Width()) / 2,
                        (Parent->ClientRect().Height() - form->Height()) / 2, form->Width(), form->Height());
    else
        form->Position = poScreenCenter;
    form->Show();
    return form;
}

void CloseWaitForm(TWaitForm* Form) {
    if (!Form)
        return;
    Form->Timer1->SetEnabled(false);
    Form->Hide();
    Form->Release();
}
