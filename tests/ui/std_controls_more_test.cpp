#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/forms.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"
#include "ui/themes.h"
#include "ui/tree_view.h"

#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(PageControl, HiddenTabsStillSwitchPages) {
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    TPageControl pages(&form);
    pages.SetAlign(alClient);
    auto* a = new TTabSheet(&pages);
    a->SetCaption("A");
    auto* b = new TTabSheet(&pages);
    b->SetCaption("B");
    int changes = 0;
    pages.OnChange = [&](TPageControl*) { ++changes; };
    EXPECT_EQ(pages.PageCount(), 2);
    EXPECT_EQ(pages.ActivePage(), a); // the first page becomes active
    EXPECT_TRUE(a->Visible());
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(pages.TabBar()->count(), 2);
    EXPECT_GT(pages.DisplayRect().Top, 0); // pages lie below the tabs
    EXPECT_EQ(a->BoundsRect(), pages.DisplayRect());

    // A wizard: no tab shows, the pages fill the control and switch from code.
    a->SetTabVisible(false);
    b->SetTabVisible(false);
    EXPECT_EQ(pages.TabBar()->count(), 0);
    EXPECT_EQ(pages.DisplayRect(), pages.ClientRect());
    pages.SetActivePageIndex(1);
    EXPECT_EQ(pages.ActivePage(), b);
    EXPECT_TRUE(b->Visible());
    EXPECT_FALSE(a->Visible());
    EXPECT_EQ(changes, 1);
    pages.SelectNextPage(true, false);
    EXPECT_EQ(pages.ActivePage(), a);

    // Freeing the active page activates a neighbour.
    delete a;
    EXPECT_EQ(pages.PageCount(), 1);
    EXPECT_EQ(pages.ActivePage(), b);
}

TEST(TreeView, ImagesAndItemData) {
    TForm form;
    TTreeView tree(&form);
    TImageList images(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32), blue(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    EXPECT_EQ(images.Add(red), 0);
    EXPECT_EQ(images.Add(blue), 1);
    EXPECT_EQ(images.Get(1).size(), QSize(16, 16)); // scaled to the list's size
    EXPECT_TRUE(images.Get(5).isNull());
    tree.SetImages(&images);

    auto* root = tree.AddChild(nullptr, "Root", 100);
    auto* child = tree.AddChild(root, "Child", 200);
    tree.SetImageIndex(child, 0);
    tree.SetSelectedIndex(child, 1);
    EXPECT_EQ(tree.Count(), 2);
    EXPECT_EQ(tree.Data(child), 200);
    EXPECT_EQ(tree.FindData(200), child);
    EXPECT_EQ(tree.FindData(300), nullptr);
    EXPECT_EQ(tree.Parent(child), root);
    auto colour = [&](QTreeWidgetItem* n) { return n->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8); };
    EXPECT_EQ(colour(child), QColor(Qt::red));
    EXPECT_TRUE(root->icon(0).isNull()); // -1: no image

    QTreeWidgetItem* changedTo = nullptr;
    tree.OnChange = [&](TTreeView*, QTreeWidgetItem* n) { changedTo = n; };
    tree.SetSelected(child);
    EXPECT_EQ(changedTo, child);
    EXPECT_EQ(colour(child), QColor(Qt::blue)); // the selected image while selected
    tree.SetSelected(root);
    EXPECT_EQ(colour(child), QColor(Qt::red));

    tree.Delete(root);
    EXPECT_EQ(tree.Count(), 0);
}

TEST(GraphicControls, ImagePlacementAndShapes) {
    TForm form;
    form.SetBounds(0, 0, 200, 200);
    form.Color = clWhite;
    TImage img(&form);
    img.SetBounds(0, 0, 100, 50);
    QImage pic(20, 10, QImage::Format_ARGB32);
    pic.fill(Qt::green);
    img.SetPicture(pic);
    struct Case {
        bool stretch, center, proportional;
        TRect dest;
    };
    const Case cases[] = {
        {false, false, false, Bounds(0, 0, 20, 10)}, {false, true, false, Bounds(40, 20, 20, 10)},
        {true, false, false, Bounds(0, 0, 100, 50)}, {true, false, true, Bounds(0, 0, 100, 50)},
        {true, true, true, Bounds(0, 0, 100, 50)},
    };
    for (const Case& c : cases) {
        img.Stretch = c.stretch;
        img.Center = c.center;
        img.Proportional = c.proportional;
        EXPECT_EQ(img.DestRect(), c.dest);
    }
    img.SetBounds(0, 0, 100, 100); // proportional: 100 x 50, centred vertically
    EXPECT_EQ(img.DestRect(), Bounds(0, 25, 100, 50));
    img.Stretch = false;
    img.Center = false;
    const QImage shot = form.PaintToImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(30, 5), QColor(Qt::white));

    EXPECT_FALSE(img.LoadFromFile("/nonexistent/picture.png"));
    EXPECT_FALSE(img.Picture().isNull()); // the old picture stays

    img.Hide();
    TShape circle(&form);
    circle.SetBounds(100, 100, 60, 40);
    circle.SetShape(stCircle);
    circle.Brush.Color = clRed;
    circle.Pen.Color = clRed;
    const QImage s = form.PaintToImage();
    EXPECT_EQ(s.pixelColor(130, 120), QColor(Qt::red));   // the centre
    EXPECT_EQ(s.pixelColor(102, 102), QColor(Qt::white)); // a corner outside the circle
    EXPECT_EQ(s.pixelColor(105, 120), QColor(Qt::white)); // a circle: narrower than the bounds
}

TEST(DragDrop, LinkFormatsReadBackAndDetectionNeedsDistanceAndTime) {
    QMimeData data;
    SetDragLink(&data, QString::fromUtf8("https://example.com/straße"), QString::fromUtf8("Straße ünd mehr"));
    const QList<TDroppedLink> links = GetDroppedLinks(&data);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].Url, QString::fromUtf8("https://example.com/straße"));
    EXPECT_EQ(links[0].Title, QString::fromUtf8("Straße ünd mehr"));
    EXPECT_TRUE(data.hasFormat("text/uri-list"));
    EXPECT_TRUE(data.hasFormat("_NETSCAPE_URL"));
    EXPECT_EQ(data.text(), QString::fromUtf8("https://example.com/straße"));

    TDragDetector d(200);
    const QPoint far(100, 100);
    d.Start({10, 10}, 1000);
    EXPECT_FALSE(d.Move({11, 11}, true, 1300)); // inside the drag rectangle
    EXPECT_FALSE(d.Move(far, true, 1100));      // far, but too early
    EXPECT_TRUE(d.Move(far, true, 1200));       // far and late enough: once
    EXPECT_FALSE(d.Move(far, true, 1300));
    d.Start({10, 10}, 0);
    EXPECT_FALSE(d.Move(far, false, 500)); // the button was let go: no drag
    EXPECT_FALSE(d.Active());
}

TEST(StdControls, MemoUpDownBitBtnAndPictureDialog) {
    TForm form;
    TMemo memo(&form);
    memo.SetLines({"one", "two"});
    EXPECT_EQ(memo.Lines(), (QStringList{"one", "two"}));
    EXPECT_TRUE(memo.Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
    memo.WantReturns = false;
    memo.WantTabs = true;
    const LRESULT code = memo.Perform(WM_GETDLGCODE, 0, 0);
    EXPECT_FALSE(code & DLGC_WANTALLKEYS);
    EXPECT_TRUE(code & DLGC_WANTTAB);

    TEdit edit(&form);
    TUpDown ud(&form);
    ud.SetRange(0, 3);
    ud.SetAssociate(&edit);
    ud.Step(btNext);
    ud.Step(btNext);
    EXPECT_EQ(ud.Position(), 2);
    EXPECT_EQ(edit.Text(), "2");
    ud.Step(btNext);
    ud.Step(btNext); // stops at Max
    EXPECT_EQ(ud.Position(), 3);
    ud.Wrap = true;
    ud.Step(btNext);
    EXPECT_EQ(ud.Position(), 0);
    ud.OnChanging = [](TUpDown*, bool& allow) { allow = false; };
    ud.Step(btNext);
    EXPECT_EQ(ud.Position(), 0);

    TBitBtn btn(&form);
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::red);
    btn.SetGlyph(glyph);
    EXPECT_FALSE(btn.Button()->icon().isNull());

    QTemporaryDir dir;
    const QString png = dir.filePath("p.png"), fake = dir.filePath("fake.png");
    ASSERT_TRUE(glyph.save(png));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    QString answer;
    QString filterSeen;
    SetOpenPictureHandler([&](const QString&, const QString& filter) {
        filterSeen = filter;
        return answer;
    });
    QString name;
    answer = png;
    EXPECT_TRUE(OpenPictureDialog(&form, name));
    EXPECT_EQ(name, png);
    EXPECT_TRUE(filterSeen.contains("*.png"));
    answer = fake; // named like a picture, but is none
    EXPECT_FALSE(OpenPictureDialog(&form, name));
    EXPECT_EQ(name, png);
    answer.clear(); // cancelled
    EXPECT_FALSE(OpenPictureDialog(&form, name));
    SetOpenPictureHandler(nullptr);
}

TEST(Themes, ClassLibraryNamesResolveToElementsAndStates) {
    struct Case {
        const char* name;
        bool known;
        const char* element;
        TThemeState state;
    };
    const Case cases[] = {
        {"tbPushButtonNormal", true, "Button.PushButton", tsNormal},
        {"TBPUSHBUTTONHOT", true, "Button.PushButton", tsHot}, // case does not matter
        {"tbPushButtonDefaulted", true, "Button.PushButton", tsFocused},
        {"tbCheckBoxCheckedNormal", true, "Button.CheckBox", tsChecked},
        {"tbCheckBoxUncheckedPressed", true, "Button.CheckBox", tsPressed},
        {"ttTabItemSelected", true, "Tab.TabItem", tsChecked},
        {"ttTabItemHot", true, "Tab.TabItem", tsHot},
        {"ttPane", true, "Tab.Pane", tsNormal},
        {"ttbButtonCheckedHot", true, "ToolBar.Button", tsChecked},
        {"ttGlyphOpened", true, "TreeView.Glyph", tsChecked},
        {"tsArrowBtnDownDisabled", true, "ScrollBar.ArrowBtnDown", tsDisabled},
        {"twCloseButtonPushed", true, "Window.CloseButton", tsPressed},
        {"", false, "", tsNormal},
        {"tbPushButton Sideways", false, "", tsNormal},
        {"Hot", false, "", tsNormal},
    };
    for (const Case& c : cases) {
        TThemedElementDetails d{"untouched", tsDisabled};
        EXPECT_EQ(ThemedElementFromName(QString::fromLatin1(c.name), d), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(d.Element, QString::fromLatin1(c.element)) << c.name;
            EXPECT_EQ(d.State, c.state) << c.name;
            EXPECT_TRUE(TThemeServices::ElementNames().contains(d.Element));
        } else {
            EXPECT_EQ(d.Element, "untouched") << c.name;
        }
    }
}
