#include "ui/scroll_box.h"

#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

// ---- TControlScrollBar

int TControlScrollBar::Range() const {
    FBox->CalcRange();
    return FKind == sbHorizontal ? FBox->FRangeX : FBox->FRangeY;
}

int TControlScrollBar::ClientExtent() const {
    const TRect r = FBox->ClientRect();
    return FKind == sbHorizontal ? r.Width() : r.Height();
}

int TControlScrollBar::MaxPosition() const {
    return std::max(0, Range() - ClientExtent());
}

bool TControlScrollBar::IsScrollBarVisible() const {
    return FKind == sbHorizontal ? FBox->FShowHorz : FBox->FShowVert;
}

int TControlScrollBar::Increment() const {
    if (Smooth)
        return std::max(1, ClientExtent() / 10);
    return FIncrement;
}

int TControlScrollBar::PageIncrement() const {
    const int line = Increment();
    return std::max(line, ClientExtent() - line);
}

void TControlScrollBar::SetPosition(int v) {
    v = std::clamp(v, 0, MaxPosition());
    if (FKind == sbHorizontal)
        FBox->SetPositions(v, FBox->FVert.FPosition);
    else
        FBox->SetPositions(FBox->FHorz.FPosition, v);
}

void TControlScrollBar::ScrollMessage(int code, int pos) {
    switch (code) {
    case SB_LINEUP:
        SetPosition(FPosition - Increment());
        break;
    case SB_LINEDOWN:
        SetPosition(FPosition + Increment());
        break;
    case SB_PAGEUP:
        SetPosition(FPosition - PageIncrement());
        break;
    case SB_PAGEDOWN:
        SetPosition(FPosition + PageIncrement());
        break;
    case SB_THUMBTRACK:
        if (Tracking)
            SetPosition(pos);
        break;
    case SB_THUMBPOSITION:
        SetPosition(pos);
        break;
    case SB_TOP:
        SetPosition(0);
        break;
    case SB_BOTTOM:
        SetPosition(MaxPosition());
        break;
    default: // SB_ENDSCROLL and unknown codes
        break;
    }
}

// ---- TScrollBox

TScrollBox::TScrollBox(TWinControl* AParent) : TWinControl(nullptr) {
    ControlStyle |= csAcceptsControls;
    Color = clBtnFace;
    auto makeBar = [this](Qt::Orientation o, TScrollBarKind kind) {
        auto* bar = new QScrollBar(o, Widget());
        // The bars have a look of their own: with the box's background colour the thumb would be
        // drawn in it, and the style's light thumb on its darker track reads as inverted. A mid-grey
        // thumb on a light track, without arrow buttons.
        bar->setStyleSheet(
            QStringLiteral("QScrollBar { background: #F1F1F1; border: none; }"
                           "QScrollBar::handle { background: #B8B8B8; border-radius: 4px; margin: 2px; }"
                           "QScrollBar::handle:vertical { min-height: 24px; }"
                           "QScrollBar::handle:horizontal { min-width: 24px; }"
                           "QScrollBar::handle:hover { background: #9E9E9E; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        QObject::connect(bar, &QScrollBar::valueChanged, bar,
                         [this, kind](int v) { BarValueChanged(kind, v); });
        return bar;
    };
    FHorzBar = makeBar(Qt::Horizontal, sbHorizontal);
    FVertBar = makeBar(Qt::Vertical, sbVertical);
    SetBounds(0, 0, 185, 41);
    if (AParent)
        SetParent(AParent);
}

TScrollBox::~TScrollBox() = default;

TRect TScrollBox::ClientRect() const {
    int w = Width(), h = Height();
    if (Widget()) {
        const int extent = Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Widget());
        if (FShowVert)
            w -= extent;
        if (FShowHorz)
            h -= extent;
    }
    return TRect(0, 0, std::max(0, w), std::max(0, h));
}

void TScrollBox::CalcRange() const {
    if (!FRangeDirty)
        return;
    int rx = 0, ry = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        if (!c->Visible() || c->Align() != alNone)
            continue;
        rx = std::max(rx, c->Left() + c->Width() + FHorz.FPosition);
        ry = std::max(ry, c->Top() + c->Height() + FVert.FPosition);
    }
    FRangeX = rx;
    FRangeY = ry;
    FRangeDirty = false;
}

void TScrollBox::ChildrenChanged() {
    if (FScrolling)
        return;
    FRangeDirty = true;
    ScheduleUpdate();
}

void TScrollBox::Resize() {
    UpdateScrollBars();
    TWinControl::Resize();
}

void TScrollBox::PaintWindow(TCanvas& canvas) {
    if (Color == clNone)
        return;
    // Also the corner between two shown bars.
    canvas.Brush().Color = Color;
    canvas.Brush().Style = bsSolid;
    canvas.FillRect(TRect(0, 0, Width(), Height()));
}

void TScrollBox::ScheduleUpdate() {
    // Many children change at once (a view places hundreds of tiles): the bars follow once after.
    if (FUpdatePending || !Widget())
        return;
    FUpdatePending = true;
    std::weak_ptr<bool> alive = Alive();
    QTimer::singleShot(0, Widget(), [this, alive] {
        if (alive.expired())
            return;
        FUpdatePending = false;
        UpdateScrollBars();
    });
}

void TScrollBox::UpdateScrollBars() {
    CalcRange();
    const int fullW = Width(), fullH = Height();
    const int extent =
        Widget() ? Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Widget()) : 0;
    bool showV = FVert.Visible && FRangeY > fullH;
    bool showH = FHorz.Visible && FRangeX > fullW;
    if (showV && !showH)
        showH = FHorz.Visible && FRangeX > fullW - extent;
    if (showH && !showV)
        showV = FVert.Visible && FRangeY > fullH - extent;
    const bool changed = showV != FShowVert || showH != FShowHorz;
    FShowVert = showV;
    FShowHorz = showH;
    PlaceScrollBars();
    // A range that shrank pulls the position back.
    SetPositions(std::clamp(FHorz.FPosition, 0, FHorz.MaxPosition()),
                 std::clamp(FVert.FPosition, 0, FVert.MaxPosition()));
    if (changed) {
        Realign();
        Invalidate();
    }
}

void TScrollBox::PlaceScrollBars() {
    if (!Widget())
        return;
    const TRect client = ClientRect();
    FSettingBars = true;
    auto place = [&](QScrollBar* bar, const TControlScrollBar& sb, bool show, QRect geometry) {
        bar->setVisible(show);
        if (!show)
            return;
        bar->setGeometry(geometry);
        bar->setRange(0, sb.MaxPosition());
        bar->setPageStep(std::max(1, sb.ClientExtent()));
        bar->setSingleStep(sb.Increment());
        bar->setTracking(sb.Tracking);
        bar->setValue(sb.FPosition);
        bar->raise();
    };
    place(FVertBar, FVert, FShowVert, QRect(client.Right, 0, Width() - client.Right, client.Bottom));
    place(FHorzBar, FHorz, FShowHorz, QRect(0, client.Bottom, client.Right, Height() - client.Bottom));
    FSettingBars = false;
}

void TScrollBox::SetPositions(int x, int y) {
    const int dx = FHorz.FPosition - x, dy = FVert.FPosition - y;
    if (dx == 0 && dy == 0)
        return;
    FHorz.FPosition = x;
    FVert.FPosition = y;
    ScrollBy(dx, dy);
    FSettingBars = true;
    if (FHorzBar)
        FHorzBar->setValue(x);
    if (FVertBar)
        FVertBar->setValue(y);
    FSettingBars = false;
}

void TScrollBox::ScrollBy(int dx, int dy) {
    if (dx == 0 && dy == 0)
        return;
    FScrolling = true;
    MoveChildren(dx, dy);
    FScrolling = false;
    QWidget* w = Widget();
    if (!w || !w->isVisible())
        return;
    // Moving a windowed child's window already moved its pixels: moving the painted pixels of the
    // client area as well would move them twice. With one, the client area is drawn afresh at the
    // children's new places; with windowless children only, the pixels move once and what comes
    // into view gets a paint of its own.
    bool windowed = false;
    for (int i = 0; i < ControlCount() && !windowed; ++i)
        windowed = Controls(i)->IsWindowed() && Controls(i)->Visible();
    if (windowed)
        w->update(ClientRect().ToQRect());
    else
        w->scroll(dx, dy, ClientRect().ToQRect());
}

void TScrollBox::ScrollInView(TControl* c) {
    if (!c || c->Parent() != this)
        return;
    const TRect client = ClientRect();
    int x = FHorz.FPosition, y = FVert.FPosition;
    if (c->Left() + c->Width() > client.Right)
        x += c->Left() + c->Width() - client.Right;
    if (c->Left() - (x - FHorz.FPosition) < 0)
        x = c->Left() + FHorz.FPosition;
    if (c->Top() + c->Height() > client.Bottom)
        y += c->Top() + c->Height() - client.Bottom;
    if (c->Top() - (y - FVert.FPosition) < 0)
        y = c->Top() + FVert.FPosition;
    FHorz.SetPosition(x);
    FVert.SetPosition(y);
}

void TScrollBox::BarValueChanged(TScrollBarKind kind, int value) {
    if (FSettingBars)
        return;
    // A scroll bar the user moved talks to the box through the same messages a program sends.
    QScrollBar* bar = kind == sbHorizontal ? FHorzBar : FVertBar;
    const int code = bar->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION;
    const UINT msg = kind == sbHorizontal ? WM_HSCROLL : WM_VSCROLL;
    FPendingThumb = value;
    Perform(msg, MAKEWPARAM(code, value & 0xFFFF), 0);
    FPendingThumb = -1;
    Perform(msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

void TScrollBox::WndProc(TMessage& msg) {
    if (msg.Msg == WM_HSCROLL || msg.Msg == WM_VSCROLL) {
        TControlScrollBar& sb = msg.Msg == WM_HSCROLL ? FHorz : FVert;
        const int code = LOWORD(msg.WParam);
        // The 16 bits of the message limit the thumb position; the bar's own value has all of it.
        int pos = HIWORD(msg.WParam);
        if ((code == SB_THUMBTRACK || code == SB_THUMBPOSITION) && FPendingThumb >= 0)
            pos = FPendingThumb;
        const int oldX = FHorz.Position(), oldY = FVert.Position();
        sb.ScrollMessage(code, pos);
        msg.Result = 0;
        if ((FHorz.Position() != oldX || FVert.Position() != oldY) && OnScroll)
            OnScroll(this);
        return;
    }
    TWinControl::WndProc(msg);
}
