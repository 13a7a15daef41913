// Painting of windowed controls and their windowless children, and the grid index that finds the
// children meeting a rectangle or holding a point.
#include "ui/controls.h"
#include "ui/controls_internal.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

using controls_detail::CellKey;
using controls_detail::FloorDiv;
using controls_detail::InHitBounds;

// ---- child index

void TWinControl::RebuildIndex() {
    FCells.clear();
    FOversize.clear();
    FIndexDirty = false;
    for (TControl* c : FControls) {
        c->FIndexed = TControl::TIndexed::No;
        IndexAdd(c);
    }
}

void TWinControl::IndexAdd(TControl* c) {
    if (FIndexDirty || c->FIndexed != TControl::TIndexed::No || c->IsWindowed() || !c->Visible())
        return;
    const int cx0 = FloorDiv(c->Left(), kCell), cx1 = FloorDiv(c->Left() + c->Width(), kCell);
    const int cy0 = FloorDiv(c->Top(), kCell), cy1 = FloorDiv(c->Top() + c->Height(), kCell);
    if (qint64(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 1024) {
        FOversize.push_back(c);
        c->FIndexed = TControl::TIndexed::Oversize;
        return;
    }
    for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx)
            FCells[CellKey(cx, cy)].push_back(c);
    c->FIndexed = TControl::TIndexed::Cells;
    c->FIndexCells = QRect(QPoint(cx0, cy0), QPoint(cx1, cy1));
}

void TWinControl::IndexRemove(TControl* c) {
    const TControl::TIndexed was = c->FIndexed;
    c->FIndexed = TControl::TIndexed::No;
    if (FIndexDirty || was == TControl::TIndexed::No)
        return;
    const auto drop = [c](std::vector<TControl*>& v) {
        const auto it = std::find(v.begin(), v.end(), c);
        if (it != v.end())
            v.erase(it);
    };
    if (was == TControl::TIndexed::Oversize) {
        drop(FOversize);
        return;
    }
    const QRect& r = c->FIndexCells;
    for (int cy = r.top(); cy <= r.bottom(); ++cy)
        for (int cx = r.left(); cx <= r.right(); ++cx) {
            auto it = FCells.find(CellKey(cx, cy));
            if (it == FCells.end())
                continue;
            drop(it.value());
            if (it.value().empty())
                FCells.erase(it); // an empty cell is not an occupied one
        }
}

std::vector<TControl*> TWinControl::ControlsInRect(const TRect& r) {
    std::vector<TControl*> out;
    if (r.IsEmpty())
        return out;
    if (FIndexDirty)
        RebuildIndex();
    ++FStamp;
    const QRect q = r.ToQRect();
    auto take = [&](TControl* c) {
        if (c->FQueryStamp == FStamp)
            return;
        c->FQueryStamp = FStamp;
        if (c->Visible() && c->BoundsRect().ToQRect().intersects(q))
            out.push_back(c);
    };
    const int cx0 = FloorDiv(r.Left, kCell), cx1 = FloorDiv(r.Right - 1, kCell);
    const int cy0 = FloorDiv(r.Top, kCell), cy1 = FloorDiv(r.Bottom - 1, kCell);
    if (qint64(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > qint64(FCells.size())) {
        // A rectangle larger than the occupied cells: walk the occupied cells instead.
        for (auto it = FCells.cbegin(); it != FCells.cend(); ++it) {
            const int cx = int(qint32(it.key() >> 32)), cy = int(qint32(it.key() & 0xFFFFFFFF));
            if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1)
                for (TControl* c : it.value())
                    take(c);
        }
    } else {
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                auto it = FCells.constFind(CellKey(cx, cy));
                if (it != FCells.cend())
                    for (TControl* c : it.value())
                        take(c);
            }
    }
    for (TControl* c : FOversize)
        take(c);
    std::sort(out.begin(), out.end(), [](TControl* a, TControl* b) { return a->FZIndex < b->FZIndex; });
    return out;
}

TControl* TWinControl::ControlAtPos(QPoint p, bool allowDisabled, bool hitTest) {
    if (FIndexDirty)
        RebuildIndex();
    std::vector<TControl*> cand;
    auto it = FCells.constFind(CellKey(FloorDiv(p.x(), kCell), FloorDiv(p.y(), kCell)));
    if (it != FCells.cend())
        cand = it.value();
    cand.insert(cand.end(), FOversize.begin(), FOversize.end());
    std::sort(cand.begin(), cand.end(), [](TControl* a, TControl* b) { return a->FZIndex > b->FZIndex; });
    for (TControl* c : cand) {
        if (!c->Visible() || (!allowDisabled && !c->Enabled()) || !InHitBounds(c, p))
            continue;
        if (!hitTest)
            return c;
        if (c->Perform(CM_HITTEST, 0, PointToLParam(p - QPoint(c->Left(), c->Top()))) != HTNOWHERE)
            return c;
    }
    return nullptr;
}

// ---- painting

void TWinControl::PaintEvent(QPaintEvent* e) {
    if (!FWidget)
        return;
    const QSize size = FWidget->size();
    if (size.isEmpty())
        return;
    if (FBuffer.size() != size)
        FBuffer = QImage(size, QImage::Format_RGB32);
    const QRect r = e->rect().intersected(QRect(QPoint(0, 0), size));
    {
        TCanvas canvas(&FBuffer);
        canvas.SetClipRect(TRect::FromQRect(r));
        FUpdateRect = TRect::FromQRect(r);
        FInPaint = true;
        TMessage m;
        m.Msg = WM_PAINT;
        m.WParam = reinterpret_cast<WPARAM>(&canvas);
        m.LParam = 0;
        LoggedCall("TWinControl.WMPaint", [&] { WindowProc(m); });
        FInPaint = false;
    }
    QPainter wp(FWidget.data());
    wp.drawImage(r, FBuffer, r);
    wp.end();
    BufferPainted(FBuffer);
}

QImage TWinControl::PaintToImage() {
    QImage img(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
    img.fill(Qt::white);
    if (FOwnWidget) {
        TCanvas canvas(&img);
        const TRect saved = FUpdateRect;
        FUpdateRect = ClientRect();
        Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 1);
        FUpdateRect = saved;
    } else if (FWidget) {
        QPainter p(&img);
        FWidget->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    QPainter p(&img);
    for (TControl* c : FControls) {
        if (!c->IsWindowed() || !c->Visible())
            continue;
        p.drawImage(QPoint(c->Left(), c->Top()), static_cast<TWinControl*>(c)->PaintToImage());
    }
    return img;
}

void TWinControl::PaintWindow(TCanvas& canvas) {
    if (Color == clNone)
        return;
    canvas.Brush().Color = Color;
    canvas.Brush().Style = bsSolid;
    canvas.FillRect(ClientRect());
}

void TWinControl::PaintControls(TCanvas& canvas, const TRect& update, bool fullPaint) {
    const std::vector<TControl*> list = ControlsInRect(update);
    for (TControl* c : list) {
        const TRect b = c->BoundsRect();
        const TRect clip(std::max(b.Left, update.Left), std::max(b.Top, update.Top),
                         std::min(b.Right, update.Right), std::min(b.Bottom, update.Bottom));
        if (clip.IsEmpty())
            continue;
        canvas.Save();
        canvas.SetOrigin(canvas.Origin() + QPoint(b.Left, b.Top));
        canvas.SetClipRect(
            TRect(clip.Left - b.Left, clip.Top - b.Top, clip.Right - b.Left, clip.Bottom - b.Top));
        LoggedCall("TWinControl.PaintControls",
                   [&] { c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), fullPaint ? 1 : 0); });
        canvas.Restore();
    }
}

void TWinControl::PaintHandler(TCanvas& canvas, const TRect& update, bool fullPaint) {
    PaintWindow(canvas);
    PaintControls(canvas, update, fullPaint);
}
