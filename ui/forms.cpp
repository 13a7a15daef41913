#include "ui/forms.h"

#include "ui/std_controls.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

namespace {
TButton* FindDialogButton(TWinControl* parent, bool cancel) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (auto* b = dynamic_cast<TButton*>(c)) {
            if (b->Visible() && b->Enabled() &&
                (cancel ? b->Cancel : (b->Button() && b->Button()->isDefault())))
                return b;
        } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
            if (TButton* found = FindDialogButton(w, cancel))
                return found;
        }
    }
    return nullptr;
}
} // namespace

TForm::TForm(TWinControl* AParent) : TCustomControl(AParent) {
    Color = clBtnFace;
    if (!AParent) {
        TControl::SetVisible(false);
        ApplyWindowFlags();
    }
}

TForm::~TForm() {
    if (FModalLoop)
        FModalLoop->quit();
}

void TForm::SetCaption(const QString& v) {
    FCaption = v;
    if (Widget())
        Widget()->setWindowTitle(v);
}

void TForm::ApplyWindowFlags() {
    QWidget* w = Widget();
    if (!w || Parent())
        return;
    Qt::WindowFlags f;
    switch (FBorderStyle) {
    case bsNone:
        f = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsSingle:
        f = Qt::Window | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsDialog:
        f = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsToolWindow:
        f = Qt::Tool | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsSizeToolWin:
        f = Qt::Tool;
        break;
    default:
        f = Qt::Window;
        break;
    }
    if (FFormStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow)
        w->setFixedSize(Width(), Height());
    else
        w->setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), w->setMinimumSize(0, 0);
    if (visible)
        w->show();
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
    FBorderStyle = v;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle v) {
    FFormStyle = v;
    ApplyWindowFlags();
}

void TForm::SetAlphaBlend(bool on, int value) {
    FAlphaBlend = on;
    FAlphaBlendValue = std::clamp(value, 0, 255);
    if (Widget() && Widget()->isWindow())
        Widget()->setWindowOpacity(on ? FAlphaBlendValue / 255.0 : 1.0);
}

void TForm::SetTransparentColor(bool on, TColor color) {
    FTransparentColor = on;
    FTransparentColorValue = color;
    if (!on && Widget()) {
        FShape = QRegion();
        Widget()->clearMask();
    }
    Invalidate();
}

void TForm::BufferPainted(const QImage& buffer) {
    if (!FTransparentColor || !Widget())
        return;
    const QColor key = ToQColor(FTransparentColorValue);
    const QImage mask = buffer.createMaskFromColor(key.rgb(), Qt::MaskOutColor);
    const QRegion shape(QBitmap::fromImage(mask));
    if (shape != FShape) {
        FShape = shape;
        if (Widget()->isWindow())
            Widget()->setMask(shape);
    }
}

TModalResult TForm::ShowModal() {
    QWidget* w = Widget();
    if (!w || FModalLoop)
        return mrCancel;
    FModalResult = mrNone;
    w->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    FModalLoop = &loop;
    std::weak_ptr<bool> alive = Alive();
    while (FModalResult == mrNone && w->isVisible())
        loop.exec();
    if (alive.expired())
        return mrCancel;
    FModalLoop = nullptr;
    Hide();
    w->setWindowModality(Qt::NonModal);
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(TModalResult v) {
    FModalResult = v;
    if (FModalLoop && v != mrNone)
        FModalLoop->quit();
}

void TForm::Close() {
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    switch (action) {
    case caHide:
        Hide();
        break;
    case caFree:
        Hide();
        Release();
        break;
    case caMinimize:
        if (Widget())
            Widget()->showMinimized();
        break;
    default:
        break;
    }
}

void TForm::Release() {
    std::weak_ptr<bool> alive = Alive();
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            delete this;
    });
}

TWinControl* TForm::ActiveControl() const {
    if (!Widget())
        return nullptr;
    for (QWidget* w = Widget()->focusWidget(); w; w = w->parentWidget()) {
        if (TWinControl* c = FindControl(w))
            return c == this ? nullptr : c;
    }
    return nullptr;
}

void TForm::SetActiveControl(TWinControl* c) {
    if (c && ContainsControl(c))
        c->SetFocus();
}

void TForm::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_CLOSE:
        Close();
        return;
    case WM_SHOWWINDOW:
        if (msg.WParam && OnShow)
            OnShow(this);
        else if (!msg.WParam && OnHide)
            OnHide(this);
        return;
    case WM_KEYDOWN: {
        TCustomControl::WndProc(msg);
        // Enter and Escape press the default and cancel buttons of the form.
        if (msg.WParam == VK_RETURN || msg.WParam == VK_ESCAPE) {
            const bool escape = msg.WParam == VK_ESCAPE;
            if (TButton* b = FindDialogButton(this, escape)) {
                msg.WParam = 0;
                b->Click();
            }
        }
        return;
    }
    default:
        TCustomControl::WndProc(msg);
    }
}

TForm* GetParentForm(TControl* control) {
    TControl* c = control;
    while (c && c->Parent())
        c = c->Parent();
    return dynamic_cast<TForm*>(c);
}

void ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
