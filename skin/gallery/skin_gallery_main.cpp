// The skin gallery: the skinned panel, the push button in each of its states (normal, hot,
// pressed, disabled, focused), a glyph button and a skinned form with its classic glass, all
// drawn from the default skin (skin/BaseSkin.zip). Built, not installed.
//
//   quarn_skin_gallery [--screenshot FILE]
//
// With --screenshot the program saves what the screen shows once the windows are up, and ends.
// The basic renders are registered as the program's start-up registers them.
#include "common/proptree/skin_properties.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/skin_buttons.h"
#include "skin/skin_drawing.h"
#include "skin/skin_forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// A line of text on the form (a heading or a note).
class TGalleryText : public TGraphicControl {
public:
    TGalleryText(TWinControl* parent, const QString& text, int size, TColor color, bool bold,
                 int align = haLeft)
        : TGraphicControl(parent), FText(text), FAlign(align) {
        Font().SetName(QStringLiteral("DejaVu Sans"));
        Font().SetSize(size);
        Font().SetColor(color);
        Font().SetStyle(bold ? fsBold : 0);
    }

protected:
    void Paint() override {
        Canvas().Font().Assign(Font());
        Canvas().Brush().Style = bsClear;
        DrawWideTextAligned(&Canvas(), FText, ClientRect(), FAlign, vaCenter, false);
    }

private:
    QString FText;
    int FAlign;
};

// A bookmark ribbon for the glyph button, drawn smooth at the size given.
QImage Ribbon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 16.0;
    QPainterPath path;
    path.moveTo(3.5 * s, 1.5 * s);
    path.lineTo(12.5 * s, 1.5 * s);
    path.lineTo(12.5 * s, 14.5 * s);
    path.lineTo(8 * s, 11 * s);
    path.lineTo(3.5 * s, 14.5 * s);
    path.closeSubpath();
    p.fillPath(path, QColor(0x2F, 0x6F, 0xEB));
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString shotFile;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == u"--screenshot")
            shotFile = QString::fromLocal8Bit(argv[i + 1]);

    InitializeSkinRenderPool();
    InitializeSkinForms();
    RegisterBasicRenders();

    TSkinStorage skin;
    if (!skin.ReadFromFile(DefaultSkinFileName())) {
        std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
        return 1;
    }

    const TColor ink = RGB(0x1F, 0x23, 0x28), muted = RGB(0x65, 0x6D, 0x76);
    auto form = std::make_unique<TSkinForm>();
    form->SetCaption(QStringLiteral("Quarn skin gallery"));
    form->SetBounds(60, 50, 760, 430); // a fixed border keeps the size the form has when it is set
    form->SetBorderStyle(bsSingle);

    new TGalleryText(form.get(), QStringLiteral("Skin gallery"), 15, ink, true);
    form->Controls(form->ControlCount() - 1)->SetBounds(32, 22, 400, 30);
    new TGalleryText(form.get(),
                     QStringLiteral("The default skin: panel, push buttons in each state, a glyph button"), 9,
                     muted, false);
    form->Controls(form->ControlCount() - 1)->SetBounds(32, 52, 680, 20);

    auto* panel = new TSkinPanel(form.get());
    panel->SetBounds(32, 88, 696, 150);
    panel->SetSkinElement(DefaultSkinElement::Panel);

    const char* states[] = {"Normal", "Hot", "Pressed", "Disabled", "Focused"};
    std::vector<TSkinButtonWE*> buttons;
    for (int i = 0; i < 5; ++i) {
        auto* b = new TSkinButtonWE(panel);
        b->SetBounds(24 + i * 132, 36, 116, 34);
        b->SetCaption(i == 3 ? QStringLiteral("Disabled") : QStringLiteral("Open"));
        b->SetTabStop(true);
        b->SetSkinElement(DefaultSkinElement::Button);
        buttons.push_back(b);
        auto* label = new TGalleryText(panel, QString::fromLatin1(states[i]), 8, muted, false, haCenter);
        label->SetBounds(24 + i * 132, 78, 116, 18);
    }
    auto* section = new TGalleryText(panel, QStringLiteral("Push button"), 9, ink, true);
    section->SetBounds(24, 10, 300, 20);

    auto* glyph = new TSkinGlyphButton(panel);
    glyph->SetBounds(24, 104, 150, 34);
    glyph->SetCaption(QStringLiteral("Bookmark"));
    glyph->SetSkinElement(DefaultSkinElement::Button);
    const QImage ribbon = Ribbon(16);
    glyph->SetPicture(&ribbon);

    auto* note = new TGalleryText(
        panel, QStringLiteral("Glyph button: a picture of the program beside the caption"), 8, muted, false);
    note->SetBounds(190, 112, 480, 18);

    auto* fallback = new TSkinPanel(form.get());
    fallback->SetBounds(32, 262, 330, 130);
    fallback->SetCaption(QStringLiteral("A panel whose element is not in the skin"));
    fallback->Color = RGB(0xFF, 0xFF, 0xFF);
    fallback->Font().SetName(QStringLiteral("DejaVu Sans"));
    fallback->Font().SetSize(8);
    fallback->Font().SetColor(muted);
    fallback->SetSkinElement(QStringLiteral("NotInTheSkin"));

    auto* card = new TSkinPanel(form.get());
    card->SetBounds(398, 262, 330, 130);
    card->SetSkinElement(DefaultSkinElement::Panel);
    auto* cardTitle = new TGalleryText(card, QStringLiteral("Skinned form"), 9, ink, true);
    cardTitle->SetBounds(20, 14, 290, 20);
    auto* cardText =
        new TGalleryText(card, QStringLiteral("Colour from the \"Form\" element;"), 8, muted, false);
    cardText->SetBounds(20, 44, 290, 18);
    auto* cardText2 =
        new TGalleryText(card, QStringLiteral("the classic glass frames the window"), 8, muted, false);
    cardText2->SetBounds(20, 64, 290, 18);

    form->SetSkinElement(DefaultSkinElement::Form);
    form->SetSkinStorage(&skin); // hands the skin to the panels, which hand it to their buttons
    form->Show();

    // The states shown: hot (pointer over it), pressed (Space held), disabled, focused.
    buttons[1]->MouseEnter();
    WORD space = VK_SPACE;
    buttons[2]->KeyDown(space, 0);
    buttons[3]->SetEnabled(false);
    buttons[4]->SetFocused(true);

    TSkinGlassFormClassic glass(form.get());
    glass.SetSkinElement(DefaultSkinElement::GlassFormClassic);
    glass.SetSkinStorage(&skin);
    glass.ShowGlass();
    glass.SetOwnerBounds(form->Left(), form->Top(), form->Width(), form->Height());

    int code = 0;
    if (!shotFile.isEmpty()) {
        QElapsedTimer t;
        t.start();
        while (!(form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed()) &&
               t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::setActiveWindow(form->Widget());
        buttons[4]->SetFocused(true);
        if (!buttons[4]->GetFocused())
            std::fprintf(stderr, "the focused button did not take the focus\n");
        t.restart();
        while (t.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect around(form->Left() - 16, form->Top() - 16, form->Width() + 32, form->Height() + 32);
        if (shot.isNull() || !shot.copy(around).save(shotFile)) {
            std::fprintf(stderr, "the screenshot could not be saved to %s\n", qPrintable(shotFile));
            code = 1;
        }
    } else {
        code = app.exec();
    }
    glass.HideGlass();
    form.reset();
    FinalizeSkinForms();
    FinalizeSkinRenderPool();
    return code;
}
