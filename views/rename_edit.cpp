#include "views/rename_edit.h"

#include "common/base/logger.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

// Sees the editor's keys and focus and, application-wide, every mouse press while the editor is
// shown.
class TRenameEdit::TFilter : public QObject {
public:
    explicit TFilter(TRenameEdit* edit) : FEdit(edit) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!FEdit->FEditing)
            return false;
        QLineEdit* line = FEdit->Edit();
        try {
            switch (e->type()) {
            case QEvent::KeyPress: {
                if (obj != line)
                    return false;
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    FEdit->Commit();
                    return true;
                }
                if (key == Qt::Key_Escape) {
                    FEdit->Cancel();
                    return true;
                }
                return false;
            }
            case QEvent::ShortcutOverride: {
                // Enter and Escape belong to the editor, not to a default or cancel button.
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (obj == line && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape))
                    e->accept();
                return false;
            }
            case QEvent::FocusOut: {
                if (obj != line)
                    return false;
                // A popup (a tooltip, a menu) does not end the edit; anything else cancels it.
                if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                    FEdit->Hide();
                return false;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* w = qobject_cast<QWidget*>(obj);
                if (!w || w == line || line->isAncestorOf(w))
                    return false;
                // A press outside the editor commits; the press itself goes on to what lies under
                // the pointer.
                FEdit->Commit();
                return false;
            }
            default:
                return false;
            }
        } catch (...) {
            ErrorLog("TRenameEdit.WndProc", std::current_exception());
            return false;
        }
    }

private:
    TRenameEdit* FEdit;
};

TRenameEdit::TRenameEdit(TWinControl* AOwner) : TEdit(AOwner), FFilter(std::make_unique<TFilter>(this)) {
    SetMaxLength(MaxNameLength);
    SetVisible(false);
    SetTabStop(false);
    if (QLineEdit* line = Edit()) {
        line->setContextMenuPolicy(Qt::NoContextMenu);
        line->installEventFilter(FFilter.get());
    }
}

TRenameEdit::~TRenameEdit() {
    Hide();
}

void TRenameEdit::Show(TControl* Control, const TRect& Rect, const QString& Text, const TFont& Font,
                       int FontSize, TFontStyles FontStyle, intptr_t ATag) {
    Hide();
    if (!Control)
        return;
    TWinControl* host = nullptr;
    TRect r = Rect;
    if (Control->IsWindowed()) {
        host = static_cast<TWinControl*>(Control);
    } else {
        host = Control->Parent();
        if (!host)
            return;
        r = Bounds(Rect.Left + Control->Left(), Rect.Top + Control->Top(), Rect.Width(), Rect.Height());
    }
    if (Parent() != host)
        SetParent(host);
    FHost = host;
    FHostAlive = host->Alive();
    // While the editor is shown the host answers context-menu requests with 0 (no menu of its
    // own); everything else goes to its own procedure.
    FSavedHostProc = host->WindowProc;
    host->WindowProc = [saved = FSavedHostProc](TMessage& msg) {
        if (msg.Msg == WM_CONTEXTMENU) {
            msg.Result = 0;
            return;
        }
        saved(msg);
    };
    qApp->installEventFilter(FFilter.get());

    this->Font().Assign(Font);
    this->Font().SetColor(clWindowText);
    this->Font().SetSize(FontSize);
    this->Font().SetStyle(FontStyle);
    Perform(CM_FONTCHANGED);
    SetText(Text);
    SetBoundsRect(r);
    Tag = ATag;
    SetTabStop(true);
    SetVisible(true);
    BringToFront();
    FEditing = true;
    SetFocus();
    if (QLineEdit* line = Edit()) {
        line->setFocus(Qt::OtherFocusReason);
        line->selectAll();
    }
}

void TRenameEdit::Hide() {
    if (!FEditing)
        return;
    FEditing = false;
    qApp->removeEventFilter(FFilter.get());
    if (!FHostAlive.expired() && FHost && FSavedHostProc)
        FHost->WindowProc = std::move(FSavedHostProc);
    FSavedHostProc = nullptr;
    SetBounds(Left(), Top(), 0, 0);
    SetTabStop(false);
    SetVisible(false);
}

TRenameEdit* TRenameEdit::EditingWithFocus() {
    auto* edit = dynamic_cast<TRenameEdit*>(FindControl(QApplication::focusWidget()));
    return edit && edit->Editing() ? edit : nullptr;
}

void TRenameEdit::FocusParent() {
    if (FHostAlive.expired() || !FHost)
        return;
    if (QWidget* w = FHost->Widget())
        w->setFocus(Qt::OtherFocusReason);
}

void TRenameEdit::Commit() {
    std::weak_ptr<bool> alive = Alive();
    // The editor closes first, so the focus change and the press that follow, and anything the
    // owner's handler does, see it closed: the text is committed once. The text stays readable.
    auto commit = OnCommit;
    Hide();
    if (commit)
        commit(); // may free this editor
    if (!alive.expired())
        FocusParent();
}

void TRenameEdit::Cancel() {
    Hide();
    FocusParent();
}
