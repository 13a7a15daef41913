#include "skin/skin_framed_dialog.h"

#include "common/proptree/skin_properties.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

TSkinFramedDialog::TSkinFramedDialog(TWinControl* AParent) : TSkinForm(AParent) {
    SetBorderStyle(bsNoBorder);
    OnMouseDown = [this](TControl*, TMouseButton, TShiftState, int, int) { StartMove(); };
}

void TSkinFramedDialog::BuildFrame(TSkinStorage* Skin, const QString& FrameElement) {
    FFramePanel = new TSkinPanel(this);
    FFramePanel->Name = QStringLiteral("FramePanel");
    FFramePanel->SetSkinElement(FrameElement);
    FFramePanel->SetSkinStorage(Skin);
    FFramePanel->SetAlign(alClient);
    FFramePanel->SetCaption(Caption());
    FFramePanel->OnMouseDown = [this](TControl*, TMouseButton, TShiftState, int, int) { StartMove(); };

    std::vector<TWinControl*> tabStops;
    std::vector<TControl*> others;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c == FFramePanel)
            continue;
        auto* w = c->IsWindowed() ? static_cast<TWinControl*>(c) : nullptr;
        if (w && w->TabStop())
            tabStops.push_back(w);
        else
            others.push_back(c);
    }
    std::stable_sort(tabStops.begin(), tabStops.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : others)
        c->SetParent(FFramePanel);
    int order = 0;
    for (TWinControl* w : tabStops) {
        w->SetParent(FFramePanel);
        w->SetTabStop(true);
        w->SetTabOrder(order++);
    }
}

void TSkinFramedDialog::ApplySkinLooks(std::initializer_list<TControl*> Fonted,
                                       std::initializer_list<TControl*> Windowed) {
    TSkinElementsHelper* helper = ElementsHelper();
    if (!helper)
        return;
    Font().SetStyle(0);
    helper->AssignFont(&Font());
    TColor window = clWindow;
    if (auto* p = dynamic_cast<TSkinColorProperty*>(helper->FindProperty(QStringLiteral("WindowColor"))))
        window = p->GetAsColor();
    for (TControl* c : Fonted)
        c->Font().Assign(Font());
    for (TControl* c : Windowed)
        c->Color = window;
}

void TSkinFramedDialog::StartMove() {
    SetMouseCapture(false);
    if (QWidget* w = Widget())
        if (QWindow* window = w->windowHandle())
            window->startSystemMove();
}

void TSkinFramedDialog::WndProc(TMessage& msg) {
    if (msg.Msg == WM_DESTROY) {
        SetModalResult(mrCancel);
        TSkinForm::WndProc(msg);
        return;
    }
    if (msg.Msg == WM_CONTEXTMENU) {
        msg.Result = 0;
        return;
    }
    TSkinForm::WndProc(msg);
}
