#include "skin/skin_splitter.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// The line a drag shows where the splitter will go: a see-through child of the parent's window
// over its other children, painted dark, or with a 50 % dither for the pattern style.
class TSplitLine : public QWidget {
public:
    TSplitLine(QWidget* parent, bool pattern) : QWidget(parent), FPattern(pattern) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(),
                   FPattern ? QBrush(Qt::black, Qt::Dense4Pattern) : QBrush(QColor(0x40, 0x40, 0x40)));
    }

private:
    bool FPattern;
};

} // namespace

// Esc anywhere in the program ends the drag in progress; other keys go on as before.
class TSkinSplitter::TEscapeFilter : public QObject {
public:
    explicit TEscapeFilter(TSkinSplitter* s) : FSplitter(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            FSplitter->StopSizing();
            return true;
        }
        return false;
    }

private:
    TSkinSplitter* FSplitter;
};

TSkinSplitter::TSkinSplitter(TWinControl* AParent) : TSkinGraphicControlWE(AParent) {
    Cursor = crHSplit;
    TControl::SetAlign(alLeft);
    SetWidth(3);
}

TSkinSplitter::~TSkinSplitter() {
    ReleaseLine();
}

qint64 TSkinSplitter::Now() const {
    return (FClock ? *FClock : SystemClock()).NowMs();
}

void TSkinSplitter::SetAlign(TAlign Value) {
    TControl::SetAlign(Value);
    if (Cursor == crHSplit || Cursor == crVSplit)
        Cursor = Value == alTop || Value == alBottom ? crVSplit : crHSplit;
}

void TSkinSplitter::SkinAssigned() {
    TSkinProperty* p =
        ElementsHelper() ? ElementsHelper()->FindProperty(QStringLiteral("DefaultWidth")) : nullptr;
    SetWidth(p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo) ? p->GetAsInteger() : 3);
}

void TSkinSplitter::DefaultPaint() {
    Canvas().Brush().Color = clBtnFace;
    Canvas().Brush().Style = bsSolid;
    Canvas().FillRect(ClientRect());
}

TControl* TSkinSplitter::FindControl() const {
    TWinControl* parent = Parent();
    if (!parent)
        return nullptr;
    QPoint p(Left(), Top());
    switch (Align()) {
    case alLeft:
        p.rx() -= 1;
        break;
    case alRight:
        p.rx() += Width();
        break;
    case alTop:
        p.ry() -= 1;
        break;
    case alBottom:
        p.ry() += Height();
        break;
    default:
        return nullptr;
    }
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        // The zero-size focus windows of windowless controls are no neighbours.
        if (c == this || !c->Visible() || !c->Enabled() || dynamic_cast<TWindowMessagesHookControl*>(c))
            continue;
        TRect r = c->BoundsRect();
        // A control of no width (or height) is found one pixel towards the splitter.
        if (r.Right == r.Left) {
            if (Align() == alLeft)
                r.Left -= 1;
            else
                r.Right += 1;
        }
        if (r.Bottom == r.Top) {
            if (Align() == alTop)
                r.Top -= 1;
            else
                r.Bottom += 1;
        }
        if (p.x() >= r.Left && p.x() < r.Right && p.y() >= r.Top && p.y() < r.Bottom)
            return c;
    }
    return nullptr;
}

int TSkinSplitter::SizeOf(const TControl* c) const {
    return Horizontal() ? c->Width() : c->Height();
}

void TSkinSplitter::CalcSplitSize(int X, int Y, int& NewSize, int& Split) const {
    Split = Horizontal() ? X - FDownPos.x() : Y - FDownPos.y();
    int size = 0;
    switch (Align()) {
    case alLeft:
        size = FControl->Width() + Split;
        break;
    case alRight:
        size = FControl->Width() - Split;
        break;
    case alTop:
        size = FControl->Height() + Split;
        break;
    case alBottom:
        size = FControl->Height() - Split;
        break;
    default:
        break;
    }
    NewSize = size;
    if (size < MinSize)
        NewSize = MinSize;
    else if (size > FMaxSize)
        NewSize = FMaxSize;
    // With less room than MinSize the maximum is below the minimum: never a negative size.
    NewSize = std::max(0, NewSize);
    if (NewSize != size)
        Split += Align() == alRight || Align() == alBottom ? size - NewSize : NewSize - size;
}

void TSkinSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TSkinGraphicControlWE::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FControl = FindControl();
    FControlAlive = FControl ? FControl->Alive() : std::weak_ptr<bool>();
    FDownPos = QPoint(X, Y);
    FDownTick = Now();
    if (!FControl)
        return;
    TWinControl* parent = Parent();
    const TRect client = parent->ClientRect();
    if (Horizontal()) {
        FMaxSize = client.Width() - MinSize;
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (c->Visible() && (c->Align() == alLeft || c->Align() == alRight))
                FMaxSize -= c->Width();
        }
        FMaxSize += FControl->Width();
    } else {
        // Top and bottom children count whether they are shown or not.
        FMaxSize = client.Height() - MinSize;
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (c->Align() == alTop || c->Align() == alBottom)
                FMaxSize -= c->Height();
        }
        FMaxSize += FControl->Height();
    }
    CalcSplitSize(X, Y, FNewSize, FSplit);
    if (ResizeStyle == rsPattern || ResizeStyle == rsLine) {
        if (QWidget* w = parent->Widget())
            FLine = std::make_unique<TSplitLine>(w, ResizeStyle == rsPattern);
    }
    if (qApp) {
        FEscape = std::make_unique<TEscapeFilter>(this);
        qApp->installEventFilter(FEscape.get());
    }
    if (ResizeStyle == rsPattern || ResizeStyle == rsLine)
        DrawLine();
}

void TSkinSplitter::MouseMove(TShiftState Shift, int X, int Y) {
    TSkinGraphicControlWE::MouseMove(Shift, X, Y);
    if (!(Shift & ssLeft) || !FControl)
        return;
    if (FControlAlive.expired()) {
        StopSizing();
        return;
    }
    int size = 0, split = 0;
    CalcSplitSize(X, Y, size, split);
    if (!DoCanResize(size))
        return;
    const bool line = ResizeStyle == rsPattern || ResizeStyle == rsLine;
    if (line && FLineVisible)
        DrawLine();
    FNewSize = size;
    FSplit = split;
    if (ResizeStyle == rsUpdate)
        UpdateControlSize();
    if (line)
        DrawLine();
}

void TSkinSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TSkinGraphicControlWE::MouseUp(Button, Shift, X, Y);
    if (!FControl)
        return;
    if (FLineVisible)
        DrawLine();
    UpdateControlSize();
    StopSizing();
}

void TSkinSplitter::Click() {
    TSkinGraphicControlWE::Click();
    if (Now() > FDownTick + 500)
        return;
    if (!FControl || FControlAlive.expired()) {
        FControl = FindControl();
        FControlAlive = FControl ? FControl->Alive() : std::weak_ptr<bool>();
    }
    if (!FControl)
        return;
    const int size = SizeOf(FControl);
    if (MinSize < size) {
        FRestoreSize = size;
        FNewSize = MinSize;
        FMinimized = true;
    } else {
        FNewSize = FRestoreSize;
        FMinimized = false;
    }
    if (FLineVisible)
        DrawLine();
    UpdateControlSize();
}

void TSkinSplitter::Minimize() {
    TControl* c = FindControl();
    if (!c || SizeOf(c) <= MinSize)
        return;
    FRestoreSize = SizeOf(c);
    FNewSize = MinSize;
    FMinimized = true;
    if (FLineVisible)
        DrawLine();
    ApplySize(c);
}

void TSkinSplitter::Restore() {
    TControl* c = FindControl();
    if (!c || SizeOf(c) > MinSize)
        return;
    FNewSize = FRestoreSize;
    FMinimized = false;
    if (FLineVisible)
        DrawLine();
    ApplySize(c);
}

bool TSkinSplitter::CanResize(int& NewSize) {
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, NewSize, accept);
    return accept;
}

bool TSkinSplitter::DoCanResize(int& NewSize) {
    const bool accept = CanResize(NewSize);
    if (accept && NewSize <= MinSize && AutoSnap)
        NewSize = 0;
    return accept;
}

void TSkinSplitter::UpdateControlSize() {
    if (FControl && !FControlAlive.expired())
        ApplySize(FControl);
}

void TSkinSplitter::ApplySize(TControl* c) {
    if (FNewSize == FOldSize)
        return;
    std::weak_ptr<bool> alive = Alive();
    switch (Align()) {
    case alTop:
        c->SetHeight(FNewSize);
        break;
    case alBottom:
        // One move keeps the bottom edge, so the layout keeps the neighbour where it was.
        c->SetBounds(c->Left(), c->Top() + c->Height() - FNewSize, c->Width(), FNewSize);
        break;
    case alLeft:
        c->SetWidth(FNewSize);
        break;
    case alRight:
        c->SetBounds(c->Left() + c->Width() - FNewSize, c->Top(), FNewSize, c->Height());
        break;
    default:
        break;
    }
    if (alive.expired())
        return;
    Invalidate();
    if (OnMoved)
        OnMoved(this);
    if (!alive.expired())
        FOldSize = FNewSize;
}

void TSkinSplitter::DrawLine() {
    FLineVisible = !FLineVisible;
    if (!FLine)
        return;
    if (!FLineVisible) {
        FLine->hide();
        return;
    }
    QPoint p(Left(), Top());
    if (Horizontal())
        p.rx() += FSplit;
    else
        p.ry() += FSplit;
    FLine->setGeometry(p.x(), p.y(), Width(), Height());
    FLine->raise();
    FLine->show();
}

void TSkinSplitter::ReleaseLine() {
    FLine.reset();
    if (FEscape) {
        // The filter may be the caller (Esc): it goes once the event is through.
        if (qApp)
            qApp->removeEventFilter(FEscape.get());
        FEscape.release()->deleteLater();
    }
}

void TSkinSplitter::StopSizing() {
    if (FControl) {
        if (FLineVisible)
            DrawLine();
        FControl = nullptr;
        FControlAlive.reset();
        ReleaseLine();
    }
    if (OnMoved)
        OnMoved(this);
}
