#include "views/item_control.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "platform/clock.h"
#include "skin/skin_drawing.h"
#include "ui/hints.h"
#include "views/base_view.h"

#include <QCursor>
#include <cmath>

std::vector<TRect> LayoutOptionButtons(QSize Control, int Count, double Scale,
                                       const TOptionButtonMetrics& Metrics) {
    std::vector<TRect> rects;
    if (Count <= 0)
        return rects;
    const QSize P = ScaleSize(Metrics.PanelOffset, Scale);
    const QSize O = ScaleSize(Metrics.ButtonsOffset, Scale);
    const QSize B = ScaleSize(Metrics.BetweenButtonsOffset, Scale);
    const QSize S = ScaleSize(Metrics.ButtonSize, Scale);
    const int right = Control.width() - P.width();
    const int left = P.width();
    const int top = P.height();
    const int bottom = Control.height() - P.height();
    const int step = S.height() + B.height();
    if (step <= 0)
        return rects;
    int rows = (bottom - top - 2 * O.height() + B.height()) / step;
    int columns = 0;
    if (rows > 0) {
        rows = std::min(rows, Count);
        columns = (Count + rows - 1) / rows;
    }
    if (rows <= 0 || columns <= 0 ||
        columns * S.width() + (columns - 1) * B.width() + 2 * O.width() > right - left)
        return rects;
    rects.reserve(size_t(Count));
    for (int i = 0; i < Count; ++i) {
        const int r = right - O.width() - (i / rows) * (S.width() + B.width());
        const int t = top + O.height() + (i % rows) * (S.height() + B.height());
        rects.emplace_back(r - S.width(), t, r, t + S.height());
    }
    return rects;
}

TBaseViewItemControl::TBaseViewItemControl(TWinControl* AParent) : TViewItemLook(AParent) {
    InitDefaults();
}

TBaseViewItemControl::~TBaseViewItemControl() = default;

void TBaseViewItemControl::InitDefaults() {
    DefScale = 16;
    OptionsPanelOffset = QSize(2, 2);
    OptionButtonsOffset = QSize(2, 2);
    BetweenOptionButtonsOffset = QSize(2, 2);
    OptionButtonSize = QSize(24, 24);
}

void TBaseViewItemControl::SetLayoutLocked(bool Value) {
    if (FLayoutLocked == Value)
        return;
    FLayoutLocked = Value;
    if (!Value) {
        LayoutChildren();
        Invalidate();
    }
}

void TBaseViewItemControl::LayoutChildren() {
    if (!FLayoutLocked)
        LayoutOptionButtons();
}

void TBaseViewItemControl::LayoutOptionButtons() {
    if (OptionButtons.empty())
        return;
    const TOptionButtonMetrics m{OptionsPanelOffset, OptionButtonsOffset, BetweenOptionButtonsOffset,
                                 OptionButtonSize};
    const std::vector<TRect> rects =
        ::LayoutOptionButtons(QSize(Width(), Height()), int(OptionButtons.size()), GetScaleFactor(), m);
    // Buttons that do not fit keep the rectangles they had (empty when they never fitted).
    for (size_t i = 0; i < rects.size(); ++i)
        OptionButtons[i]->Rect = rects[i];
}

void TBaseViewItemControl::ShowOptionButtons(bool Show) {
    if (Show) {
        if (OptionsShown)
            return;
        OptionsShown = true;
        if (!OptionButtons.empty()) {
            LayoutOptionButtons();
            for (auto& b : OptionButtons)
                b->Visible = true;
            Invalidate();
        }
        return;
    }
    if (!OptionsShown)
        return;
    OptionsShown = false;
    for (auto& b : OptionButtons)
        b->Visible = false;
    Invalidate();
}

void TBaseViewItemControl::AddOptionButton(int ID, const QString& Hint) {
    if (!OnGetOptionImage)
        return;
    auto b = std::make_unique<TChildControlInfo>();
    b->ID = ID;
    b->Hint = Hint;
    b->OnClick = [this](TChildControlInfo* button) {
        // A copy: the handler may free this control, and with it the handler.
        if (auto handler = OnOptionClick)
            handler(this, button->ID);
    };
    b->OnGetImage = [this](int id, int state) -> const QImage* {
        return OnGetOptionImage ? OnGetOptionImage(id, state) : nullptr;
    };
    OptionButtons.push_back(std::move(b));
}

void TBaseViewItemControl::AddChildButton(int ID, const QString& Hint,
                                          std::function<void(TChildControlInfo*)> OnClick) {
    auto b = std::make_unique<TChildControlInfo>();
    b->ID = ID;
    b->Hint = Hint;
    b->OnClick = std::move(OnClick);
    b->OnGetImage = [this](int id, int state) -> const QImage* {
        return OnGetChildImage ? OnGetChildImage(id, state) : nullptr;
    };
    ChildButtons.push_back(std::move(b));
}

TChildControlInfo* TBaseViewItemControl::FindButton(int ID) const {
    for (const auto& b : ChildButtons)
        if (b->ID == ID)
            return b.get();
    for (const auto& b : OptionButtons)
        if (b->ID == ID)
            return b.get();
    return nullptr;
}

TChildControlInfo* TBaseViewItemControl::ChildAtPoint(int X, int Y) const {
    for (const auto& b : ChildButtons)
        if (b->Visible && b->Rect.Contains(X, Y))
            return b.get();
    for (const auto& b : OptionButtons)
        if (b->Visible && b->Rect.Contains(X, Y))
            return b.get();
    return nullptr;
}

bool TBaseViewItemControl::PressButtonAt(int X, int Y) {
    TChildControlInfo* b = ChildAtPoint(X, Y);
    if (!b)
        return false;
    if (!b->Pressed) {
        b->Pressed = true;
        Invalidate();
    }
    return true;
}

bool TBaseViewItemControl::UpdateButtonHint(int X, int Y) {
    TChildControlInfo* b = ChildAtPoint(X, Y);
    if (!b)
        return false;
    if (b->Hint != Hint) {
        Hint = b->Hint;
        CancelHint();
    }
    return true;
}

void TBaseViewItemControl::ReleaseButtons() {
    bool any = false;
    for (auto* list : {&ChildButtons, &OptionButtons})
        for (auto& b : *list) {
            any = any || b->Pressed;
            b->Pressed = false;
        }
    if (any)
        Invalidate();
}

bool TBaseViewItemControl::ClickButtonAt(int X, int Y) {
    TChildControlInfo* b = ChildAtPoint(X, Y);
    if (!b || !b->Pressed)
        return false;
    if (auto click = b->OnClick)
        click(b); // may free this control and the button
    return true;
}

bool TBaseViewItemControl::TryStartDrag(QPoint Point) {
    IClock& clock = Clock ? *Clock : SystemClock();
    FDragDetector.Start(Point, clock.NowMs());
    return false;
}

void TBaseViewItemControl::StartDragAt(QPoint Point) {
    // The press turned into a drag: the release that ends it is no click.
    ControlState &= ~csClicked;
    std::weak_ptr<bool> alive = Alive();
    SetSelected(true);
    Dragging = true;
    try {
        BeforeDrag();
        // The drag runs its own loop, in which a notice may free this control: the handler runs
        // from a copy, and nothing of the control is touched once it is gone.
        if (auto handler = OnStartDrag; !alive.expired() && handler)
            handler(Point, this);
    } catch (const std::exception& e) {
        ErrorLog("TBaseViewItemControl.TryStartDrag", e.what());
    } catch (...) {
        ErrorLog("TBaseViewItemControl.TryStartDrag", "unknown error");
    }
    if (!alive.expired())
        Dragging = false;
}

void TBaseViewItemControl::ProcessIdle() {
    // The hint layer learns where the pointer is now (what an idle step of the old library did).
    const QPoint p = ScreenToClient(QCursor::pos());
    if (Parent() && IsPointInControl(p.x(), p.y()))
        Application().HintMouseMessage(this, p);
}

bool TBaseViewItemControl::GetSelected() const {
    return Item ? Item->Selected : false;
}

void TBaseViewItemControl::SetSelected(bool Value) {
    if (Item)
        Item->Selected = Value;
}

double TBaseViewItemControl::GetScaleFactor() const {
    if (ScaleValue() <= 0 || DefScale <= 0)
        return 1.0;
    return double(ScaleValue()) / DefScale;
}

void TBaseViewItemControl::AssignSkin() {
    InitDefaults();
    TViewItemLook::AssignSkin();
}

void TBaseViewItemControl::SkinAssigned() {
    TViewItemLook::SkinAssigned();
    TSkinElementsHelper* e = ElementsHelper();
    if (!e)
        return;
    Color = e->GetColor(Color);
    e->AssignFont(&Font());
    DefScale = e->GetDefScale(DefScale);
    auto readSize = [e](const char* name, QSize& v) {
        TSkinProperty* p = e->FindProperty(QString::fromLatin1(name));
        if (p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo))
            v = p->GetAsSize();
    };
    readSize("OptionsPanelOffset", OptionsPanelOffset);
    readSize("OptionButtonsOffset", OptionButtonsOffset);
    readSize("BetweenOptionButtonsOffset", BetweenOptionButtonsOffset);
    readSize("OptionButtonSize", OptionButtonSize);
}

void TBaseViewItemControl::DefaultPaint() {
    Canvas().Brush().Color = clBlack;
    Canvas().FillRect(ClientRect());
}

void TBaseViewItemControl::SetScaleValue(int32_t Value) {
    TViewItemLook::SetScaleValue(Value);
    LayoutChildren();
    Invalidate();
}

void TBaseViewItemControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TViewItemLook::SetBounds(ALeft, ATop, AWidth, AHeight);
    LayoutChildren();
}

void TBaseViewItemControl::Invalidate() {
    if (!FLayoutLocked)
        TViewItemLook::Invalidate();
}

void TBaseViewItemControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft || Button == mbRight) {
        if (TryStartDrag(QPoint(X, Y)))
            return;
    }
    TViewItemLook::MouseDown(Button, Shift, X, Y);
}

void TBaseViewItemControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (FDragDetector.Active()) {
        IClock& clock = Clock ? *Clock : SystemClock();
        const bool held = Shift & (ssLeft | ssRight);
        const QPoint press = FDragDetector.PressPoint();
        if (FDragDetector.Move(QPoint(X, Y), held, clock.NowMs())) {
            std::weak_ptr<bool> alive = Alive();
            StartDragAt(press);
            if (alive.expired())
                return;
        }
    }
    TViewItemLook::MouseMove(Shift, X, Y);
}

void TBaseViewItemControl::DblClick() {
    std::weak_ptr<bool> alive = Alive();
    TViewItemLook::DblClick();
    if (alive.expired() || Dragging)
        return;
    if (auto handler = OnOpen)
        handler(this);
}

void TBaseViewItemControl::MouseLeave() {
    ShowOptionButtons(false);
    TViewItemLook::MouseLeave();
}

void TBaseViewItemControl::DoExit() {
    ShowOptionButtons(false);
    TViewItemLook::DoExit();
}

void TBaseViewItemControl::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_ERASEBKGND:
        msg.Result = 0;
        return;
    case WM_MOUSELEAVE:
    case CM_EXIT:
        ShowOptionButtons(false);
        TViewItemLook::WndProc(msg);
        return;
    case WM_LBUTTONUP: {
        FDragDetector.Cancel();
        std::weak_ptr<bool> alive = Alive();
        const QPoint p = SmallPointToPoint(msg.LParam);
        const bool wasCaptured = MouseCapture();
        const bool inside = IsPointInControl(p.x(), p.y());
        if (ControlStyle & csCaptureMouse)
            SetMouseCapture(false);
        if (ControlState & csClicked) {
            ControlState &= ~csClicked;
            // A click on a button replaces the click on the tile.
            if (inside && !ClickButtonAt(p.x(), p.y()) && !alive.expired())
                Click();
            if (alive.expired())
                return;
        }
        if (wasCaptured || inside)
            DoMouseUpMessage(msg, mbLeft);
        return;
    }
    case WM_RBUTTONUP:
        FDragDetector.Cancel();
        break;
    default:
        break;
    }
    TViewItemLook::WndProc(msg);
}

void TBaseViewItemControl::Paint(bool FullPaint) {
    TSkinRender* render = SkinRender();
    if (!render) {
        DefaultPaint();
        return;
    }
    if (!FullPaint && Parent()) {
        if (auto* scroller = dynamic_cast<TScroller*>(Parent())) {
            const TRect u = scroller->UpdateRect();
            const TRect b = BoundsRect();
            if (b.Meets(u))
                render->Draw();
            return;
        }
    }
    render->Draw();
}
