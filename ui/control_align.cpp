// The side-by-side Align layout of a windowed control's children.
#include "ui/controls.h"

#include <algorithm>

// ---- align

void TWinControl::Realign() {
    if (FAlignLevel > 0 || (ControlState & csDestroying))
        return;
    ++FAlignLevel;
    AlignControls();
    AnchorControls();
    --FAlignLevel;
}

void TWinControl::AnchorControls() {
    const TRect c = ClientRect();
    FAnchoring = true;
    const std::vector<TControl*> children = FControls;
    for (TControl* ctl : children) {
        const TAnchors a = ctl->Anchors();
        if (ctl->Align() != alNone || !(a & (akRight | akBottom)) || !ContainsControl(ctl))
            continue;
        int l = ctl->Left(), t = ctl->Top(), w = ctl->Width(), h = ctl->Height();
        if (a & akRight) {
            const int right = c.Right - ctl->FAnchorRight;
            if (a & akLeft)
                w = right - l;
            else
                l = right - w;
        }
        if (a & akBottom) {
            const int bottom = c.Bottom - ctl->FAnchorBottom;
            if (a & akTop)
                h = bottom - t;
            else
                t = bottom - h;
        }
        ctl->SetBounds(l, t, w, h);
    }
    FAnchoring = false;
}

void TWinControl::AlignControls() {
    TRect rect = ClientRect();
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : order) {
        std::vector<TControl*> list;
        for (TControl* c : FControls)
            if (c->Align() == a && c->Visible())
                list.push_back(c);
        std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop:
                return x->Top() < y->Top();
            case alBottom:
                return x->Top() + x->Height() > y->Top() + y->Height();
            case alLeft:
                return x->Left() < y->Left();
            case alRight:
                return x->Left() + x->Width() > y->Left() + y->Width();
            default:
                return false;
            }
        });
        for (TControl* c : list) {
            switch (a) {
            case alTop:
                c->SetBounds(rect.Left, rect.Top, rect.Width(), c->Height());
                rect.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(rect.Left, rect.Bottom - c->Height(), rect.Width(), c->Height());
                rect.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(rect.Left, rect.Top, c->Width(), rect.Height());
                rect.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(rect.Right - c->Width(), rect.Top, c->Width(), rect.Height());
                rect.Right -= c->Width();
                break;
            case alClient:
                c->SetBounds(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
                break;
            default:
                break;
            }
        }
    }
}
