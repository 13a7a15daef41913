#include "ui/std_controls.h"

#include "ui/draw_text.h"
#include "ui/forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- TPanel

TPanel::TPanel(TWinControl* AParent) : TCustomControl(AParent) {
    ControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csDoubleClicks;
    SetBounds(0, 0, 185, 41);
}

void TPanel::Paint() {
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    if (BevelOuter != bvNone) {
        const TColor top = BevelOuter == bvRaised ? clBtnHighlight : clBtnShadow;
        const TColor bottom = BevelOuter == bvRaised ? clBtnShadow : clBtnHighlight;
        c.Pen().Color = top;
        c.MoveTo(r.Left, r.Bottom - 1);
        c.LineTo(r.Left, r.Top);
        c.LineTo(r.Right - 1, r.Top);
        c.Pen().Color = bottom;
        c.LineTo(r.Right - 1, r.Bottom - 1);
        c.LineTo(r.Left, r.Bottom - 1);
        r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
    if (!FCaption.isEmpty()) {
        c.Font().Assign(Font());
        c.Brush().Style = bsClear;
        UINT flags = DT_SINGLELINE | DT_VCENTER;
        flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
        DrawText(c, FCaption, r, flags);
    }
}

// ---- TMemo

TMemo::TMemo(TWinControl* AParent) : TWinControl(nullptr, new QPlainTextEdit) {
    ControlStyle = 0;
    SetTabStop(true);
    Memo()->setTabChangesFocus(true);
    QObject::connect(Memo(), &QPlainTextEdit::textChanged, Memo(), [this] {
        if (OnChange)
            OnChange(this);
    });
    SetBounds(0, 0, 185, 89);
    if (AParent)
        SetParent(AParent);
}
QPlainTextEdit* TMemo::Memo() const {
    return static_cast<QPlainTextEdit*>(Widget());
}
QString TMemo::Text() const {
    return Memo() ? Memo()->toPlainText() : QString();
}
void TMemo::SetText(const QString& v) {
    if (Memo())
        Memo()->setPlainText(v);
}
QStringList TMemo::Lines() const {
    const QString t = Text();
    return t.isEmpty() ? QStringList() : t.split(u'\n');
}
void TMemo::SetLines(const QStringList& lines) {
    SetText(lines.join(u'\n'));
}
void TMemo::SetReadOnly(bool v) {
    if (Memo())
        Memo()->setReadOnly(v);
}
void TMemo::SetWordWrap(bool v) {
    if (Memo())
        Memo()->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
void TMemo::WndProc(TMessage& msg) {
    if (msg.Msg == WM_GETDLGCODE) {
        if (Memo())
            Memo()->setTabChangesFocus(!WantTabs);
        msg.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL |
                     (WantReturns ? DLGC_WANTALLKEYS : 0) | (WantTabs ? DLGC_WANTTAB : 0);
        return;
    }
    TWinControl::WndProc(msg);
}

// ---- TUpDown

TUpDown::TUpDown(TWinControl* AParent) : TWinControl(nullptr, new QWidget) {
    ControlStyle = 0;
    auto* layout = new QVBoxLayout(Widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto arrow = [&](Qt::ArrowType type, TUDBtnType button) {
        auto* b = new QToolButton(Widget());
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, b, [this, button] { Step(button); });
        return b;
    };
    FUp = arrow(Qt::UpArrow, btNext);
    FDown = arrow(Qt::DownArrow, btPrev);
    SetBounds(0, 0, 17, 25);
    if (AParent)
        SetParent(AParent);
}

void TUpDown::SetRange(int min, int max) {
    FMin = std::min(min, max);
    FMax = std::max(min, max);
    SetPosition(FPosition);
}

void TUpDown::SetPosition(int v) {
    if (Wrap && FMax > FMin) {
        if (v > FMax)
            v = FMin;
        else if (v < FMin)
            v = FMax;
    }
    FPosition = std::clamp(v, FMin, FMax);
    ShowPosition();
}

void TUpDown::Step(TUDBtnType button) {
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow)
        return;
    std::weak_ptr<bool> alive = Alive();
    SetPosition(FPosition + (button == btNext ? Increment : -Increment));
    if (OnClick && !alive.expired())
        OnClick(this, button);
}

void TUpDown::SetAssociate(TEdit* edit) {
    FAssociate = edit;
    FAssociateAlive = edit ? edit->Alive() : std::weak_ptr<bool>();
    if (edit && edit->Edit()) {
        // A typed number becomes the position once it is a number in range.
        QObject::connect(edit->Edit(), &QLineEdit::textEdited, Widget(), [this](const QString& text) {
            bool ok = false;
            const int v = text.toInt(&ok);
            if (ok && v >= FMin && v <= FMax)
                FPosition = v;
        });
    }
    ShowPosition();
}

void TUpDown::ShowPosition() {
    if (FAssociate && !FAssociateAlive.expired())
        FAssociate->SetText(QString::number(FPosition));
}

// ---- TBitBtn

TBitBtn::TBitBtn(TWinControl* AParent) : TButton(AParent) {}

void TBitBtn::SetGlyph(const QImage& image) {
    FGlyph = image;
    if (Button()) {
        Button()->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
        if (!image.isNull())
            Button()->setIconSize(image.size());
    }
}

// ---- TLabel

TLabel::TLabel(TWinControl* AParent) : TGraphicControl(AParent) {
    ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetCaption(const QString& v) {
    FCaption = v;
    AdjustBounds();
    Invalidate();
}

void TLabel::AdjustBounds() {
    if (!AutoSize)
        return;
    TRect r(0, 0, WordWrap ? Width() : 0, 0);
    UINT flags = DT_CALCRECT | (WordWrap ? DT_WORDBREAK : 0) | (ShowAccelChar ? 0 : DT_NOPREFIX);
    DrawTextMeasure(Font(), FCaption.isEmpty() ? QStringLiteral(" ") : FCaption, r, flags);
    SetBounds(Left(), Top(), WordWrap ? Width() : r.Width(), r.Height());
}

void TLabel::Paint() {
    TCanvas& c = Canvas();
    if (!Transparent) {
        c.Brush().Color = Color;
        c.Brush().Style = bsSolid;
        c.FillRect(ClientRect());
    }
    c.Brush().Style = bsClear;
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    TRect r = ClientRect();
    UINT flags = (WordWrap ? DT_WORDBREAK : 0) | (ShowAccelChar ? 0 : DT_NOPREFIX);
    flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    if (Layout != tlTop) {
        TRect calc = r;
        DrawTextMeasure(c.Font(), FCaption, calc, flags);
        const int offset = Layout == tlCenter ? (r.Height() - calc.Height()) / 2 : r.Height() - calc.Height();
        r.Top += offset;
    }
    DrawText(c, FCaption, r, flags);
}

// ---- TEdit

TEdit::TEdit(TWinControl* AParent) : TWinControl(nullptr, new QLineEdit) {
    ControlStyle = 0;
    SetTabStop(true);
    QObject::connect(Edit(), &QLineEdit::textChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
    SetBounds(0, 0, 121, 21);
    if (AParent)
        SetParent(AParent);
}
QLineEdit* TEdit::Edit() const {
    return static_cast<QLineEdit*>(Widget());
}
QString TEdit::Text() const {
    return Edit() ? Edit()->text() : QString();
}
void TEdit::SetText(const QString& v) {
    if (Edit())
        Edit()->setText(v);
}
void TEdit::SetReadOnly(bool v) {
    if (Edit())
        Edit()->setReadOnly(v);
}
void TEdit::SetMaxLength(int v) {
    if (Edit())
        Edit()->setMaxLength(v > 0 ? v : 32767);
}
void TEdit::SetPasswordChar(QChar c) {
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    // The style's own mask (a dot in most styles) is replaced by the character asked for.
    edit->setStyleSheet(
        c.isNull() ? QString()
                   : QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(int(c.unicode())));
    edit->setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}
void TEdit::SelectAll() {
    if (Edit())
        Edit()->selectAll();
}

// ---- TButton

TButton::TButton(TWinControl* AParent) : TWinControl(nullptr, new QPushButton) {
    ControlStyle = 0;
    SetTabStop(true);
    QObject::connect(Button(), &QPushButton::clicked, [this] { Click(); });
    SetBounds(0, 0, 75, 25);
    if (AParent)
        SetParent(AParent);
}
QPushButton* TButton::Button() const {
    return static_cast<QPushButton*>(Widget());
}
QString TButton::Caption() const {
    return Button() ? Button()->text() : QString();
}
void TButton::SetCaption(const QString& v) {
    if (Button())
        Button()->setText(v);
}
void TButton::SetDefault(bool v) {
    if (Button()) {
        Button()->setDefault(v);
        Button()->setAutoDefault(v);
    }
}
void TButton::Click() {
    std::weak_ptr<bool> alive = Alive();
    TControl::Click();
    if (alive.expired())
        return;
    if (ModalResult != 0)
        if (TForm* f = GetParentForm(this))
            f->SetModalResult(ModalResult);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TWinControl* AParent) : TWinControl(nullptr, new QCheckBox) {
    ControlStyle = 0;
    SetTabStop(true);
    QObject::connect(CheckBox(), &QCheckBox::clicked, [this] { Click(); });
    SetBounds(0, 0, 97, 17);
    if (AParent)
        SetParent(AParent);
}
QCheckBox* TCheckBox::CheckBox() const {
    return static_cast<QCheckBox*>(Widget());
}
QString TCheckBox::Caption() const {
    return CheckBox() ? CheckBox()->text() : QString();
}
void TCheckBox::SetCaption(const QString& v) {
    if (CheckBox())
        CheckBox()->setText(v);
}
bool TCheckBox::Checked() const {
    return CheckBox() && CheckBox()->checkState() == Qt::Checked;
}
void TCheckBox::SetChecked(bool v) {
    SetState(v ? cbChecked : cbUnchecked);
}
TCheckBoxState TCheckBox::State() const {
    if (!CheckBox())
        return cbUnchecked;
    switch (CheckBox()->checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}
void TCheckBox::SetState(TCheckBoxState v) {
    if (!CheckBox())
        return;
    if (v == cbGrayed)
        CheckBox()->setTristate(true);
    CheckBox()->setCheckState(v == cbChecked  ? Qt::Checked
                              : v == cbGrayed ? Qt::PartiallyChecked
                                              : Qt::Unchecked);
}
void TCheckBox::SetAllowGrayed(bool v) {
    if (CheckBox())
        CheckBox()->setTristate(v);
}

// ---- TRadioButton

TRadioButton::TRadioButton(TWinControl* AParent) : TWinControl(nullptr, new QRadioButton) {
    ControlStyle = 0;
    SetTabStop(true);
    QObject::connect(RadioButton(), &QRadioButton::clicked, [this] { Click(); });
    SetBounds(0, 0, 113, 17);
    if (AParent)
        SetParent(AParent);
}
QRadioButton* TRadioButton::RadioButton() const {
    return static_cast<QRadioButton*>(Widget());
}
QString TRadioButton::Caption() const {
    return RadioButton() ? RadioButton()->text() : QString();
}
void TRadioButton::SetCaption(const QString& v) {
    if (RadioButton())
        RadioButton()->setText(v);
}
bool TRadioButton::Checked() const {
    return RadioButton() && RadioButton()->isChecked();
}
void TRadioButton::SetChecked(bool v) {
    if (RadioButton())
        RadioButton()->setChecked(v);
}

// ---- TComboBox

TComboBox::TComboBox(TWinControl* AParent) : TWinControl(nullptr, new QComboBox) {
    ControlStyle = 0;
    SetTabStop(true);
    SetStyle(csDropDown);
    QObject::connect(Combo(), &QComboBox::currentTextChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
    QObject::connect(Combo(), &QComboBox::activated, [this] {
        if (OnSelect)
            OnSelect(this);
    });
    SetBounds(0, 0, 145, 21);
    if (AParent)
        SetParent(AParent);
}
QComboBox* TComboBox::Combo() const {
    return static_cast<QComboBox*>(Widget());
}
void TComboBox::SetStyle(TComboBoxStyle v) {
    if (Combo()) {
        Combo()->setEditable(v == csDropDown);
        if (v == csDropDown)
            Combo()->setInsertPolicy(QComboBox::NoInsert);
    }
}
QStringList TComboBox::Items() const {
    QStringList out;
    if (Combo())
        for (int i = 0; i < Combo()->count(); ++i)
            out << Combo()->itemText(i);
    return out;
}
void TComboBox::SetItems(const QStringList& items) {
    if (!Combo())
        return;
    Combo()->clear();
    Combo()->addItems(items);
    Combo()->setCurrentIndex(-1);
}
void TComboBox::AddItem(const QString& text) {
    if (Combo())
        Combo()->addItem(text);
}
int TComboBox::ItemIndex() const {
    return Combo() ? Combo()->currentIndex() : -1;
}
void TComboBox::SetItemIndex(int v) {
    if (Combo())
        Combo()->setCurrentIndex(v);
}
QString TComboBox::Text() const {
    return Combo() ? Combo()->currentText() : QString();
}
void TComboBox::SetText(const QString& v) {
    if (!Combo())
        return;
    if (Combo()->isEditable())
        Combo()->setEditText(v);
    else
        Combo()->setCurrentIndex(Combo()->findText(v));
}

// ---- TListBox

TListBox::TListBox(TWinControl* AParent) : TWinControl(nullptr, new QListWidget) {
    ControlStyle = 0;
    SetTabStop(true);
    QObject::connect(List(), &QListWidget::itemClicked, [this] { Click(); });
    SetBounds(0, 0, 121, 97);
    if (AParent)
        SetParent(AParent);
}
QListWidget* TListBox::List() const {
    return static_cast<QListWidget*>(Widget());
}
QStringList TListBox::Items() const {
    QStringList out;
    if (List())
        for (int i = 0; i < List()->count(); ++i)
            out << List()->item(i)->text();
    return out;
}
void TListBox::SetItems(const QStringList& items) {
    if (!List())
        return;
    List()->clear();
    List()->addItems(items);
}
void TListBox::AddItem(const QString& text) {
    if (List())
        List()->addItem(text);
}
int TListBox::ItemIndex() const {
    return List() ? List()->currentRow() : -1;
}
void TListBox::SetItemIndex(int v) {
    if (List())
        List()->setCurrentRow(v);
}
void TListBox::SetMultiSelect(bool v) {
    if (List())
        List()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}
bool TListBox::Selected(int index) const {
    return List() && index >= 0 && index < List()->count() && List()->item(index)->isSelected();
}
int TListBox::Count() const {
    return List() ? List()->count() : 0;
}

// ---- TProgressBar

TProgressBar::TProgressBar(TWinControl* AParent) : TWinControl(nullptr, new QProgressBar) {
    ControlStyle = 0;
    Bar()->setRange(0, 100);
    Bar()->setValue(0);
    Bar()->setTextVisible(false);
    SetBounds(0, 0, 150, 17);
    if (AParent)
        SetParent(AParent);
}
QProgressBar* TProgressBar::Bar() const {
    return static_cast<QProgressBar*>(Widget());
}
int TProgressBar::Min() const {
    return Bar() ? Bar()->minimum() : 0;
}
int TProgressBar::Max() const {
    return Bar() ? Bar()->maximum() : 0;
}
int TProgressBar::Position() const {
    return Bar() ? Bar()->value() : 0;
}
void TProgressBar::SetRange(int min, int max) {
    if (Bar())
        Bar()->setRange(min, std::max(min, max));
}
void TProgressBar::SetPosition(int v) {
    if (Bar())
        Bar()->setValue(std::clamp(v, Min(), Max()));
}

// ---- TCheckTree

TCheckTree::TCheckTree(TWinControl* AParent) : TWinControl(nullptr, new QTreeWidget) {
    ControlStyle = 0;
    SetTabStop(true);
    Tree()->setHeaderHidden(true);
    Tree()->setColumnCount(1);
    QObject::connect(Tree(), &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && OnChecked)
            OnChecked(this, item);
    });
    SetBounds(0, 0, 200, 200);
    if (AParent)
        SetParent(AParent);
}
QTreeWidget* TCheckTree::Tree() const {
    return static_cast<QTreeWidget*>(Widget());
}
TCheckTree::TNode TCheckTree::AddNode(TNode parent, const QString& text, bool checked) {
    if (!Tree())
        return nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree());
    item->setText(0, text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    if (parent)
        parent->setExpanded(true);
    return item;
}
void TCheckTree::Clear() {
    if (Tree())
        Tree()->clear();
}
TCheckBoxState TCheckTree::CheckState(TNode node) const {
    if (!node)
        return cbUnchecked;
    switch (node->checkState(0)) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}
void TCheckTree::SetChecked(TNode node, bool checked) {
    if (node)
        node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}
int TCheckTree::ChildCount(TNode node) const {
    if (!node)
        return Tree() ? Tree()->topLevelItemCount() : 0;
    return node->childCount();
}
TCheckTree::TNode TCheckTree::Child(TNode node, int index) const {
    if (!node)
        return Tree() ? Tree()->topLevelItem(index) : nullptr;
    return node->child(index);
}
QString TCheckTree::Text(TNode node) const {
    return node ? node->text(0) : QString();
}
