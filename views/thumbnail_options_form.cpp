#include "views/thumbnail_options_form.h"

#include "core/global_texts.h"
#include "platform/ini_file.h"
#include "ui/dialogs.h"

#include <QFile>

namespace {

const char* const kRefreshTypes[] = {"never", "when site was changed", "periodically"};
const char* const kIntervalUnits[] = {"second(s)", "minute(s)", "hour(s)", "day(s)"};

TLabel* MakeLabel(TWinControl* parent, const QString& name, const QString& caption, int left, int top) {
    auto* l = new TLabel(parent);
    l->Name = name;
    l->SetCaption(caption);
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

TThumbnailOptionsForm::TThumbnailOptionsForm(TSkinStorage* Skin) {
    Name = QStringLiteral("ThumbnailOptionsForm");
    SetCaption(QStringLiteral("Thumbnail Options"));
    SetBounds(0, 0, 457, 209);
    Position = poScreenCenter;

    // The design: tab order address, picture, browse, auto, header, auto, refresh, OK, Cancel.
    lblAddress = MakeLabel(this, QStringLiteral("lblAddress"), QStringLiteral("Address"), 16, 36);
    edAddress = Make<TEdit>(this, QStringLiteral("edAddress"), Bounds(96, 32, 345, 22), 0);
    lblThumbnail = MakeLabel(this, QStringLiteral("lblThumbnail"), QStringLiteral("Thumbnail"), 16, 68);
    edThumCustomImage = Make<TEdit>(this, QStringLiteral("edThumCustomImage"), Bounds(96, 64, 250, 22), 1);
    edThumCustomImage->SetEnabled(false);
    btnThumbImageBrowse =
        Make<TButton>(this, QStringLiteral("btnThumbImageBrowse"), Bounds(350, 64, 26, 22), 2);
    btnThumbImageBrowse->SetCaption(QStringLiteral("..."));
    btnThumbImageBrowse->SetEnabled(false);
    chkThumbAuto = Make<TCheckBox>(this, QStringLiteral("chkThumbAuto"), Bounds(384, 66, 60, 18), 3);
    chkThumbAuto->SetCaption(QStringLiteral("Auto"));
    chkThumbAuto->SetChecked(true);
    lblHeader = MakeLabel(this, QStringLiteral("lblHeader"), QStringLiteral("Header "), 16, 100);
    edHeader = Make<TEdit>(this, QStringLiteral("edHeader"), Bounds(96, 96, 280, 22), 4);
    edHeader->SetEnabled(false);
    chkHeaderAuto = Make<TCheckBox>(this, QStringLiteral("chkHeaderAuto"), Bounds(384, 98, 60, 18), 5);
    chkHeaderAuto->SetCaption(QStringLiteral("Auto"));
    chkHeaderAuto->SetChecked(true);

    lblRefresh = MakeLabel(this, QStringLiteral("lblRefresh"), QStringLiteral("Refresh"), 16, 132);
    lblRefresh->SetVisible(false);
    cbxRefreshType = Make<TComboBox>(this, QStringLiteral("cbxRefreshType"), Bounds(96, 128, 345, 22), 6);
    cbxRefreshType->SetStyle(csDropDownList);
    cbxRefreshType->SetVisible(false);
    lblEach = MakeLabel(this, QStringLiteral("lblEach"), QStringLiteral("each"), 250, 132);
    lblEach->SetVisible(false);
    edRefreshInterval = Make<TEdit>(this, QStringLiteral("edRefreshInterval"), Bounds(282, 128, 44, 22), 7);
    edRefreshInterval->SetText(QStringLiteral("1"));
    edRefreshInterval->SetVisible(false);
    updownInterval = new TUpDown(this);
    updownInterval->Name = QStringLiteral("updownInterval");
    updownInterval->SetBounds(326, 128, 16, 22);
    updownInterval->SetRange(1, 1000);
    updownInterval->SetAssociate(edRefreshInterval);
    updownInterval->SetPosition(1);
    updownInterval->SetVisible(false);
    cbxIntervalUnits = Make<TComboBox>(this, QStringLiteral("cbxIntervalUnits"), Bounds(346, 128, 95, 22), 8);
    cbxIntervalUnits->SetStyle(csDropDownList);
    cbxIntervalUnits->SetVisible(false);

    btnOk = Make<TButton>(this, QStringLiteral("btnOk"), Bounds(285, 172, 75, 25), 9);
    btnOk->SetCaption(QStringLiteral("OK"));
    btnOk->ModalResult = mrOk;
    btnOk->SetDefault(true);
    btnCancel = Make<TButton>(this, QStringLiteral("btnCancel"), Bounds(366, 172, 75, 25), 10);
    btnCancel->SetCaption(QStringLiteral("Cancel"));
    btnCancel->ModalResult = mrCancel;
    btnCancel->Cancel = true;

    cbxRefreshType->OnChange = [this](TControl*) { RefreshTypeChanged(); };
    cbxRefreshType->OnSelect = [this](TControl*) { RefreshTypeChanged(); };
    chkThumbAuto->OnClick = [this](TControl*) { ThumbAutoClicked(); };
    chkHeaderAuto->OnClick = [this](TControl*) { HeaderAutoClicked(); };
    btnThumbImageBrowse->OnClick = [this](TControl*) { BrowseClicked(); };
    OnShow = [this](TForm*) { FormShow(); };

    // Creation: texts, skin, the frame panel, and every control moved onto it.
    ApplyLanguageTexts(CurrentLanguageIndex);
    SetSkinStorage(Skin);
    SetSkinElement(QStringLiteral("ThumbnailOptionsForm"));

    BuildFrame(Skin, QStringLiteral("ThumbOptionsFormFrame"));
    // The up-down follows its edit (it was created after it, so it lies above it).
    updownInterval->BringToFront();
}

TThumbnailOptionsForm::~TThumbnailOptionsForm() = default;

void TThumbnailOptionsForm::ApplyLanguageTexts(int Index) {
    std::unique_ptr<TIniFile> ini;
    if (!LangFiles.isEmpty() && Index >= 0 && Index < LangFiles.size() &&
        QFile::exists(LangFiles[Index].FilePath))
        ini = std::make_unique<TIniFile>(LangFiles[Index].FilePath);
    btnOk->SetCaption(GlobalText(QStringLiteral("Strings"), 1));
    btnCancel->SetCaption(GlobalText(QStringLiteral("Strings"), 2));
    auto text = [&](int key, const char* fallback) {
        return ini->ReadString(QStringLiteral("ThumbOptionsForm"), QString::number(key),
                               QString::fromUtf8(fallback));
    };
    if (ini) {
        SetCaption(text(1, "Thumbnail Options"));
        lblAddress->SetCaption(text(2, "Address"));
        lblThumbnail->SetCaption(text(3, "Thumbnail"));
        lblHeader->SetCaption(text(4, "Header"));
        lblRefresh->SetCaption(text(5, "Refresh"));
        lblEach->SetCaption(text(9, "each"));
        chkThumbAuto->SetCaption(text(14, "Auto"));
        chkHeaderAuto->SetCaption(text(14, "Auto"));
    }
    QStringList types, units;
    for (int i = 0; i < 3; ++i)
        types << (ini ? text(6 + i, kRefreshTypes[i]) : QString::fromUtf8(kRefreshTypes[i]));
    for (int i = 0; i < 4; ++i)
        units << (ini ? text(10 + i, kIntervalUnits[i]) : QString::fromUtf8(kIntervalUnits[i]));
    cbxRefreshType->SetItems(types);
    cbxRefreshType->SetItemIndex(0);
    cbxIntervalUnits->SetItems(units);
    cbxIntervalUnits->SetItemIndex(0);
    RefreshTypeChanged();
}

void TThumbnailOptionsForm::SkinAssigned() {
    TSkinForm::SkinAssigned();
    ApplySkinLooks(
        {lblAddress, lblThumbnail, lblHeader, lblRefresh, lblEach, btnOk, btnCancel, edAddress, edHeader,
         edThumCustomImage, cbxRefreshType, cbxIntervalUnits, edRefreshInterval},
        {edAddress, edHeader, edThumCustomImage, edRefreshInterval, cbxRefreshType, cbxIntervalUnits});
    if (ElementsHelper())
        for (TLabel* l : {lblAddress, lblThumbnail, lblHeader, lblRefresh, lblEach})
            l->AdjustBounds();
}

void TThumbnailOptionsForm::RefreshTypeChanged() {
    const bool periodic = cbxRefreshType->ItemIndex() == trtPeriodically;
    if (periodic)
        cbxRefreshType->SetWidth(lblEach->Left() - 7 - cbxRefreshType->Left());
    else
        cbxRefreshType->SetWidth(edAddress->Width());
    lblEach->SetVisible(periodic);
    edRefreshInterval->SetVisible(periodic);
    updownInterval->SetVisible(periodic);
    cbxIntervalUnits->SetVisible(periodic);
}

void TThumbnailOptionsForm::ThumbAutoClicked() {
    const bool own = !chkThumbAuto->Checked();
    edThumCustomImage->SetEnabled(own);
    btnThumbImageBrowse->SetEnabled(own);
}

void TThumbnailOptionsForm::HeaderAutoClicked() {
    edHeader->SetEnabled(!chkHeaderAuto->Checked());
}

void TThumbnailOptionsForm::BrowseClicked() {
    QString file = edThumCustomImage->Text();
    if (OpenPictureDialog(this, file, Caption()))
        edThumCustomImage->SetText(file);
}

void TThumbnailOptionsForm::FormShow() {
    ThumbAutoClicked();
    HeaderAutoClicked();
    RefreshTypeChanged();
    edAddress->SetFocus();
}

void TThumbnailOptionsForm::WndProc(TMessage& msg) {
    if (LanguageChangedMessage != 0 && msg.Msg == LanguageChangedMessage) {
        ApplyLanguageTexts(CurrentLanguageIndex);
        if (FramePanel())
            FramePanel()->SetCaption(Caption());
        msg.Result = 1;
        return;
    }
    TSkinFramedDialog::WndProc(msg);
}
