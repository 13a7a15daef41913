#include "converter/forms/conv_main_form.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "converter/conv_settings.h"
#include "converter/conv_texts.h"
#include "converter/conv_wizard_engine.h"
#include "converter/conv_wizard_state.h"
#include "converter/forms/login_form.h"
#include "converter/forms/wait_form.h"
#include "platform/paths.h"
#include "skin/default_skin.h"
#include "skin/skin_render.h"
#include "ui/dialogs.h"
#include "ui/draw_text.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <set>

namespace Quarnshift {

namespace {

constexpr int kWidth = 605;
constexpr int kHeight = 395;
constexpr int kButtonY = 336;
constexpr TColor kRed = 0x2020D0;
constexpr TColor kTitleColor = 0x6B3A12; // BGR of a deep blue
const QString kFormElement = QStringLiteral("ImportExportForm");

TMainForm::TOpenFileHandler& OpenFileHandler() {
    static TMainForm::TOpenFileHandler h;
    return h;
}

TLabel* MakeLabel(TWinControl* parent, int x, int y, int w, int h, bool wrap = true) {
    auto* l = new TLabel(parent);
    l->AutoSize = false;
    l->WordWrap = wrap;
    l->SetBounds(x, y, w, h);
    return l;
}

TLabel* MakeTitle(TWinControl* parent) {
    TLabel* l = MakeLabel(parent, 24, 18, kWidth - 48, 30, false);
    l->Font().SetSize(14);
    l->Font().SetStyle(fsBold);
    l->Font().SetColor(kTitleColor);
    return l;
}

TButton* MakeButton(TWinControl* parent, int x, int y, int w = 100, int h = 30) {
    auto* b = new TButton(parent);
    b->SetBounds(x, y, w, h);
    return b;
}

TEdit* MakeEdit(TWinControl* parent, int x, int y, int w) {
    auto* e = new TEdit(parent);
    e->SetBounds(x, y, w, 24);
    return e;
}

TCheckBox* MakeCheck(TWinControl* parent, int x, int y, int w) {
    auto* c = new TCheckBox(parent);
    c->SetBounds(x, y, w, 22);
    return c;
}

TShape* MakeMark(TWinControl* parent, TEdit* around) {
    auto* s = new TShape(parent);
    s->SetBounds(around->Left() - 2, around->Top() - 2, around->Width() + 4, around->Height() + 4);
    s->Brush.Style = bsClear;
    s->Pen.Color = kRed;
    s->Pen.Width = 2;
    s->Hide();
    return s;
}

TLabel* MakeRedLabel(TWinControl* parent, int x, int y, int w) {
    TLabel* l = MakeLabel(parent, x, y, w, 18, false);
    l->Font().SetColor(kRed);
    l->Hide();
    return l;
}

// The band drawn along the bottom of every page: a soft blue gradient line.
QImage BottomBand(int w) {
    QImage img(w, 6, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(0x1E, 0x6F, 0xD9));
    g.setColorAt(1, QColor(0x7F, 0xC4, 0xF5));
    p.fillRect(img.rect(), g);
    return img;
}

// One small round mark per bookmark source, in the tree view.
QImage SourceImage(int source) {
    static const QColor colors[] = {QColor(0x9E, 0x9E, 0x9E), QColor(0x1E, 0x6F, 0xD9),
                                    QColor(0xE6, 0x6A, 0x1F), QColor(0xD3, 0x2F, 0x2F),
                                    QColor(0x2E, 0x9D, 0x47), QColor(0x5E, 0x35, 0xB1),
                                    QColor(0x7B, 0x1F, 0xA2)};
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors[(source - 1) % 7]);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return img;
}

// The skin picture of the window's element ("ImageLogo"), or none.
QImage SkinPicture(TSkinStorage* Storage, const QString& Property) {
    if (!Storage)
        return {};
    TSkinElementsHelper helper(kFormElement, Storage);
    TSkinProperty* p = helper.FindProperty(Property);
    if (!p)
        return {};
    if (p->InheritsFrom(&TSkinGPBitmapProperty::ClassInfo))
        return p->GetAsCreateGPBitmap();
    if (p->InheritsFrom(&TSkinBitmapProperty::ClassInfo))
        return p->GetAsCreateBitmap();
    return {};
}

TSkinStorage* DefaultSkin() {
    static std::unique_ptr<TSkinStorage> skin = [] {
        auto s = std::make_unique<TSkinStorage>();
        if (!s->ReadFromFile(DefaultSkinFileName())) {
            ErrorLog(QStringLiteral("TMainForm.FormCreate"),
                     QStringLiteral("The default skin %1 cannot be read").arg(DefaultSkinFileName()));
            s.reset();
        }
        return s;
    }();
    return skin.get();
}

const QString kAgreement = QStringLiteral(
    "Quarn Favorites Converter - license agreement\n\n"
    "The converter reads the bookmarks of the browsers and of an older Quarn Favorites database on "
    "this computer, captures a picture and a description of each page you keep checked, and sends "
    "them to your Quarn Favorites online account. Nothing is sent to anyone else.\n\n"
    "You may use the converter free of charge to move your own bookmarks. The pictures it captures "
    "are kept in the converter's work folder until the transfer is complete and are then deleted.\n\n"
    "The converter is provided as it is, without any warranty. Its authors are not liable for any "
    "damage that comes from using it.");

} // namespace

QString ConvWorkFolder() {
    QString folder = GetSpecialFolderPath(CSIDL_APPDATA);
    if (!folder.isEmpty()) {
        folder = IncludeTrailingPathDelimiter(folder) + QStringLiteral("Quarn Favorites Converter/");
        if (QDir().mkpath(folder))
            return folder;
    }
    // Without an application-data folder: the home folder (the program folder is not writable).
    return IncludeTrailingPathDelimiter(QDir::homePath());
}

// ---- TThumbnailBox -----------------------------------------------------------------------------

TThumbnailBox::TThumbnailBox(TWinControl* AParent) : TGraphicControl(AParent) {}

void TThumbnailBox::SetImage(const QImage& Image) {
    FImage = Image;
    Invalidate();
}

QRect TThumbnailBox::SourceRect(int W, int H, int BoxW, int BoxH) {
    if (W <= 0 || H <= 0 || BoxW <= 0 || BoxH <= 0)
        return {};
    const int h = std::min(H, int(std::nearbyint(double(BoxH) / BoxW * W)));
    return QRect(0, 0, W, std::max(h, 1));
}

void TThumbnailBox::Paint() {
    QPainter& p = Canvas().Painter();
    const QRect box(0, 0, Width(), Height());
    p.fillRect(box, QColor(0xF4, 0xF6, 0xF9));
    const QRect source = SourceRect(FImage.width(), FImage.height(), Width(), Height());
    if (!source.isEmpty()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(box, FImage, source);
    }
    p.setPen(QColor(0xC8, 0xD0, 0xDA));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));
}

// ---- TMainForm ---------------------------------------------------------------------------------

void TMainForm::SetOpenFileHandler(TOpenFileHandler Handler) {
    OpenFileHandler() = std::move(Handler);
}

TMainForm::TMainForm(const QString& WorkFolder, TSkinStorage* Skin) {
    // FormCreate: the settings store first.
    FSettings = std::make_unique<TConvSettings>();
    // The size first: a fixed border keeps the size the form has when it is set.
    SetBounds(0, 0, kWidth, kHeight);
    SetConstraints(TSizeConstraints{kWidth, kHeight, 0, 0});
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    Position = poScreenCenter;
    Color = clWhite;
    SetSkinElement(kFormElement);
    SetSkinStorage(Skin ? Skin : DefaultSkin());
    Color = clWhite;

    FWorkFolder = WorkFolder.isEmpty() ? ConvWorkFolder() : IncludeTrailingPathDelimiter(WorkFolder);
    QDir().mkpath(FWorkFolder);
    FEngine = std::make_unique<TConvWizardEngine>(FWorkFolder);

    BuildPages();
    CreateSourceCheckBoxes();
    ApplyTexts();
    DecoratePages();
    pcMain->SetActivePage(tsWelcome);
    OnCloseQuery = [this](TForm*, bool& canClose) { FormCloseQuery(canClose); };
    // The online bookmark source asks its login question through the program's login window.
    std::weak_ptr<bool> alive = FAlive;
    TConvWizardEngine::SetOnlineBookmarkLogin([this, alive](QString& user, QString& password) {
        return !alive.expired() && !FClosing && TLoginForm::Ask(this, user, password);
    });
    RestoreState();
    ApplyFont();
}

TMainForm::~TMainForm() {
    *FAlive = false;
    TConvWizardEngine::SetOnlineBookmarkLogin(nullptr);
    FExitTimer.reset();
    FreeBookmarksTreeView();
    // The operations stop first (no report reaches the window after this) and their threads are
    // joined.
    FEngine.reset();
}

void TMainForm::BuildPages() {
    pcMain = new TPageControl(this);
    pcMain->SetBounds(0, 0, kWidth, kHeight);
    pcMain->SetAlign(alClient);
    const std::vector<std::pair<TTabSheet**, const char*>> pages = {
        {&tsWelcome, "tsWelcome"},
        {&tsLicense, "tsLicense"},
        {&tsAccCreateSelect, "tsAccCreateSelect"},
        {&tsImport, "tsImport"},
        {&tsBuildTree, "tsBuildTree"},
        {&tsTooMany, "tsTooMany"},
        {&tsGetSites, "tsGetSites"},
        {&tsGetSitesProcessing, "tsGetSitesProcessing"},
        {&tsTransfer, "tsTransfer"},
        {&tsReady, "tsReady"}};
    for (const auto& [sheet, name] : pages) {
        *sheet = new TTabSheet(pcMain);
        (*sheet)->Name = QString::fromLatin1(name);
        (*sheet)->SetTabVisible(false);
        (*sheet)->Color = clWhite;
    }
    const int right = kWidth - 24;

    // Welcome.
    Label2 = MakeTitle(tsWelcome);
    Label2->SetBounds(24, 150, kWidth - 48, 30);
    Label2->Alignment = taCenter;
    Label3 = MakeLabel(tsWelcome, 60, 190, kWidth - 120, 40);
    Label3->Alignment = taCenter;
    Label1 = MakeLabel(tsWelcome, 60, 236, kWidth - 120, 60);
    Label1->Alignment = taCenter;
    Label1->Font().SetColor(0x5A5A5A);
    // The program's logo above the title; only the welcome page shows it.
    imgLogo = new TImage(tsWelcome);
    imgLogo->SetBounds((kWidth - 96) / 2, 36, 96, 96);
    imgLogo->Center = true;
    imgLogo->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageLogo")));
    // The band along the bottom in three pieces, which every later page carries too.
    const QImage band = BottomBand(kWidth);
    const int third = kWidth / 3;
    imgLeft = new TImage(tsWelcome);
    imgLeft->SetBounds(0, kHeight - 6, third, 6);
    imgLeft->Stretch = true;
    imgLeft->SetPicture(band.copy(0, 0, third, 6));
    imgCenter = new TImage(tsWelcome);
    imgCenter->SetBounds(third, kHeight - 6, kWidth - 2 * third, 6);
    imgCenter->Stretch = true;
    imgCenter->SetPicture(band.copy(third, 0, kWidth - 2 * third, 6));
    imgRight = new TImage(tsWelcome);
    imgRight->SetBounds(kWidth - third, kHeight - 6, third, 6);
    imgRight->Stretch = true;
    imgRight->SetPicture(band.copy(kWidth - third, 0, third, 6));
    btnNextWelcome = MakeButton(tsWelcome, right - 110, kButtonY, 110);
    btnNextWelcome->SetDefault(true);
    btnStartAuto = MakeButton(tsWelcome, 24, kButtonY, 220);
    btnStartAuto->Hide();
    btnStartManual = MakeButton(tsWelcome, 252, kButtonY, 200);
    btnStartManual->Hide();

    // License.
    Label4 = MakeTitle(tsLicense);
    Memo1 = new TMemo(tsLicense);
    Memo1->SetBounds(24, 56, kWidth - 48, 264);
    Memo1->SetReadOnly(true);
    Memo1->SetWordWrap(true);
    Memo1->SetText(kAgreement);
    btnLicAgree = MakeButton(tsLicense, right - 228, kButtonY, 110);
    btnLicAgree->SetDefault(true);
    btnLicDisagree = MakeButton(tsLicense, right - 110, kButtonY, 110);

    // Account page: two tabs.
    Label5 = MakeTitle(tsAccCreateSelect);
    pcAccounts = new TPageControl(tsAccCreateSelect);
    pcAccounts->SetBounds(24, 52, kWidth - 48, 276);
    pcAccounts->SetOwnerDraw(true);
    pcAccounts->OnDrawTab = [this](TPageControl* control, TCanvas& canvas, int index, const TRect& rect,
                                   bool active) { pcAccountsDrawTab(control, canvas, index, rect, active); };
    tsAccCreate = new TTabSheet(pcAccounts);
    tsAccCreate->Name = QStringLiteral("tsAccCreate");
    tsAccCreate->Color = clWhite;
    tsAccSelect = new TTabSheet(pcAccounts);
    tsAccSelect->Name = QStringLiteral("tsAccSelect");
    tsAccSelect->Color = clWhite;
    const int lx = 16, ex = 170, ew = 300;
    Label6 = MakeLabel(tsAccCreate, lx, 18, 150, 20, false);
    edAccCreateFullName = MakeEdit(tsAccCreate, ex, 14, ew);
    Label7 = MakeLabel(tsAccCreate, lx, 52, 150, 20, false);
    edAccCreateLogin = MakeEdit(tsAccCreate, ex, 48, ew);
    shpAccCreateLogin = MakeMark(tsAccCreate, edAccCreateLogin);
    lblAccCreateExisting = MakeRedLabel(tsAccCreate, ex, 74, ew);
    Label8 = MakeLabel(tsAccCreate, lx, 100, 150, 20, false);
    edAccCreatePassword = MakeEdit(tsAccCreate, ex, 96, ew);
    lblAccCreateStoredPwd = MakeLabel(tsAccCreate, ex, 122, ew, 18, false);
    lblAccCreateStoredPwd->Font().SetColor(0x707070);
    lblAccCreateStoredPwd->Hide();
    chkAccCreateHidePwd = MakeCheck(tsAccCreate, ex, 140, ew);
    chkSendAdminInfo = MakeCheck(tsAccCreate, lx, 170, 500);
    chkSendPartnerInfo = MakeCheck(tsAccCreate, lx, 194, 500);
    btnCreateAccount = MakeButton(tsAccCreate, kWidth - 48 - 16 - 150, 204, 150);
    btnCreateAccount->Font().SetStyle(fsBold);

    Label9 = MakeLabel(tsAccSelect, lx, 18, 150, 20, false);
    edAccSelectLogin = MakeEdit(tsAccSelect, ex, 14, ew);
    shpAccSelectLogin = MakeMark(tsAccSelect, edAccSelectLogin);
    lblAccSelectNotExists = MakeRedLabel(tsAccSelect, ex, 40, ew);
    Label11 = MakeLabel(tsAccSelect, lx, 66, 150, 20, false);
    edAccSelectPassword = MakeEdit(tsAccSelect, ex, 62, ew);
    shpAccSelectPassword = MakeMark(tsAccSelect, edAccSelectPassword);
    lblAccSelectWrongPassword = MakeRedLabel(tsAccSelect, ex, 88, ew);
    lblAccSelectStoredPwd = MakeLabel(tsAccSelect, ex, 88, ew, 18, false);
    lblAccSelectStoredPwd->Font().SetColor(0x707070);
    lblAccSelectStoredPwd->Hide();
    chkAccSelectHidePwd = MakeCheck(tsAccSelect, ex, 110, ew);
    btnSelectAccount = MakeButton(tsAccSelect, kWidth - 48 - 16 - 150, 150, 150);
    btnSelectAccount->Font().SetStyle(fsBold);
    btnSendReminder = MakeButton(tsAccSelect, lx, 204, 340);
    edAccCreatePassword->SetPasswordChar(u'*');
    edAccSelectPassword->SetPasswordChar(u'*');
    btnBackAccCreateSelect = MakeButton(tsAccCreateSelect, 24, kButtonY, 110);

    // Import.
    Label10 = MakeTitle(tsImport);
    Label12 = MakeLabel(tsImport, 24, 52, kWidth - 48, 20, false);
    Label13 = MakeLabel(tsImport, 24, 80, kWidth - 48, 20, false);
    Label13->Font().SetStyle(fsBold);
    sbImport = new TPanel(tsImport);
    sbImport->BevelOuter = bvNone;
    sbImport->Color = clWhite;
    sbImport->SetBounds(24, 104, kWidth - 48, 150);
    chkImportOldDB = MakeCheck(tsImport, 24, 260, 300);
    edOldDBName = MakeEdit(tsImport, 44, 288, kWidth - 44 - 24 - 110);
    btnBrowseOldDB = MakeButton(tsImport, right - 100, 285, 100, 28);
    btnBackImport = MakeButton(tsImport, 24, kButtonY, 110);
    btnNextImport = MakeButton(tsImport, right - 110, kButtonY, 110);
    btnNextImport->SetDefault(true);

    // Tree build.
    Label14 = MakeTitle(tsBuildTree);
    lblTreeImporting = MakeLabel(tsBuildTree, 24, 150, kWidth - 48, 40);
    prbBuildTree = new TProgressBar(tsBuildTree);
    prbBuildTree->SetBounds(24, 196, kWidth - 48, 20);
    prbBuildTree->SetRange(0, 100);

    // Too many.
    pnlTooManyTop = new TPanel(tsTooMany);
    pnlTooManyTop->BevelOuter = bvNone;
    pnlTooManyTop->Color = 0xE6F4FF; // a pale amber
    pnlTooManyTop->SetBounds(24, 16, kWidth - 48, 52);
    imgWarning = new TImage(pnlTooManyTop);
    imgWarning->SetBounds(10, 10, 32, 32);
    {
        QImage warn(32, 32, QImage::Format_ARGB32_Premultiplied);
        warn.fill(Qt::transparent);
        QPainter p(&warn);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xA1, 0x1F));
        p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30, 29), QPointF(2, 29)}));
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(QPointF(16, 11), QPointF(16, 20));
        p.drawPoint(QPointF(16, 25));
        imgWarning->SetPicture(warn);
    }
    Label15 = MakeLabel(pnlTooManyTop, 52, 6, kWidth - 48 - 60, 40);
    Label15->Font().SetStyle(fsBold);
    Label16 = MakeLabel(tsTooMany, 24, 76, kWidth - 48, 20, false);
    pnlTreeView = new TPanel(tsTooMany);
    pnlTreeView->BevelOuter = bvNone;
    pnlTreeView->SetBounds(24, 100, kWidth - 48, 224);
    btnBackTooMany = MakeButton(tsTooMany, 24, kButtonY, 110);
    btnNextTooMany = MakeButton(tsTooMany, right - 110, kButtonY, 110);
    btnNextTooMany->SetDefault(true);

    // Sites.
    Label17 = MakeTitle(tsGetSites);
    Label18 = MakeLabel(tsGetSites, 24, 60, kWidth - 48, 20, false);
    lblTimeNeeded = MakeLabel(tsGetSites, 44, 88, kWidth - 68, 20, false);
    lblTimeNeeded->Font().SetStyle(fsBold);
    lblSpaceNeeded = MakeLabel(tsGetSites, 44, 112, kWidth - 68, 20, false);
    lblSpaceNeeded->Font().SetStyle(fsBold);
    btnStartNowGetSites = MakeButton(tsGetSites, 24, 150, 260, 34);
    btnStartNowGetSites->Font().SetStyle(fsBold);
    btnStartNowGetSites->SetDefault(true);
    btnCorrectImports = MakeButton(tsGetSites, 24, 192, 260, 30);
    btnRememberSettings = MakeButton(tsGetSites, 24, 230, kWidth - 48, 30);
    btnAddToScheduler = MakeButton(tsGetSites, 24, 268, 260, 30);
    btnAddToScheduler->Hide();
    btnBackGetSites = MakeButton(tsGetSites, 24, kButtonY, 110);

    // Capture.
    Label20 = MakeTitle(tsGetSitesProcessing);
    lblRenderInfo = MakeLabel(tsGetSitesProcessing, 24, 56, kWidth - 48, 36);
    prbRendering = new TProgressBar(tsGetSitesProcessing);
    prbRendering->SetBounds(24, 96, kWidth - 48, 20);
    prbRendering->SetRange(0, 100);
    lblGetSitesRemaining = MakeLabel(tsGetSitesProcessing, 24, 122, 300, 20, false);
    Label22 = MakeLabel(tsGetSitesProcessing, 24, 150, 200, 20, false);
    PaintBox1 = new TThumbnailBox(tsGetSitesProcessing);
    PaintBox1->SetBounds(24, 172, 220, 150);
    btnPause = MakeButton(tsGetSitesProcessing, 268, 172, 150);
    btnContinueNextTime = MakeButton(tsGetSitesProcessing, 268, 210, kWidth - 268 - 24, 30);

    // Transfer.
    Label23 = MakeTitle(tsTransfer);
    lblTransferInfo = MakeLabel(tsTransfer, 24, 150, kWidth - 48, 40);
    prbTransfer = new TProgressBar(tsTransfer);
    prbTransfer->SetBounds(24, 196, kWidth - 48, 20);
    prbTransfer->SetRange(0, 100);

    // Ready.
    lblReady = MakeLabel(tsReady, 24, 160, kWidth - 48, 40);
    lblReady->Alignment = taCenter;
    lblReady->Font().SetSize(12);
    lblReady->Font().SetStyle(fsBold);
    lblReady->Font().SetColor(kTitleColor);
    btnClose = MakeButton(tsReady, right - 110, kButtonY, 110);
    btnClose->SetDefault(true);
    btnBackTransfer = MakeButton(tsReady, 24, kButtonY, 110);
    btnBackTransfer->Hide();

    // Every control carries its name (the page names are what StoredPage keeps).
#define QUARN_NAMED(c) std::pair<TControl*, const char*>(c, #c)
    for (const auto& [control, name] : {QUARN_NAMED(Label2),
                                        QUARN_NAMED(Label3),
                                        QUARN_NAMED(Label1),
                                        QUARN_NAMED(imgLeft),
                                        QUARN_NAMED(imgRight),
                                        QUARN_NAMED(imgCenter),
                                        QUARN_NAMED(imgLogo),
                                        QUARN_NAMED(btnNextWelcome),
                                        QUARN_NAMED(btnStartAuto),
                                        QUARN_NAMED(btnStartManual),
                                        QUARN_NAMED(Label4),
                                        QUARN_NAMED(Memo1),
                                        QUARN_NAMED(btnLicAgree),
                                        QUARN_NAMED(btnLicDisagree),
                                        QUARN_NAMED(Label5),
                                        QUARN_NAMED(pcAccounts),
                                        QUARN_NAMED(Label6),
                                        QUARN_NAMED(Label7),
                                        QUARN_NAMED(Label8),
                                        QUARN_NAMED(Label9),
                                        QUARN_NAMED(Label11),
                                        QUARN_NAMED(edAccCreateFullName),
                                        QUARN_NAMED(edAccCreateLogin),
                                        QUARN_NAMED(edAccCreatePassword),
                                        QUARN_NAMED(chkAccCreateHidePwd),
                                        QUARN_NAMED(chkSendAdminInfo),
                                        QUARN_NAMED(chkSendPartnerInfo),
                                        QUARN_NAMED(btnCreateAccount),
                                        QUARN_NAMED(shpAccCreateLogin),
                                        QUARN_NAMED(lblAccCreateExisting),
                                        QUARN_NAMED(edAccSelectLogin),
                                        QUARN_NAMED(edAccSelectPassword),
                                        QUARN_NAMED(chkAccSelectHidePwd),
                                        QUARN_NAMED(btnSelectAccount),
                                        QUARN_NAMED(btnSendReminder),
                                        QUARN_NAMED(shpAccSelectLogin),
                                        QUARN_NAMED(shpAccSelectPassword),
                                        QUARN_NAMED(lblAccSelectNotExists),
                                        QUARN_NAMED(lblAccSelectWrongPassword),
                                        QUARN_NAMED(lblAccCreateStoredPwd),
                                        QUARN_NAMED(lblAccSelectStoredPwd),
                                        QUARN_NAMED(btnBackAccCreateSelect),
                                        QUARN_NAMED(Label10),
                                        QUARN_NAMED(Label12),
                                        QUARN_NAMED(Label13),
                                        QUARN_NAMED(sbImport),
                                        QUARN_NAMED(chkImportOldDB),
                                        QUARN_NAMED(edOldDBName),
                                        QUARN_NAMED(btnBrowseOldDB),
                                        QUARN_NAMED(btnBackImport),
                                        QUARN_NAMED(btnNextImport),
                                        QUARN_NAMED(Label14),
                                        QUARN_NAMED(lblTreeImporting),
                                        QUARN_NAMED(prbBuildTree),
                                        QUARN_NAMED(pnlTooManyTop),
                                        QUARN_NAMED(imgWarning),
                                        QUARN_NAMED(Label15),
                                        QUARN_NAMED(Label16),
                                        QUARN_NAMED(pnlTreeView),
                                        QUARN_NAMED(btnBackTooMany),
                                        QUARN_NAMED(btnNextTooMany),
                                        QUARN_NAMED(Label17),
                                        QUARN_NAMED(Label18),
                                        QUARN_NAMED(lblTimeNeeded),
                                        QUARN_NAMED(lblSpaceNeeded),
                                        QUARN_NAMED(btnCorrectImports),
                                        QUARN_NAMED(btnStartNowGetSites),
                                        QUARN_NAMED(btnRememberSettings),
                                        QUARN_NAMED(btnBackGetSites),
                                        QUARN_NAMED(btnAddToScheduler),
                                        QUARN_NAMED(Label20),
                                        QUARN_NAMED(lblRenderInfo),
                                        QUARN_NAMED(lblGetSitesRemaining),
                                        QUARN_NAMED(Label22),
                                        QUARN_NAMED(prbRendering),
                                        QUARN_NAMED(PaintBox1),
                                        QUARN_NAMED(btnPause),
                                        QUARN_NAMED(btnContinueNextTime),
                                        QUARN_NAMED(Label23),
                                        QUARN_NAMED(lblTransferInfo),
                                        QUARN_NAMED(prbTransfer),
                                        QUARN_NAMED(lblReady),
                                        QUARN_NAMED(btnClose),
                                        QUARN_NAMED(btnBackTransfer)})
        control->Name = QString::fromLatin1(name);
#undef QUARN_NAMED

    // Handlers.
    btnNextWelcome->OnClick = [this](TControl*) { btnNextWelcomeClick(); };
    btnStartAuto->OnClick = [this](TControl*) {
        FSettings->SetGeneralMode(0);
        ShowPage(tsLicense);
    };
    btnStartManual->OnClick = [this](TControl*) {
        FSettings->SetGeneralMode(1);
        ShowPage(tsLicense);
    };
    btnLicAgree->OnClick = [this](TControl*) { btnLicAgreeClick(); };
    btnLicDisagree->OnClick = [this](TControl*) { btnLicDisagreeClick(); };
    btnCreateAccount->OnClick = [this](TControl*) { btnCreateAccountClick(); };
    btnSelectAccount->OnClick = [this](TControl*) { btnSelectAccountClick(); };
    btnSendReminder->OnClick = [this](TControl*) { btnSendReminderClick(); };
    btnBackAccCreateSelect->OnClick = [this](TControl*) { btnBackAccCreateSelectClick(); };
    chkAccCreateHidePwd->OnClick = [this](TControl*) { chkAccCreateHidePwdClick(); };
    chkAccSelectHidePwd->OnClick = [this](TControl*) { chkAccSelectHidePwdClick(); };
    edAccCreatePassword->OnChange = [this](TControl*) { UpdatePasswordBoxes(); };
    edAccSelectPassword->OnChange = [this](TControl*) { UpdatePasswordBoxes(); };
    chkImportOldDB->OnClick = [this](TControl*) { UpdateImportNextButton(); };
    btnBrowseOldDB->OnClick = [this](TControl*) { btnBrowseOldDBClick(); };
    btnBackImport->OnClick = [this](TControl*) { btnBackImportClick(); };
    btnNextImport->OnClick = [this](TControl*) { btnNextImportClick(); };
    btnBackTooMany->OnClick = [this](TControl*) { btnBackTooManyClick(); };
    btnNextTooMany->OnClick = [this](TControl*) { btnNextTooManyClick(); };
    btnCorrectImports->OnClick = [this](TControl*) { btnCorrectImportsClick(); };
    btnStartNowGetSites->OnClick = [this](TControl*) { btnStartNowGetSitesClick(); };
    btnRememberSettings->OnClick = [this](TControl*) { btnRememberSettingsClick(); };
    btnBackGetSites->OnClick = [this](TControl*) { btnBackGetSitesClick(); };
    btnPause->OnClick = [this](TControl*) { btnPauseClick(); };
    btnContinueNextTime->OnClick = [this](TControl*) { btnContinueNextTimeClick(); };
    btnClose->OnClick = [this](TControl*) { btnCloseClick(); };
    btnBackTransfer->OnClick = [this](TControl*) { btnBackTransferClick(); };
    GuardPageButtons(pcMain);
}

void TMainForm::GuardPageButtons(TWinControl* Parent) {
    for (int i = 0; i < Parent->ControlCount(); ++i) {
        TControl* c = Parent->Controls(i);
        if (auto* b = dynamic_cast<TButton*>(c); b && b->OnClick) {
            // The pages are disabled during an account call; a click that still arrives (a queued
            // one, a script's) waits for nothing and does nothing.
            b->OnClick = [this, inner = b->OnClick](TControl* sender) {
                if (FWait) {
                    ErrorLog(QStringLiteral("TMainForm"),
                             QStringLiteral("A click during an account call is ignored: ") + sender->Name);
                    return;
                }
                inner(sender);
            };
        }
        if (auto* w = dynamic_cast<TWinControl*>(c))
            GuardPageButtons(w);
    }
}

void TMainForm::ApplyTexts() {
    SetCaption(QStringLiteral("Quarn Favorites Converter"));
    const std::vector<std::pair<TControl*, int>> captions = {{Label2, 1},
                                                             {Label3, 2},
                                                             {Label1, 3},
                                                             {btnStartAuto, 4},
                                                             {btnStartManual, 5},
                                                             {Label4, 6},
                                                             {btnLicAgree, 7},
                                                             {btnLicDisagree, 8},
                                                             {Label5, 9},
                                                             {Label6, 12},
                                                             {Label7, 13},
                                                             {Label9, 13},
                                                             {Label8, 14},
                                                             {Label11, 14},
                                                             {chkAccCreateHidePwd, 16},
                                                             {chkAccSelectHidePwd, 16},
                                                             {chkSendAdminInfo, 17},
                                                             {chkSendPartnerInfo, 18},
                                                             {btnCreateAccount, 19},
                                                             {lblAccSelectWrongPassword, 21},
                                                             {btnSendReminder, 22},
                                                             {btnSelectAccount, 23},
                                                             {Label10, 24},
                                                             {Label12, 25},
                                                             {Label13, 26},
                                                             {chkImportOldDB, 27},
                                                             {btnBrowseOldDB, 28},
                                                             {Label14, 29},
                                                             {Label15, 32},
                                                             {Label16, 33},
                                                             {Label17, 34},
                                                             {Label20, 34},
                                                             {Label18, 35},
                                                             {btnCorrectImports, 39},
                                                             {btnStartNowGetSites, 40},
                                                             {btnRememberSettings, 41},
                                                             {btnAddToScheduler, 42},
                                                             {Label22, 43},
                                                             {btnPause, 44},
                                                             {btnContinueNextTime, 45},
                                                             {Label23, 55},
                                                             {lblReady, 51},
                                                             {lblTreeImporting, 30},
                                                             {lblRenderInfo, 30},
                                                             {lblGetSitesRemaining, 46}};
    for (const auto& [control, key] : captions) {
        const QString text = ConvCaption(key);
        if (auto* l = dynamic_cast<TLabel*>(control))
            l->SetCaption(text);
        else if (auto* c = dynamic_cast<TCheckBox*>(control))
            c->SetCaption(text);
        else if (auto* b = dynamic_cast<TButton*>(control))
            b->SetCaption(text);
    }
    lblAccCreateExisting->SetCaption(QStringLiteral("* ") + ConvCaption(15));
    lblAccSelectNotExists->SetCaption(QStringLiteral("* ") + ConvCaption(20));
    tsAccCreate->SetCaption(ConvCaption(10));
    tsAccSelect->SetCaption(ConvCaption(11));
    for (TButton* b :
         {btnBackAccCreateSelect, btnBackImport, btnBackTooMany, btnBackGetSites, btnBackTransfer})
        b->SetCaption(ConvString(5));
    for (TButton* b : {btnNextWelcome, btnNextImport, btnNextTooMany})
        b->SetCaption(ConvString(3));
    btnClose->SetCaption(ConvString(4));
    lblAccCreateStoredPwd->SetCaption(QStringLiteral("A saved password is used while this box is empty."));
    lblAccSelectStoredPwd->SetCaption(QStringLiteral("A saved password is used while this box is empty."));
}

void TMainForm::CreateSourceCheckBoxes() {
    int top = 0;
    for (const auto& [number, name] : TConvWizardEngine::Sources()) {
        TCheckBox* box = MakeCheck(sbImport, 0, top, 300);
        box->SetCaption(name);
        box->Tag = number;
        box->Name = QStringLiteral("chkImportSource%1").arg(number);
        box->OnClick = [this](TControl*) { UpdateImportNextButton(); };
        FSourceBoxes.push_back(box);
        top += 29;
    }
}

void TMainForm::DecoratePages() {
    for (int i = 1; i < pcMain->PageCount(); ++i) {
        TTabSheet* page = pcMain->Pages(i);
        const int pageHeight = page->Height() > 0 ? page->Height() : kHeight;
        for (TImage* source : {imgCenter, imgLeft, imgRight}) {
            auto* copy = new TImage(page);
            copy->Name = source->Name + QStringLiteral("_") + page->Name;
            copy->AutoSize = source->AutoSize;
            copy->Center = source->Center;
            copy->Stretch = source->Stretch;
            copy->Proportional = source->Proportional;
            copy->SetPicture(source->Picture());
            copy->SetAlign(source->Align());
            copy->SetBounds(source->Left(), pageHeight - source->Height(), source->Width(), source->Height());
            copy->SetAnchors(source->Anchors());
            // Decoration lies below the page's own controls and never hides their text.
            copy->SendToBack();
        }
    }
}

QString ConvFontName() {
    return DefaultFontName(); // "DejaVu Sans", installed with the program's packages
}

namespace {

// The family is set even where the control's font already names it, so that every windowed
// control's widget takes the font (a widget starts with the toolkit's own).
void SetFontName(TControl* Control, const QString& Name) {
    if (Control->Font().Name() == Name)
        Control->Perform(CM_FONTCHANGED, 0, 0);
    else
        Control->Font().SetName(Name);
}

} // namespace

void ApplyFontName(TWinControl* Parent, const QString& Name) {
    if (!Parent)
        return;
    SetFontName(Parent, Name);
    for (int i = 0; i < Parent->ControlCount(); ++i) {
        TControl* control = Parent->Controls(i);
        if (auto* container = dynamic_cast<TWinControl*>(control))
            ApplyFontName(container, Name);
        else
            SetFontName(control, Name);
    }
}

void TMainForm::ApplyFont() {
    ApplyFontName(this, ConvFontName());
    FitButtonsToCaptions();
}

void TMainForm::FitButtonsToCaptions() {
    // A button is made as wide as its caption needs in its own font (bold ones too): a button at
    // a page's right keeps its right edge, the others their left edge.
    const std::set<TButton*> atRight = {btnNextWelcome,   btnLicAgree,      btnLicDisagree,
                                        btnCreateAccount, btnSelectAccount, btnBrowseOldDB,
                                        btnNextImport,    btnNextTooMany,   btnClose};
    const auto fit = [&](TButton* b) {
        // The style's own size, and never less than the text with room on both sides.
        const QPushButton* button = b->Button();
        const int needed = std::max(button->sizeHint().width(),
                                    QFontMetrics(button->font()).horizontalAdvance(button->text()) + 16);
        const int width = std::max(b->Width(), needed);
        const int left = atRight.count(b) ? b->Left() + b->Width() - width : b->Left();
        b->SetBounds(left, b->Top(), width, b->Height());
    };
    std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (auto* b = dynamic_cast<TButton*>(c))
                fit(b);
            else if (auto* container = dynamic_cast<TWinControl*>(c))
                walk(container);
        }
    };
    walk(this);
    // Buttons side by side stay apart.
    constexpr int gap = 8;
    btnLicAgree->SetLeft(std::min(btnLicAgree->Left(), btnLicDisagree->Left() - gap - btnLicAgree->Width()));
    btnStartManual->SetLeft(
        std::max(btnStartManual->Left(), btnStartAuto->Left() + btnStartAuto->Width() + gap));
}

void TMainForm::pcAccountsDrawTab(TPageControl* Control, TCanvas& Canvas, int TabIndex, const TRect& Rect,
                                  bool) {
    Canvas.Brush().Color = clWhite;
    Canvas.Brush().Style = bsSolid;
    Canvas.FillRect(Rect);
    Canvas.Font().Assign(Control->Font());
    Canvas.Brush().Style = bsClear;
    TRect r = Rect;
    DrawText(Canvas, Control->TabBar()->tabText(TabIndex), r,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TMainForm::RestoreState() {
    FFirstRun = FSettings->FirstRun();
    const TConvAccountCreateSettings create = FSettings->AccountCreate();
    edAccCreateFullName->SetText(create.FullName);
    edAccCreateLogin->SetText(create.Login);
    FStoredCreatePwd = create.Pwd;
    chkAccCreateHidePwd->SetChecked(create.HideInput);
    chkSendAdminInfo->SetChecked(create.SendAdminInfo);
    chkSendPartnerInfo->SetChecked(create.SendPartnInfo);
    const TConvAccountSelectSettings select = FSettings->AccountSelect();
    edAccSelectLogin->SetText(select.Login);
    FStoredSelectPwd = select.Pwd;
    chkAccSelectHidePwd->SetChecked(select.HideInput);
    if (!select.Login.isEmpty()) {
        pcAccounts->SetActivePage(tsAccSelect);
    } else {
        QString email, password;
        if (ReadMainProgramAccount(email, password)) {
            edAccCreateLogin->SetText(email);
            FStoredCreatePwd = password;
        }
        pcAccounts->SetActivePage(tsAccCreate);
    }
    chkAccCreateHidePwdClick();
    chkAccSelectHidePwdClick();

    TConvImportSelection selection;
    if (FFirstRun) {
        selection = FirstRunImportSelection(FWorkFolder);
        FSettings->SetImportSelection(selection);
    } else {
        selection = FSettings->ImportSelection();
    }
    for (TCheckBox* box : FSourceBoxes) {
        const auto it = selection.Sources.find(int(box->Tag));
        box->SetChecked(it != selection.Sources.end() && it->second);
    }
    chkImportOldDB->SetChecked(selection.OldDB);
    edOldDBName->SetText(selection.OldDBPath);
    FOldDBPath = selection.OldDBPath;
    UpdateImportNextButton();

    if (FFirstRun) {
        FSettings->SetFirstRun(false);
        return;
    }
    const TConvResume resume = FEngine->Resume(FSettings->StoredPage());
    if (!resume.Error.isEmpty()) {
        // The window is still being made: the box comes once the program runs, over the window
        // then on the screen.
        std::weak_ptr<bool> alive = FAlive;
        QMetaObject::invokeMethod(
            Widget(),
            [this, alive, text = resume.Error] {
                if (!alive.expired())
                    ShowError(text);
            },
            Qt::QueuedConnection);
    }
    if (TTabSheet* page = PageByName(resume.Page))
        ShowPage(page);
}

// ---- Pages -------------------------------------------------------------------------------------

void TMainForm::ShowPage(TTabSheet* Page) {
    pcMain->SetActivePage(Page);
    PostMessage(Handle(), WM_PAGEACTIVATED, 0, 0);
}

TTabSheet* TMainForm::ActivePage() const {
    return pcMain->ActivePage();
}

QString TMainForm::ActivePageName() const {
    return ActivePage() ? ActivePage()->Name : QString();
}

TControl* TMainForm::FindControl(const QString& Name) const {
    std::function<TControl*(const TWinControl*)> find = [&](const TWinControl* parent) -> TControl* {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (c->Name == Name)
                return c;
            if (auto* w = dynamic_cast<const TWinControl*>(c))
                if (TControl* found = find(w))
                    return found;
        }
        return nullptr;
    };
    return Name.isEmpty() ? nullptr : find(this);
}

TTabSheet* TMainForm::PageByName(const QString& Name) const {
    for (int i = 0; i < pcMain->PageCount(); ++i)
        if (pcMain->Pages(i)->Name == Name)
            return pcMain->Pages(i);
    return nullptr;
}

void TMainForm::WndProc(TMessage& msg) {
    if (msg.Msg == WM_PAGEACTIVATED) {
        WMPageActivated();
        return;
    }
    TSkinForm::WndProc(msg);
}

void TMainForm::WMPageActivated() {
    TTabSheet* page = ActivePage();
    if (OnPageActivated && page)
        OnPageActivated(page->Name);
    if (page == tsImport) {
        FSettings->SetStoredPage(QStringLiteral("tsImport"));
    } else if (page == tsGetSites) {
        UpdateEstimates();
    } else if (page == tsGetSitesProcessing) {
        StartRendering();
    } else if (page == tsTransfer) {
        FSettings->SetStoredPage(QStringLiteral("tsTransfer"));
        StartTransfer();
    } else if (page == tsTooMany) {
        BuildBookmarksTreeView();
    } else if (page == tsReady && FDeleteDB) {
        FDeleteDB = false;
        FEngine->DeleteWorkDatabase();
    }
}

void TMainForm::btnNextWelcomeClick() {
    FSettings->SetGeneralMode(0);
    ShowPage(tsLicense);
}

void TMainForm::btnLicAgreeClick() {
    ShowPage(tsAccCreateSelect);
}

void TMainForm::btnLicDisagreeClick() {
    ShowPage(tsWelcome);
}

void TMainForm::btnBackAccCreateSelectClick() {
    ShowPage(tsWelcome);
}

// ---- Account page ------------------------------------------------------------------------------

QString TMainForm::CreatePassword() const {
    const QString typed = edAccCreatePassword->Text();
    return typed.isEmpty() ? FStoredCreatePwd : typed;
}

QString TMainForm::SelectPassword() const {
    const QString typed = edAccSelectPassword->Text();
    return typed.isEmpty() ? FStoredSelectPwd : typed;
}

void TMainForm::UpdatePasswordBoxes() {
    lblAccCreateStoredPwd->SetVisible(edAccCreatePassword->Text().isEmpty() && !FStoredCreatePwd.isEmpty());
    lblAccSelectStoredPwd->SetVisible(edAccSelectPassword->Text().isEmpty() && !FStoredSelectPwd.isEmpty() &&
                                      !lblAccSelectWrongPassword->Visible());
}

void TMainForm::chkAccCreateHidePwdClick() {
    edAccCreatePassword->SetPasswordChar(chkAccCreateHidePwd->Checked() ? QChar(u'*') : QChar());
    UpdatePasswordBoxes();
}

void TMainForm::chkAccSelectHidePwdClick() {
    edAccSelectPassword->SetPasswordChar(chkAccSelectHidePwd->Checked() ? QChar(u'*') : QChar());
    UpdatePasswordBoxes();
}

uint32_t TMainForm::AccountCall(const char* Source,
                                const std::function<uint32_t(const TConvNeedToBreak&)>& Call) {
    if (FWait) {
        // One call at a time: a second one on the same client would lose the first one's session.
        ErrorLog(QString::fromLatin1(Source), QStringLiteral("Another account call is under way"));
        return ConvCode::Breaked;
    }
    // pcMain disabled and the wait window shown while the call runs (its events keep coming).
    pcMain->SetEnabled(false);
    TWaitForm* wait = ShowWaitForm(this);
    FWait = wait;
    std::weak_ptr<bool> alive = FAlive;
    uint32_t result = ConvCode::Error;
    try {
        result = Call([this, wait, alive] {
            if (alive.expired())
                return true;
            const bool cancel = wait->NeedToBreak();
            if (alive.expired())
                return true;
            // Closing the window cancels the call; so does the end of the program, after a short
            // grace for the call that ends the session.
            return cancel || FCloseAfterCall ||
                   (FExitRequested && std::chrono::steady_clock::now() - FExitAt >
                                          std::chrono::milliseconds(ExitSessionGraceMs));
        });
    } catch (const std::exception& e) {
        ErrorLog(QString::fromLatin1(Source), QString::fromUtf8(e.what()));
        result = ConvCode::Error;
    }
    if (alive.expired())
        return result;
    FWait = nullptr;
    CloseWaitForm(wait);
    pcMain->SetEnabled(true);
    if (FCloseAfterCall) {
        FCloseAfterCall = false;
        PostClose();
    }
    return result;
}

void TMainForm::btnCreateAccountClick() {
    TConvAccountCreateSettings s;
    s.FullName = edAccCreateFullName->Text();
    s.Login = edAccCreateLogin->Text();
    s.Pwd = CreatePassword();
    s.HideInput = chkAccCreateHidePwd->Checked();
    s.SendAdminInfo = chkSendAdminInfo->Checked();
    s.SendPartnInfo = chkSendPartnerInfo->Checked();
    FSettings->SetAccountCreate(s);
    FStoredCreatePwd = s.Pwd;
    const uint32_t result =
        AccountCall("TMainForm.btnCreateAccountClick", [&](const TConvNeedToBreak& needToBreak) {
            // A session opened before (the user came back to this page) is ended first.
            FAccount.CloseUserSession(needToBreak);
            return FAccount.CreateNewAccount(s.FullName, s.Login, s.Pwd, s.SendAdminInfo, s.SendPartnInfo,
                                             needToBreak);
        });
    if (result == ConvCode::AccountExists) {
        shpAccCreateLogin->Show();
        lblAccCreateExisting->Show();
        return;
    }
    if (result != 0) {
        ShowError(GetAccountErrorText(result));
        return;
    }
    edAccSelectLogin->SetText(s.Login);
    edAccSelectPassword->SetText(QString());
    FStoredSelectPwd = s.Pwd;
    TConvAccountSelectSettings select = FSettings->AccountSelect();
    select.Login = s.Login;
    select.Pwd = s.Pwd;
    FSettings->SetAccountSelect(select);
    shpAccCreateLogin->Hide();
    lblAccCreateExisting->Hide();
    UpdatePasswordBoxes();
    ShowPage(tsImport);
}

void TMainForm::btnSelectAccountClick() {
    for (TControl* c : std::initializer_list<TControl*>{shpAccSelectLogin, lblAccSelectNotExists,
                                                        shpAccSelectPassword, lblAccSelectWrongPassword})
        c->Hide();
    TConvAccountSelectSettings s;
    s.Login = edAccSelectLogin->Text();
    s.Pwd = SelectPassword();
    s.HideInput = chkAccSelectHidePwd->Checked();
    FSettings->SetAccountSelect(s);
    FStoredSelectPwd = s.Pwd;
    const uint32_t result =
        AccountCall("TMainForm.btnSelectAccountClick", [&](const TConvNeedToBreak& needToBreak) {
            FAccount.CloseUserSession(needToBreak);
            return FAccount.ConnectToExistingAccount(s.Login, s.Pwd, needToBreak);
        });
    if (result == 0) {
        UpdatePasswordBoxes();
        ShowPage(tsImport);
    } else if (result == ConvCode::NoSuchAccount || result == ConvCode::NoSuchAccount2) {
        shpAccSelectLogin->Show();
        lblAccSelectNotExists->Show();
    } else if (result == ConvCode::WrongPassword) {
        shpAccSelectPassword->Show();
        lblAccSelectWrongPassword->Show();
    } else {
        ShowError(GetAccountErrorText(result));
    }
    UpdatePasswordBoxes();
}

void TMainForm::btnSendReminderClick() {
    const QString login = edAccSelectLogin->Text();
    const uint32_t result =
        AccountCall("TMainForm.btnSendReminderClick", [&](const TConvNeedToBreak& needToBreak) {
            return FAccount.SendRemindPasswdEmail(login, needToBreak);
        });
    if (result == 0)
        MessageBox(this, ConvMessage(5), Caption(), MB_OK | MB_ICONINFORMATION);
    else
        ShowError(GetAccountErrorText(result));
}

// ---- Import page and the tree build ------------------------------------------------------------

void TMainForm::UpdateImportNextButton() {
    bool any = chkImportOldDB->Checked();
    for (TCheckBox* box : FSourceBoxes)
        any = any || (box->Tag > 0 && box->Checked());
    btnNextImport->SetEnabled(any);
}

void TMainForm::btnBrowseOldDBClick() {
    const QString current = edOldDBName->Text();
    const QString start = QFileInfo(current).isFile() ? QFileInfo(current).absolutePath() : QString();
    const QString filter = ConvCaption(48) + QStringLiteral(" (*.fdb)");
    QString chosen;
    if (OpenFileHandler())
        chosen = OpenFileHandler()(start, filter);
    else
        chosen = QFileDialog::getOpenFileName(Widget(), ConvCaption(47), start, filter);
    if (chosen.isEmpty())
        return;
    edOldDBName->SetText(chosen);
    FOldDBPath = chosen;
}

void TMainForm::btnBackImportClick() {
    ShowPage(tsAccCreateSelect);
}

void TMainForm::BuildTreeProgress(int AProgress, const QString& AText) {
    prbBuildTree->SetPosition(AProgress);
    lblTreeImporting->SetCaption(AText);
    ProcessMessages();
}

void TMainForm::btnNextImportClick() {
    if (FInBuild)
        return;
    TConvImportSelection selection;
    for (TCheckBox* box : FSourceBoxes)
        if (box->Tag > 0)
            selection.Sources[int(box->Tag)] = box->Checked();
    selection.OldDB = chkImportOldDB->Checked();
    selection.OldDBPath = edOldDBName->Text();
    FSettings->SetImportSelection(selection);
    FOldDBPath = selection.OldDBPath;

    ShowPage(tsBuildTree);
    ProcessMessages();

    TConvWizardEngine::TBuildChoice choice;
    for (TCheckBox* box : FSourceBoxes)
        if (box->Tag > 0 && box->Checked())
            choice.Sources.push_back(int(box->Tag));
    choice.OldDB = selection.OldDB;
    choice.OldDBPath = selection.OldDBPath;
    std::weak_ptr<bool> alive = FAlive;
    FInBuild = true;
    const bool merged = FEngine->BuildTree(
        choice,
        [this, alive](int progress, const QString& text) {
            if (alive.expired())
                return true;
            BuildTreeProgress(progress, text);
            // Closing the window (or the end of the program) stops the build at its next report.
            return alive.expired() || FClosing;
        },
        [this, alive](const QString& text) {
            return !alive.expired() && !FClosing &&
                   MessageBox(this, text, Caption(), MB_RETRYIGNORE | MB_ICONWARNING) == IDRETRY;
        });
    if (alive.expired())
        return;
    FInBuild = false;
    if (FClosing)
        return; // a build cut short is not the list to keep

    if (!merged) {
        ShowPage(tsImport);
        return;
    }
    SaveImportTree();
    if (PageAfterBuild(FEngine->BookmarkCount()) == QStringLiteral("tsGetSites")) {
        ShowPage(tsGetSites);
    } else {
        pnlTooManyTop->Show();
        ShowPage(tsTooMany);
    }
}

// ---- Too-many page -----------------------------------------------------------------------------

QTreeWidgetItem* TMainForm::NodeOf(const void* Item) const {
    for (const auto& [node, item] : FNodeItems)
        if (item == Item)
            return node;
    return nullptr;
}

void TMainForm::BuildBookmarksTreeView() {
    if (!tvBookmarks) {
        tvBookmarks = new TCheckTree(pnlTreeView);
        tvBookmarks->Name = QStringLiteral("tvBookmarks");
        tvBookmarks->SetBounds(0, 0, pnlTreeView->Width(), pnlTreeView->Height());
        tvBookmarks->SetAlign(alClient);
    }
    tvBookmarks->OnChecked = nullptr; // filling is not a change of the user's
    tvBookmarks->Clear();
    FNodeItems.clear();
    ProcessMessages();
    if (!tvBookmarks)
        return;
    QTreeWidget* widget = tvBookmarks->Tree();
    widget->setUpdatesEnabled(false);
    std::map<const void*, QTreeWidgetItem*> nodes;
    FEngine->ForEachItem([&](const TConvWizardEngine::TNode& n) {
        const auto parent = nodes.find(n.Parent);
        QTreeWidgetItem* node =
            tvBookmarks->AddNode(parent == nodes.end() ? nullptr : parent->second, n.Text, n.Checked);
        if (n.Source >= 1 && n.Source <= 7)
            node->setIcon(0, QIcon(QPixmap::fromImage(SourceImage(n.Source))));
        nodes[n.Item] = node;
        FNodeItems[node] = n.Item;
    });
    widget->setUpdatesEnabled(true);
    tvBookmarks->OnChecked = [this](TCheckTree* tree, TCheckTree::TNode node) {
        const auto it = FNodeItems.find(node);
        if (it != FNodeItems.end())
            FEngine->SetChecked(it->second, tree->CheckState(node) != cbUnchecked);
    };
}

void TMainForm::FreeBookmarksTreeView() {
    FNodeItems.clear();
    if (tvBookmarks) {
        TCheckTree* view = tvBookmarks;
        tvBookmarks = nullptr;
        delete view;
    }
}

void TMainForm::btnBackTooManyClick() {
    FreeBookmarksTreeView();
    ShowPage(tsImport);
}

void TMainForm::btnNextTooManyClick() {
    SaveImportTree();
    FreeBookmarksTreeView();
    ShowPage(tsGetSites);
}

// ---- Sites page --------------------------------------------------------------------------------

void TMainForm::UpdateEstimates() {
    const int n = FEngine->ToCapture();
    lblTimeNeeded->SetCaption(ConvTimeEstimate(n));
    lblSpaceNeeded->SetCaption(ConvSpaceEstimate(n));
}

void TMainForm::btnCorrectImportsClick() {
    pnlTooManyTop->Hide();
    ShowPage(tsTooMany);
}

void TMainForm::btnStartNowGetSitesClick() {
    ShowPage(tsGetSitesProcessing);
}

void TMainForm::btnRememberSettingsClick() {
    SaveImportTree();
    FSettings->SetStoredPage(QStringLiteral("tsGetSites"));
    Close();
}

void TMainForm::btnBackGetSitesClick() {
    ShowPage(tsImport);
}

// ---- Capture -----------------------------------------------------------------------------------

void TMainForm::StartRendering() {
    const QString failure = FEngine->OpenWorkDatabase();
    if (!failure.isEmpty()) {
        // The work database cannot be made or opened: no capture starts, the user is told.
        ShowError(failure);
        ShowPage(tsGetSites);
        return;
    }
    FPaused = false;
    btnPause->SetCaption(ConvCaption(44));
    FEngine->StartCapture(
        [this](int status, int progress, int remains, const QString& text, const QImage* image) {
            RenderProgress(status, progress, remains, text, image);
        },
        [this](int status) { RenderComplete(status); });
}

void TMainForm::RenderProgress(int AStatus, int AProgress, int ARemains, const QString& AText,
                               const QImage* AImage) {
    if (AStatus != 0) {
        ShowError(AText);
        FEngine->StopCapture();
        SaveImportTree();
        PostClose();
        return;
    }
    prbRendering->SetPosition(AProgress);
    lblRenderInfo->SetCaption(AText);
    if (ARemains > 0)
        lblGetSitesRemaining->SetCaption(ConvRemainingEstimate(ARemains));
    if (AImage && AImage->width() > 0 && AImage->height() > 0)
        PaintBox1->SetImage(*AImage);
}

void TMainForm::RenderComplete(int AStatus) {
    if (AStatus != 0)
        return;
    SaveImportTree();
    ShowPage(tsTransfer);
}

void TMainForm::btnPauseClick() {
    FPaused = !FPaused;
    FEngine->PauseCapture(FPaused);
    btnPause->SetCaption(ConvCaption(FPaused ? 53 : 44));
}

void TMainForm::btnContinueNextTimeClick() {
    if (MessageBox(this, ConvMessage(8), Caption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FEngine->StopCapture();
    SaveImportTree();
    FSettings->SetStoredPage(QStringLiteral("tsGetSitesProcessing"));
    Close();
}

// ---- Transfer ----------------------------------------------------------------------------------

void TMainForm::StartTransfer() {
    if (FAccount.SessionID().IsNull()) {
        const QString login = edAccSelectLogin->Text();
        const QString password = SelectPassword();
        const uint32_t result =
            AccountCall("TMainForm.StartTransfer", [&](const TConvNeedToBreak& needToBreak) {
                return FAccount.ConnectToExistingAccount(login, password, needToBreak);
            });
        if (result != 0) {
            ShowError(GetAccountErrorText(result));
            return;
        }
    }
    FEngine->StartTransfer(
        FAccount.DataHost(), FAccount.SessionID(),
        [this](int status, int progress, int, const QString& text, const QImage*) {
            TransferProgress(status, progress, text);
        },
        [this](int status) { TransferComplete(status); });
}

void TMainForm::TransferProgress(int AStatus, int AProgress, const QString& AText) {
    if (AStatus == 0) {
        prbTransfer->SetPosition(AProgress);
        lblTransferInfo->SetCaption(AText);
        return;
    }
    if (AStatus != 3)
        return;
    const int answer = MessageBox(this, GetTransferErrorText(3) + QStringLiteral("\r\n") + AText, Caption(),
                                  MB_ABORTRETRYIGNORE | MB_ICONERROR);
    if (answer == IDABORT) {
        FEngine->StopTransfer();
        SaveImportTree();
        CloseUserSession();
        lblReady->SetCaption(ConvCaption(54));
        btnBackTransfer->Show();
        ShowPage(tsReady);
    } else if (answer == IDRETRY) {
        FEngine->RepeatTransferItem();
    }
}

void TMainForm::TransferComplete(int AStatus) {
    SaveImportTree();
    CloseUserSession();
    if (AStatus != 0) {
        if (AStatus != 3)
            ShowError(GetTransferErrorText(uint32_t(AStatus)));
        lblReady->SetCaption(ConvCaption(54));
        btnBackTransfer->Show();
        ShowPage(tsReady);
        return;
    }
    FSettings->SetStoredPage(QStringLiteral("tsWelcome"));
    lblReady->SetCaption(ConvCaption(51));
    btnBackTransfer->Hide();
    FDeleteDB = true;
    ShowPage(tsReady);
}

// ---- Ready page and closing --------------------------------------------------------------------

void TMainForm::btnCloseClick() {
    Close();
}

void TMainForm::btnBackTransferClick() {
    ShowPage(tsGetSites);
}

void TMainForm::RequestExit() {
    if (!FExitRequested) {
        FExitRequested = true;
        FExitAt = std::chrono::steady_clock::now();
        ErrorLog(QStringLiteral("TMainForm.RequestExit"), QStringLiteral("The program is asked to end"));
    }
    // A question open now (or opened by what runs next) runs a loop of its own: it is closed
    // unanswered, now and every tenth of a second until the window has closed.
    CloseModalWindows();
    if (!FClosing)
        Close(); // when a call holds the closing, it is cancelled and the window closes after it
    if (FExitTimer)
        return;
    FExitTimer = std::make_unique<QTimer>();
    FExitTimer->setInterval(100);
    QObject::connect(FExitTimer.get(), &QTimer::timeout, [this] {
        CloseModalWindows();
        if (!FClosing)
            Close();
        // Whatever still holds the window after half a minute, the message loop ends.
        if (++FExitTicks == 300)
            QCoreApplication::exit(0);
    });
    FExitTimer->start();
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    if (FWait) {
        // An account call is under way on this thread (its events keep coming while it waits):
        // it is cancelled at its next poll, and the window closes once it has returned.
        FCloseAfterCall = true;
        FClosing = true;
        CanClose = false;
        return;
    }
    FClosing = true;
    CanClose = true;
    if (FEngine->CaptureRunning()) {
        FEngine->StopCapture();
        SaveImportTree();
        if (ActivePage() == tsGetSitesProcessing)
            FSettings->SetStoredPage(QStringLiteral("tsGetSitesProcessing"));
    }
    if (FEngine->TransferRunning()) {
        FEngine->StopTransfer();
        SaveImportTree();
        if (ActivePage() == tsTransfer)
            FSettings->SetStoredPage(QStringLiteral("tsTransfer"));
    }
    CloseUserSession();
}

void TMainForm::SaveImportTree() {
    FEngine->SaveTree();
}

void TMainForm::CloseUserSession() {
    if (FAccount.SessionID().IsNull())
        return;
    // With the wait window: its Cancel (or closing the window again) ends the wait.
    AccountCall("TMainForm.CloseUserSession", [this](const TConvNeedToBreak& needToBreak) {
        return FAccount.CloseUserSession(needToBreak);
    });
}

void TMainForm::ShowError(const QString& Text) {
    if (FClosing) {
        // The window is closing (the program may be ending): nobody is asked any more.
        ErrorLog(QStringLiteral("TMainForm"), Text);
        return;
    }
    // Over the window when it is on the screen, else over the screen's centre.
    MessageBox(Widget()->isVisible() ? this : nullptr, Text, Caption(), MB_OK | MB_ICONERROR);
}

void TMainForm::PostClose() {
    std::weak_ptr<bool> alive = FAlive;
    QMetaObject::invokeMethod(
        Widget(),
        [this, alive] {
            if (!alive.expired())
                Close();
        },
        Qt::QueuedConnection);
}

} // namespace Quarnshift
