#pragma once
// The standard controls the forms use: windowed controls over Qt widgets (edit, button, check
// box, radio button, combo box, list box, progress bar, tree with check boxes), the panel and
// the windowless label.
#include "ui/controls.h"

#include <QImage>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QComboBox;
class QListWidget;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class QPlainTextEdit;
class QToolButton;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
public:
    explicit TPanel(TWinControl* AParent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v) {
        FCaption = v;
        Invalidate();
    }
    TBevelCut BevelOuter = bvRaised;
    TAlignment Alignment = taCenter;

protected:
    void Paint() override;

private:
    QString FCaption;
};

// A windowless text label drawn with DrawText.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TWinControl* AParent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    TAlignment Alignment = taLeftJustify;
    TTextLayout Layout = tlTop;
    bool WordWrap = false;
    bool Transparent = true;
    bool ShowAccelChar = true;
    bool AutoSize = true;
    void AdjustBounds();

protected:
    void Paint() override;

private:
    QString FCaption;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* AParent = nullptr);
    QLineEdit* Edit() const;
    QString Text() const;
    void SetText(const QString& v);
    void SetReadOnly(bool v);
    void SetMaxLength(int v);
    void SetPasswordChar(QChar c); // a non-null character hides the text, shown as c each
    void SelectAll();
    std::function<void(TControl*)> OnChange;
};

// A multi-line edit. With WantReturns Enter breaks the line (else it presses the default button);
// with WantTabs Tab is typed (else it moves the focus).
class TMemo : public TWinControl {
public:
    explicit TMemo(TWinControl* AParent = nullptr);
    QPlainTextEdit* Memo() const;
    QString Text() const;
    void SetText(const QString& v);
    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    void SetReadOnly(bool v);
    void SetWordWrap(bool v);
    bool WantReturns = true;
    bool WantTabs = false;
    std::function<void(TControl*)> OnChange;
    void WndProc(TMessage& msg) override;
};

enum TUDBtnType { btNext, btPrev };

// Up and down arrows that step a position between Min and Max; an associated edit shows it and
// may type it.
class TUpDown : public TWinControl {
public:
    explicit TUpDown(TWinControl* AParent = nullptr);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int min, int max);
    int Position() const { return FPosition; }
    void SetPosition(int v); // clamped (or wrapped with Wrap) to Min .. Max
    int Increment = 1;
    bool Wrap = false;
    TEdit* Associate() const { return FAssociate; }
    void SetAssociate(TEdit* edit);
    void Step(TUDBtnType button); // what a click on an arrow does
    std::function<void(TUpDown*, TUDBtnType)> OnClick;
    std::function<void(TUpDown*, bool& allowChange)> OnChanging;

private:
    void ShowPosition();
    int FMin = 0, FMax = 100, FPosition = 0;
    TEdit* FAssociate = nullptr;
    std::weak_ptr<bool> FAssociateAlive;
    QToolButton* FUp = nullptr;
    QToolButton* FDown = nullptr;
};

class TButton : public TWinControl {
public:
    explicit TButton(TWinControl* AParent = nullptr);
    QPushButton* Button() const;
    QString Caption() const;
    void SetCaption(const QString& v);
    int ModalResult = 0; // a click sets the containing form's modal result
    void SetDefault(bool v);
    bool Cancel = false; // Escape in the form clicks it
    void Click() override;
};

// A push button with a picture beside its caption.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TWinControl* AParent = nullptr);
    QImage Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& image);

private:
    QImage FGlyph;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TWinControl* AParent = nullptr);
    QCheckBox* CheckBox() const;
    QString Caption() const;
    void SetCaption(const QString& v);
    bool Checked() const;
    void SetChecked(bool v); // does not raise OnClick
    TCheckBoxState State() const;
    void SetState(TCheckBoxState v);
    void SetAllowGrayed(bool v);
};

class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TWinControl* AParent = nullptr);
    QRadioButton* RadioButton() const;
    QString Caption() const;
    void SetCaption(const QString& v);
    bool Checked() const;
    void SetChecked(bool v);
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TWinControl* AParent = nullptr);
    QComboBox* Combo() const;
    void SetStyle(TComboBoxStyle v);
    QStringList Items() const;
    void SetItems(const QStringList& items);
    void AddItem(const QString& text);
    int ItemIndex() const;
    void SetItemIndex(int v);
    QString Text() const;
    void SetText(const QString& v);
    std::function<void(TControl*)> OnChange;
    std::function<void(TControl*)> OnSelect;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TWinControl* AParent = nullptr);
    QListWidget* List() const;
    QStringList Items() const;
    void SetItems(const QStringList& items);
    void AddItem(const QString& text);
    int ItemIndex() const;
    void SetItemIndex(int v);
    void SetMultiSelect(bool v);
    bool Selected(int index) const;
    int Count() const;
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TWinControl* AParent = nullptr);
    QProgressBar* Bar() const;
    int Min() const;
    int Max() const;
    int Position() const;
    void SetRange(int min, int max);
    void SetPosition(int v);
};

// A tree whose items carry check boxes; a parent's box follows its children (checked, unchecked
// or partly) and checking a parent checks all its children.
class TCheckTree : public TWinControl {
public:
    using TNode = QTreeWidgetItem*;
    explicit TCheckTree(TWinControl* AParent = nullptr);
    QTreeWidget* Tree() const;
    TNode AddNode(TNode parent, const QString& text, bool checked = false);
    void Clear();
    TCheckBoxState CheckState(TNode node) const;
    void SetChecked(TNode node, bool checked);
    int ChildCount(TNode node) const;
    TNode Child(TNode node, int index) const; // node nullptr: top-level items
    QString Text(TNode node) const;
    std::function<void(TCheckTree*, TNode)> OnChecked;
};
