#include "app/about_form.h"

#include "app/web_links.h"
#include "core/global_texts.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace {

// A text of the About window in the applied language.
QString aboutText(int key) {
    return GlobalText(QStringLiteral("About"), key);
}

TLabel* MakeLabel(TForm* form, const QString& name, int left, int top, const QString& caption) {
    auto* l = new TLabel(form);
    l->Name = name;
    l->SetLeft(left);
    l->SetTop(top);
    l->SetCaption(caption);
    return l;
}

TLabel* MakeLink(TForm* form, const QString& name, int top, const QString& address) {
    TLabel* l = MakeLabel(form, name, 8, top, address);
    l->Cursor = crHandPoint;
    l->Font().SetColor(clHighlight);
    l->Hint = address;
    l->ShowHint = true;
    return l;
}

// The caption broken at its blanks where a line would not fit the width (a word-wrapping button).
QString WrappedCaption(const QString& caption, TFont& font, int width) {
    const QFontMetrics metrics(font.ToQFont());
    QStringList lines;
    for (const QString& word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= width)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QImage ProductLogo() {
    QImage image(314, 86, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 86);
    sky.setColorAt(0, QColor(0x2b, 0x5f, 0x9e));
    sky.setColorAt(1, QColor(0x12, 0x2e, 0x55));
    p.fillRect(image.rect(), sky);
    // A star of tiles: the favorites.
    p.setPen(Qt::NoPen);
    const QColor tiles[] = {QColor(0xf2, 0xb1, 0x34), QColor(0xe9, 0x6b, 0x3a), QColor(0x6c, 0xc0, 0x5e),
                            QColor(0x4a, 0xa8, 0xe0)};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(tiles[i]);
        p.drawRoundedRect(QRectF(14 + (i % 2) * 30, 13 + (i / 2) * 31, 26, 27), 4, 4);
    }
    QFont title(DefaultFontName(), 17, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(82, 10, 224, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quarn Favorites"));
    QFont sub(DefaultFontName(), 10);
    p.setFont(sub);
    p.setPen(QColor(0xd6, 0xe4, 0xf5));
    p.drawText(QRect(84, 50, 222, 24), Qt::AlignLeft | Qt::AlignVCenter, aboutText(6));
    return image;
}

QStringList TranslatorLines() {
    QStringList lines;
    for (const TLangFile& f : LangFiles)
        if (!f.Translator.isEmpty())
            lines << f.LanguageName + QStringLiteral(" : ") + f.Translator;
    return lines;
}

TAboutForm::TAboutForm(TForm* Owner) {
    Name = QStringLiteral("AboutForm");
    OwnerForm = Owner;
    SetBounds(0, 0, 531, 352); // before the border: a fixed border keeps the size it finds
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu);
    SetCaption(aboutText(1));
    Position = poScreenCenter;
    Font().SetName(DefaultFontName());
    Font().SetSize(8);

    Label1 = MakeLabel(this, QStringLiteral("Label1"), 336, 8, QStringLiteral("Quarn Favorites"));
    Label1->Font().SetName(DefaultFontName());
    Label1->Font().SetSize(12);
    Label1->Font().SetStyle(fsBold);
    Label1->AdjustBounds();

    Panel1 = new TPanel(this);
    Panel1->Name = QStringLiteral("Panel1");
    Panel1->BevelOuter = bvLowered;
    Panel1->SetBounds(7, 7, 318, 91);
    Image1 = new TImage(Panel1);
    Image1->Name = QStringLiteral("Image1");
    Image1->SetBounds(2, 2, 314, 86);
    Image1->SetPicture(ProductLogo());

    Label2 = MakeLabel(this, QStringLiteral("Label2"), 8, 104, aboutText(2));
    Label3 = MakeLabel(this, QStringLiteral("Label3"), 8, 120, aboutText(3));
    Label6 = MakeLink(this, QStringLiteral("Label6"), 138, ProductSiteAddress());
    Label6->OnClick = [this](TControl*) { Label6Click(); };
    Label5 = MakeLink(this, QStringLiteral("Label5"), 155, MakerSiteAddress());
    Label5->OnClick = [this](TControl*) { Label5Click(); };
    Label4 = MakeLabel(this, QStringLiteral("Label4"), 184, 173, aboutText(4));
    Label7 = MakeLabel(this, QStringLiteral("Label7"), 8, 192, aboutText(5));

    ListBox1 = new TListBox(this);
    ListBox1->Name = QStringLiteral("ListBox1");
    ListBox1->SetBounds(8, 208, 515, 105);
    ListBox1->SetAnchors(akLeft | akRight | akBottom);
    ListBox1->Color = clBtnFace;
    ListBox1->SetTabStop(true);

    BitBtn17 = new TBitBtn(this);
    BitBtn17->Name = QStringLiteral("BitBtn17");
    BitBtn17->SetBounds(362, 39, 121, 50);
    BitBtn17->SetAnchors(akTop | akRight);
    BitBtn17->Font().SetName(DefaultFontName());
    BitBtn17->Font().SetSize(10);
    BitBtn17->Font().SetStyle(fsBold);
    BitBtn17->SetCaption(
        WrappedCaption(GlobalText(QStringLiteral("TrayMenu"), 7), BitBtn17->Font(), BitBtn17->Width() - 12));
    BitBtn17->SetTabStop(true);
    BitBtn17->OnClick = [this](TControl*) { BitBtn17Click(); };

    BitBtn1 = new TBitBtn(this);
    BitBtn1->Name = QStringLiteral("BitBtn1");
    BitBtn1->SetBounds(119, 322, 292, 25);
    BitBtn1->SetAnchors(akLeft | akRight | akBottom);
    BitBtn1->SetCaption(GlobalText(QStringLiteral("Strings"), 1));
    BitBtn1->ModalResult = mrOk;
    BitBtn1->SetDefault(true);
    BitBtn1->Cancel = true;
    BitBtn1->SetTabStop(true);

    OnShow = [this](TForm*) { FormShow(); };
}

void TAboutForm::FormShow() {
    Label1->SetCaption(QStringLiteral("Quarn Favorites ") + ProductVersionText);
    ListBox1->SetItems(TranslatorLines());
}

void TAboutForm::Label6Click() {
    OpenUrl(ProductSiteAddress());
}

void TAboutForm::Label5Click() {
    OpenUrl(MakerSiteAddress());
}

void TAboutForm::BitBtn17Click() {
    OpenCheckUpdatesPage(false);
}
