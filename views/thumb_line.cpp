#include "views/thumb_line.h"

#include "common/base/logger.h"
#include "core/global_texts.h"
#include "skin/context_menu.h"
#include "views/fav_drag_drop.h"
#include "views/fav_store.h"

#include <exception>

namespace {

constexpr int DeleteLineCommand = 1;

void LogFailure(const char* Source) {
    ErrorLog(QString::fromLatin1(Source), std::current_exception());
}

} // namespace

// ---- TPressDragStarter

void TPressDragStarter::Press(QPoint Point) {
    FClock.start();
    FDetector.Start(Point, 0);
}

bool TPressDragStarter::Move(QPoint Point, bool ButtonHeld) {
    if (!FDetector.Active())
        return false;
    return FDetector.Move(Point, ButtonHeld, FClock.isValid() ? FClock.elapsed() : 0);
}

// ---- TThumbLine

TThumbLine::TThumbLine(TWinControl* AParent) : TThumbLineLook(AParent) {
    FLine = std::make_unique<TFavLine>(CreateEntityGUID());
    Orientation = 0;
    FListener = MakeListener(FLine->ID());
}

TThumbLine::~TThumbLine() {
    FListener.reset();
}

std::unique_ptr<TEntityListenerEntityID> TThumbLine::MakeListener(const TGUID& ID) {
    if (!MsgProvider())
        return nullptr;
    auto listener = std::make_unique<TEntityListenerEntityID>(ID);
    listener->OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) { EntityChanged(m); };
    listener->SetEntityProvider(MsgProvider());
    return listener;
}

void TThumbLine::SetLineID(const TGUID& ID) {
    if (FLine->ID() == ID)
        return;
    std::unique_ptr<TFavEntity> found = FindFav(ID);
    auto* line = dynamic_cast<TFavLine*>(found.get());
    if (!line) {
        // The line shown stays, and so does the listener that follows it.
        if (found)
            ErrorLog(QStringLiteral("TThumbLine.SetLineID"),
                     QStringLiteral("the favorite %1 is not a separator line").arg(ID.ToString()));
        return;
    }
    found.release();
    FListener.reset();
    FLine.reset(line);
    FListener = MakeListener(ID);
    Invalidate();
}

bool TThumbLine::DeleteLine() {
    return DeleteFavByID(FLine->ID());
}

void TThumbLine::EntityChanged(TEntityMessage* Message) {
    auto* m = dynamic_cast<TFavEntityMessage*>(Message);
    if (!m || m->EntityAction() != eaModify)
        return;
    try {
        // A row that is no longer live leaves the line as it was; its remove notice follows.
        RefreshFav(*FLine);
        auto alive = Alive();
        if (OnChanged)
            OnChanged(this);
        if (!alive.expired())
            Invalidate();
    } catch (...) {
        LogFailure("TThumbLine.EntityChanged");
    }
}

// ---- input

void TThumbLine::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    auto alive = Alive();
    TThumbLineLook::MouseDown(Button, Shift, X, Y);
    if (alive.expired())
        return;
    if ((Button == mbLeft || Button == mbRight) && DragDropObject())
        FDrag.Press(QPoint(X, Y));
}

void TThumbLine::MouseMove(TShiftState Shift, int X, int Y) {
    const bool held = (Shift & (ssLeft | ssRight)) != 0;
    if (FDrag.Move(QPoint(X, Y), held)) {
        RunDrag(FDrag.PressPoint());
        return; // the control may be gone
    }
    TThumbLineLook::MouseMove(Shift, X, Y);
}

void TThumbLine::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    FDrag.Release();
    TThumbLineLook::MouseUp(Button, Shift, X, Y);
}

void TThumbLine::RunDrag(QPoint Start) {
    TDragDropObject* drag = DragDropObject();
    if (!drag)
        return;
    // The stack that takes the drop moves the line; the line itself does nothing with the result.
    try {
        drag->Clear();
        drag->SetLineID(FLine->ID());
        (void)drag->Execute(Start, this);
    } catch (...) {
        LogFailure("TThumbLine.StartDrag");
    }
    if (TDragDropObject* after = DragDropObject())
        after->Clear();
}

void TThumbLine::ContextMenu(QPoint ScreenPoint) {
    const TGUID id = FLine->ID();
    auto alive = Alive();
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 14), DeleteLineCommand);
    // The menu runs a nested loop in which a notice may free this control: afterwards only the ID.
    if (menu.Popup(ScreenPoint, this) != DeleteLineCommand)
        return;
    if (!alive.expired()) {
        DeleteLine();
        return;
    }
    if (FindFav(id))
        DeleteFavByID(id);
}

void TThumbLine::WndProc(TMessage& msg) {
    if (msg.Msg == WM_CONTEXTMENU) {
        const QPoint p = msg.LParam == -1 ? ClientToScreen(QPoint(Width() / 2, Height() / 2))
                                          : SmallPointToPoint(msg.LParam);
        msg.Result = 1;
        try {
            ContextMenu(p);
        } catch (...) {
            LogFailure("TThumbLine.ContextMenu");
        }
        return;
    }
    TThumbLineLook::WndProc(msg);
}
