#pragma once
// The in-place editor that renames a folder tile or a root folder tab: a single-line edit laid over
// a rectangle of the renamed control. Enter or a click outside it commits (the click still reaches
// what lies under the pointer); Escape or the loss of the focus cancels. While it is shown, the
// parent offers no context menu of its own.
#include "ui/std_controls.h"

#include <functional>
#include <memory>

class QObject;

class TRenameEdit : public TEdit {
public:
    static constexpr int MaxNameLength = 255; // folder names are stored in at most 255 characters

    explicit TRenameEdit(TWinControl* AOwner = nullptr);
    ~TRenameEdit() override; // an editor freed while shown ends the edit without commit

    std::function<void()> OnCommit; // the user confirmed the text; read it with Text()
    bool Editing() const { return FEditing; }

    // Lays the editor over Rect of Control (a windowless control hosts it in its parent, with Rect
    // moved into the parent's coordinates; one without a parent cannot host it) and starts editing
    // Text. An edit still shown ends first, without commit. Tag is kept for the owner.
    void Show(TControl* Control, const TRect& Rect, const QString& Text, const TFont& Font, int FontSize,
              TFontStyles FontStyle, intptr_t ATag);
    // Ends the edit without commit: zero size, no tab stop, the parent's own handling back.
    void Hide();
    // The editor that is editing and holds the keyboard focus (the keys typed go to it), or none.
    static TRenameEdit* EditingWithFocus();

private:
    class TFilter;
    friend class TFilter;
    void Commit(); // OnCommit, then Hide and the focus to the parent
    void Cancel(); // Hide and the focus to the parent
    void FocusParent();
    bool FEditing = false;
    TWinControl* FHost = nullptr;
    std::weak_ptr<bool> FHostAlive;
    std::function<void(TMessage&)> FSavedHostProc; // the host's procedure while the editor is shown
    std::unique_ptr<TFilter> FFilter;
};
