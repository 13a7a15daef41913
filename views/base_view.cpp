#include "views/base_view.h"

// ---- TViewItem

TViewItem::~TViewItem() {
    SetControl(nullptr);
}

void TViewItem::Assign(const TViewItem& Source) {
    ID = Source.ID;
    Left = Source.Left;
    Top = Source.Top;
    Width = Source.Width;
    Height = Source.Height;
    Caption = Source.Caption;
    Tag = Source.Tag;
}

void TViewItem::SetControl(TControl* AControl) {
    TControl* old = Control();
    FControl = AControl;
    FControlAlive = AControl ? AControl->Alive() : std::weak_ptr<bool>();
    if (old && old != AControl) {
        old->SetParent(nullptr);
        delete old;
    }
}

// ---- TScroller

TScroller::TScroller(TWinControl* AParent) : TScrollBox(AParent) {
    HorzScrollBar().Tracking = true;
    VertScrollBar().Tracking = true;
    HorzScrollBar().Smooth = false;
    VertScrollBar().Smooth = false;
    HorzScrollBar().SetIncrement(80);
    VertScrollBar().SetIncrement(80);
}

void TScroller::PaintWindow(TCanvas& canvas) {
    FUpdateRect = GetUpdateRect();
    TScrollBox::PaintWindow(canvas);
}
