#pragma once
// The wait window of the converter's account calls: a borderless sky-blue window centred in its
// parent, with a bar that fills in step with the request's time-out and a Cancel button. The call
// polls NeedToBreak, which also keeps the program's events running, so a click on Cancel ends the
// wait at the next poll.
#include "ui/forms.h"

#include <memory>

class IClock;
class TButton;
class TPanel;
class TProgressBar;
class TTimer;

class TWaitForm : public TForm {
public:
    // A child window of Parent (top-level without one); Clock drives the bar (system clock: null).
    explicit TWaitForm(TWinControl* Parent, IClock* Clock = nullptr);
    ~TWaitForm() override;

    // The cancel flag as it stood, after which the pending events run (a click on Cancel among
    // them is seen by the next poll).
    bool NeedToBreak();
    int CurCount() const { return FCurCount; }
    int TotalCount() const { return FTotalCount; }

    TPanel* Panel1 = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TButton* btnCancel = nullptr;
    std::unique_ptr<TTimer> Timer1;

private:
    void TimerTick();

    bool FNeedToBreak = false;
    int FTotalProgressMSecs = 15000;
    int FCurCount = 0;
    int FTotalCount = 0;
};

// Creates the wait window in Parent's client area, centred, and shows it (not modal).
TWaitForm* ShowWaitForm(TWinControl* Parent, IClock* Clock = nullptr);
// Hides the window and frees it once the pending events ran.
void CloseWaitForm(TWaitForm* Form);
