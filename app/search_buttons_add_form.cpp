#include "app/search_buttons_add_form.h"

#include "core/global_texts.h"
#include "core/search_btn.h"

namespace {

TLabel* MakeLabel(TWinControl* parent, const QString& name, int left, int top) {
    auto* l = new TLabel(parent);
    l->Name = name;
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

template <class T> T* Make(TWinControl* parent, const QString& name, const TRect& r, int tabOrder) {
    auto* c = new T(parent);
    c->Name = name;
    c->SetBoundsRect(r);
    c->SetTabStop(true);
    c->SetTabOrder(tabOrder);
    return c;
}

} // namespace

QString ExampleSearchButtonLink() {
    return QStringLiteral("https://www.google.com/search?q=<search>");
}

TSearchButtonsAddForm::TSearchButtonsAddForm(TSkinStorage* Skin) {
    Name = QStringLiteral("SearchButtonsAddForm");
    SetBounds(0, 0, 489, 187);
    Position = poScreenCenter;
    KeyPreview = true;
    Font().SetName(QStringLiteral("Tahoma"));

    lblUrl = MakeLabel(this, QStringLiteral("lblUrl"), 11, 31);
    edUrl = Make<TEdit>(this, QStringLiteral("edUrl"), Bounds(10, 45, 471, 21), 0);
    edUrl->SetText(ExampleSearchButtonLink());
    // The table keeps at most this many characters of a link or a caption: a longer text could
    // not be stored, and the new button would vanish at the next start.
    edUrl->SetMaxLength(TSearchBtnController::MaxLinkLength);
    lblTip = MakeLabel(this, QStringLiteral("lblTip"), 11, 69);
    lblTip->AutoSize = false;
    lblTip->WordWrap = true;
    lblTip->SetBounds(11, 69, 470, 36);
    lblCaption = MakeLabel(this, QStringLiteral("lblCaption"), 11, 102);
    edCaption = Make<TEdit>(this, QStringLiteral("edCaption"), Bounds(10, 118, 471, 21), 1);
    edCaption->SetMaxLength(255);

    btnOk = Make<TButton>(this, QStringLiteral("btnOk"), Bounds(288, 153, 90, 25), 2);
    btnOk->ModalResult = mrOk;
    btnOk->SetDefault(true);
    btnOk->SetAnchors(akRight | akBottom);
    btnCancel = Make<TButton>(this, QStringLiteral("btnCancel"), Bounds(389, 153, 90, 25), 3);
    btnCancel->ModalResult = mrCancel;
    btnCancel->Cancel = true;
    btnCancel->SetAnchors(akRight | akBottom);

    ApplyLanguageTexts();
    SetSkinStorage(Skin);
    SetSkinElement(QStringLiteral("ThumbnailOptionsForm"));
    BuildFrame(Skin, QStringLiteral("ThumbOptionsFormFrame"));
}

void TSearchButtonsAddForm::ApplyLanguageTexts() {
    btnOk->SetCaption(GlobalText(QStringLiteral("Strings"), 1));
    btnCancel->SetCaption(GlobalText(QStringLiteral("Strings"), 2));
    const QString section = QStringLiteral("Buttons");
    SetCaption(GlobalText(section, 3));
    lblUrl->SetCaption(GlobalText(section, 4));
    lblCaption->SetCaption(GlobalText(section, 6));
    lblTip->SetCaption(GlobalText(section, 7));
    if (FramePanel())
        FramePanel()->SetCaption(Caption());
}

void TSearchButtonsAddForm::SkinAssigned() {
    TSkinForm::SkinAssigned();
    ApplySkinLooks({lblUrl, lblTip, lblCaption, edUrl, edCaption, btnOk, btnCancel}, {edUrl, edCaption});
    // The captions take the skin's font: their sizes follow it (the tip keeps its wrapped box).
    lblUrl->AdjustBounds();
    lblCaption->AdjustBounds();
}

void TSearchButtonsAddForm::WndProc(TMessage& msg) {
    if (LanguageChangedMessage != 0 && msg.Msg == LanguageChangedMessage) {
        ApplyLanguageTexts();
        msg.Result = 1;
        return;
    }
    TSkinFramedDialog::WndProc(msg);
}

bool AddSearchButton(TSearchBtnController& Controller, const QString& Name, const QString& Link,
                     int LastSortNum, TGUID* NewID) {
    const TGUID id = TGUID::Create();
    TSearchBtnEntity button(id);
    button.SetName(Name);
    button.SetLink(Link);
    button.SetSortOrderNum(LastSortNum + 1);
    if (!Controller.StoreButton(button))
        return false;
    if (NewID)
        *NewID = id;
    return true;
}
