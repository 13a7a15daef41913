// The skin gallery: one control per basic render, each button render in its states (normal, hot,
// pressed, disabled, and focused for the push button), the panel renders side by side and the tab
// page controller with three rows of tabs, the views' tiles, bar, line and stack, and the view
// items (icon link, icon folder, thumbnail link) in their states, on a skinned form with its classic glass,
// all drawn from the default skin (skin/BaseSkin.zip). Built, not installed.
//
//   quarn_skin_gallery [--screenshot FILE]
//
// With --screenshot the program saves what the screen shows once the windows are up, and ends.
// The basic renders are registered as the program's start-up registers them.
#include "common/proptree/skin_properties.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/page_controller_renders.h"
#include "skin/skin_buttons.h"
#include "skin/skin_drawing.h"
#include "skin/skin_forms.h"
#include "skin/skin_page_controller.h"
#include "skin/skin_splitter.h"
#include "skin/splitter_render.h"
#include "skin/view_item_renders.h"
#include "skin/view_renders.h"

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

// A small picture of a web page for the tiles: a header band, a title bar and lines of text.
QImage PagePicture(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w, 18, QColor(0x2F, 0x6F, 0xEB));
    p.fillRect(10, 28, w * 2 / 3, 8, QColor(0x1F, 0x23, 0x28));
    for (int i = 0; i < 5; ++i)
        p.fillRect(10, 44 + i * 10, w - 20 - (i % 2) * 30, 4, QColor(0xC4, 0xCB, 0xD3));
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
    RegisterPageControllerRenders();
    RegisterSplitterRender();
    RegisterViewRenders();
    RegisterViewItemRenders();

    TSkinStorage skin;
    if (!skin.ReadFromFile(DefaultSkinFileName())) {
        std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
        return 1;
    }

    const TColor ink = RGB(0x1F, 0x23, 0x28), muted = RGB(0x65, 0x6D, 0x76);
    auto form = std::make_unique<TSkinForm>();
    form->SetCaption(QStringLiteral("Quarn skin gallery"));
    form->SetBounds(40, 30, 1196, 1016); // a fixed border keeps the size the form has when it is set
    form->SetBorderStyle(bsSingle);
    auto text = [](TWinControl* parent, const QString& s, int size, TColor color, bool bold, TRect r,
                   int align = haLeft) {
        auto* t = new TGalleryText(parent, s, size, color, bold, align);
        t->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        return t;
    };
    text(form.get(), QStringLiteral("Skin gallery"), 15, ink, true, Bounds(24, 12, 400, 30));
    text(form.get(), QStringLiteral("Every basic render of the default skin, each button in its states"), 9,
         muted, false, Bounds(24, 42, 680, 20));

    // The button renders: a row each, a column per state.
    auto* panel = new TSkinPanel(form.get());
    panel->SetBounds(24, 70, 872, 330);
    panel->SetSkinElement(DefaultSkinElement::Panel);
    const char* states[] = {"Normal", "Hot", "Pressed", "Disabled", "Focused"};
    for (int i = 0; i < 5; ++i)
        text(panel, QString::fromLatin1(states[i]), 8, muted, false, Bounds(200 + i * 132, 10, 116, 18),
             haCenter);
    struct TRow {
        const char* render;
        QString element;
        const char* caption;
        int states; // how many of the columns the render shows
    } rows[] = {{"ClassicRender", DefaultSkinElement::ClassicButton, "Open", 4},
                {"XPRender", DefaultSkinElement::Button, "Open", 5},
                {"XPUserButtonRender", DefaultSkinElement::GlyphButton, "Bookmark", 4},
                {"ClassicUserButtonRender", DefaultSkinElement::ClassicGlyphButton, "Bookmark", 4},
                {"ClassicPowerButtonRender", DefaultSkinElement::PowerButton, "Favorites", 4},
                {"GlyphOnlyButtonRender", DefaultSkinElement::IconButton, "", 4}};
    const QImage ribbon = Ribbon(16), ribbonBig = Ribbon(22),
                 ribbonHot = Ribbon(22).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage hotPicture = ribbonHot;
    {
        QPainter p(&hotPicture);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(hotPicture.rect(), QColor(0xE0, 0x5A, 0x2B));
    }
    std::vector<std::vector<TSkinButtonWE*>> buttons;
    for (int r = 0; r < int(std::size(rows)); ++r) {
        const TRow& row = rows[r];
        const int y = 34 + r * 48;
        text(panel, QString::fromLatin1(row.render), 9, ink, true, Bounds(16, y, 184, 34));
        std::vector<TSkinButtonWE*> line;
        for (int i = 0; i < row.states; ++i) {
            auto* b = new TSkinGlyphButton(panel);
            const bool icon = row.element == DefaultSkinElement::IconButton;
            if (icon) {
                b->SetBounds(200 + i * 132 + 41, y, 34, 34);
                b->SetPicture(&ribbonBig);
                b->SetHotPicture(&hotPicture);
            } else {
                b->SetBounds(200 + i * 132, y, 116, 34);
                b->SetPicture(&ribbon);
            }
            b->SetCaption(QString::fromLatin1(row.caption));
            b->SetTabStop(true);
            b->SetSkinElement(row.element);
            line.push_back(b);
        }
        buttons.push_back(line);
    }

    // The panel renders, side by side on the form's own colour.
    struct TPanelRow {
        const char* render;
        QString element;
    } panels[] = {{"GradientRender", DefaultSkinElement::GradientBand},
                  {"ImageRender", DefaultSkinElement::ImageCard},
                  {"GPImageRender", DefaultSkinElement::ShadowCard},
                  {"HorizTileRender", DefaultSkinElement::TileStrip}};
    for (int i = 0; i < 4; ++i) {
        const int x = 24 + i * 222;
        text(form.get(), QString::fromLatin1(panels[i].render), 9, ink, true, Bounds(x, 414, 206, 20));
        auto* p = new TSkinPanel(form.get());
        p->SetBounds(x, 440, 206, i == 3 ? 32 : 110);
        p->SetSkinElement(panels[i].element);
    }

    // The tab page controller: enough tabs for three rows, one hot and one disabled.
    text(form.get(), QStringLiteral("XPPageControllerRender"), 9, ink, true, Bounds(24, 574, 400, 20));
    auto* tabs = new TSkinPageController(form.get());
    tabs->SetBounds(24, 600, 620, 162);
    tabs->SetSkinElement(DefaultSkinElement::PageController);
    TSkinPage* page = tabs->AddPage();
    for (const char* caption :
         {"Favorites", "News", "Work", "Travel", "Recipes", "Music", "Reading list", "Projects", "Shops",
          "Banking", "Photos", "Video", "Games", "Learning", "Sports", "Weather", "Maps", "Archive"})
        page->AddTab(QString::fromLatin1(caption));
    tabs->SetActivePage(0, true);
    page->SetActiveTab(8);
    page->GetTab(2)->Hot = true;
    page->GetTab(12)->Enabled = false;
    text(page->ActiveTab()->Container(), QStringLiteral("The content of the active tab (\"Shops\")"), 9,
         muted, false, Bounds(12, 10, 400, 20));

    // The splitter between two panels: as it is, and with its left neighbour collapsed.
    text(form.get(), QStringLiteral("SplitterRender"), 9, ink, true, Bounds(664, 574, 232, 20));
    TSkinSplitter* collapsed = nullptr;
    for (int i = 0; i < 2; ++i) {
        auto* box = new TSkinPanel(form.get());
        box->SetBounds(664, 600 + i * 86, 232, 76);
        box->SetSkinElement(DefaultSkinElement::Panel);
        auto* left = new TSkinPanel(box);
        left->SetBounds(0, 0, 110, 76);
        left->SetAlign(alLeft);
        left->SetSkinElement(DefaultSkinElement::GradientBand);
        auto* bar = new TSkinSplitter(box);
        bar->SetLeft(110);
        bar->SetSkinElement(DefaultSkinElement::Splitter);
        bar->MinSize = 20;
        auto* right = new TSkinPanel(box);
        right->SetAlign(alClient);
        right->SetSkinElement(DefaultSkinElement::Panel);
        if (i == 1)
            collapsed = bar;
    }

    // The views: three tiles (a picture, a picture on its way, none), the navigation bar, a line
    // and the stack with a drop place. Their layout is the views' own; here it is set by hand.
    text(form.get(), QStringLiteral("ClassicThumbnailControlRender"), 9, ink, true, Bounds(24, 790, 400, 20));
    const QImage webPage = PagePicture(184, 100);
    struct TTileCase {
        const char* name;
        const char* link;
        bool picture, pending;
    } tiles[] = {{"Quarn news", "https://news.example.org/world/2026/today/index.html", true, false},
                 {"Recipes", "http://cooking.example.com/soups/", false, true},
                 {"Timetable", "https://trains.example.net/", false, false}};
    for (int i = 0; i < 3; ++i) {
        auto* tile = new TThumbnailLook(form.get());
        tile->SetBounds(24 + i * 208, 816, 200, 170);
        tile->SetSkinElement(DefaultSkinElement::ThumbnailControl);
        tile->Name = QString::fromLatin1(tiles[i].name);
        tile->Link = QString::fromLatin1(tiles[i].link);
        tile->ShowName = tile->ShowLink = tile->ShowPicture = true;
        tile->RefreshSite = tiles[i].pending;
        if (tiles[i].picture) {
            tile->Thumbnail = webPage;
            tile->DisplayBitmap = webPage;
        }
        tile->NameRect = TRect(tiles[i].pending ? 22 : 8, 4, 192, 28); // room for the animation
        tile->ImageRect = TRect(8, 30, 192, 130);
        tile->ImageBorderRect = TRect(6, 28, 194, 132);
        tile->ImageOrigin = QPoint(8, 30);
        tile->IconRect = TRect(10, 140, 26, 156);
        tile->LinkRect = TRect(28, 136, 192, 160);
    }
    text(form.get(), QStringLiteral("NavigationBarRender"), 9, ink, true, Bounds(664, 790, 232, 20));
    auto* nav = new TNavigationBarLook(form.get());
    nav->SetBounds(664, 816, 232, 30);
    nav->SetSkinElement(DefaultSkinElement::NavigationBar);
    nav->BackRect = TRect(0, 0, 26, 30);
    nav->ForwardRect = TRect(28, 0, 54, 30);
    nav->BackEnabled = true;
    int x = 58; // the three path buttons end 4 pixels inside the bar
    for (const char* folder : {"Favorites", "News", "World"}) {
        auto item = std::make_unique<TPathItem>();
        item->Caption = QString::fromLatin1(folder);
        const int w = folder[0] == 'F' ? 70 : 49;
        item->ButtonRect = item->TextRect = TRect(x, 0, x + w, 30);
        item->Pressed = folder[0] == 'N';
        nav->PathItems.push_back(std::move(item));
        x += w + 2;
    }
    text(form.get(), QStringLiteral("ThumbnailLineRender"), 9, ink, true, Bounds(664, 854, 232, 20));
    auto* line = new TThumbLineLook(form.get());
    line->SetBounds(664, 878, 232, 1);
    line->SetSkinElement(DefaultSkinElement::ThumbLine);
    auto* stack = new TThumbnailStackLook(form.get());
    text(form.get(), QStringLiteral("ThumbnailStackRender"), 9, ink, true, Bounds(664, 888, 232, 20));
    stack->SetBounds(664, 912, 232, 74);
    stack->SetSkinElement(DefaultSkinElement::ThumbnailStack);
    stack->DropPlaceShown = true;
    stack->DropPlaceRect = TRect(8, 40, 224, 43);
    text(stack, QStringLiteral("the stack: a drag's drop place"), 8, muted, false, Bounds(8, 12, 216, 18));

    // The view items, each kind in its states, with option buttons (hot or not) and a child button.
    const int vx = 920;
    const QImage itemPicture = PagePicture(120, 90);
    auto addButton = [&](std::vector<std::unique_ptr<TChildControlInfo>>& list, TRect r, bool hot,
                         const QImage* picture) {
        auto b = std::make_unique<TChildControlInfo>();
        b->Rect = r;
        b->Visible = true;
        b->Pressed = hot;
        b->OnGetImage = [picture](int, int) { return picture; };
        list.push_back(std::move(b));
    };
    const char* itemStates[] = {"Normal", "Selected", "With buttons"};
    text(form.get(), QStringLiteral("IconLinkControlRender"), 9, ink, true, Bounds(vx, 70, 256, 20));
    for (int i = 0; i < 3; ++i) {
        auto* item = new TViewItemLook(form.get());
        item->SetBounds(vx + i * 88, 96, 80, 84);
        item->SetSkinElement(DefaultSkinElement::IconLinkItem);
        item->Name = QStringLiteral("Quarn news");
        item->Link = QStringLiteral("https://news.example.org/");
        item->Thumbnail = itemPicture;
        item->Selected = i == 1;
        if (i == 2) {
            item->OptionsShown = true;
            addButton(item->OptionButtons, TRect(4, 4, 20, 20), false, &ribbon);
            addButton(item->OptionButtons, TRect(58, 4, 74, 20), true, &hotPicture);
        }
        text(form.get(), QString::fromLatin1(itemStates[i]), 8, muted, false,
             Bounds(vx + i * 88, 182, 80, 16), haCenter);
    }
    const char* folderStates[] = {"Normal", "Drop target", "Child button"};
    text(form.get(), QStringLiteral("IconFolderControlRender"), 9, ink, true, Bounds(vx, 212, 256, 20));
    for (int i = 0; i < 3; ++i) {
        auto* item = new TViewItemLook(form.get());
        item->SetBounds(vx + i * 88, 238, 80, 84);
        item->SetSkinElement(DefaultSkinElement::IconFolderItem);
        item->Name = QString::fromLatin1(i == 0 ? "Travel" : i == 1 ? "Recipes" : "Work");
        item->DropHighlight = i == 1;
        if (i == 2)
            addButton(item->ChildButtons, TRect(58, 4, 74, 20), false, &ribbon);
        text(form.get(), QString::fromLatin1(folderStates[i]), 8, muted, false,
             Bounds(vx + i * 88, 324, 80, 16), haCenter);
    }
    text(form.get(), QStringLiteral("ThumbnailLinkControlRender"), 9, ink, true, Bounds(vx, 354, 256, 20));
    const char* thumbStates[] = {"A picture, option buttons shown", "A picture on its way"};
    for (int i = 0; i < 2; ++i) {
        auto* item = new TViewItemLook(form.get());
        const int top = 380 + i * 200;
        item->SetBounds(vx, top, 200, 170);
        item->SetSkinElement(DefaultSkinElement::ThumbnailLinkItem);
        item->Name = QString::fromLatin1(i == 0 ? "Quarn news" : "Timetable");
        item->Link = QString::fromLatin1(i == 0 ? "https://news.example.org/world/2026/today/index.html"
                                                : "https://trains.example.net/");
        item->RefreshSite = i == 1;
        if (i == 0) {
            item->Thumbnail = webPage;
            item->DisplayBitmap = webPage;
            item->OptionsShown = true;
            addButton(item->OptionButtons, TRect(10, 138, 26, 154), true, &hotPicture);
        }
        item->NameRect = TRect(i == 1 ? 22 : 8, 4, 192, 28);
        item->ImageRect = TRect(8, 30, 192, 130);
        item->ImageBorderRect = TRect(6, 28, 194, 132);
        item->ImageOrigin = QPoint(8, 30);
        item->IconRect = TRect(10, 140, 26, 156);
        item->LinkRect = TRect(28, 136, 192, 160);
        text(form.get(), QString::fromLatin1(thumbStates[i]), 8, muted, false,
             Bounds(vx, top + 172, 256, 16));
    }

    text(form.get(),
         QStringLiteral("The form: colour from the \"Form\" element, framed by the classic glass"), 8, muted,
         false, Bounds(24, 994, 680, 18));

    form->SetSkinElement(DefaultSkinElement::Form);
    form->SetSkinStorage(&skin); // hands the skin to the panels, which hand it to their buttons
    form->Show();

    // The states shown: hot (pointer over it), pressed (Space held), disabled; focused for the
    // push button of the style (one control has the focus).
    for (auto& line : buttons) {
        line[1]->MouseEnter();
        WORD space = VK_SPACE;
        line[2]->KeyDown(space, 0);
        line[3]->SetEnabled(false);
    }
    collapsed->Minimize();
    TSkinButtonWE* focused = buttons[1][4];
    focused->SetFocused(true);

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
        focused->SetFocused(true);
        if (!focused->GetFocused())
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
