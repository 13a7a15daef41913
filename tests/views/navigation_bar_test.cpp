// The navigation bar over a favorites database in a temporary folder and the real controllers: the
// path up the parents (also through a parent cycle written behind the program's back), the history
// of back and forward, removed folders, renames followed through the notices, the layout and the
// mouse, and its looks from the default skin.
#include "common/proptree/skin_properties.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "skin/default_skin.h"
#include "skin/skin_render.h"
#include "skin/view_renders.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "views/navigation_bar.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

class NavigationBar : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        CreateMsgProvider();
        SetFavEntityControllers(std::make_unique<TFavEntityController>(&manager, MsgProvider()),
                                std::make_unique<TFavEntityController>(&manager, MsgProvider()));
        form = std::make_unique<TWinControl>();
        form->SetBounds(0, 0, 640, 40);
        bar = new TNavigationBar(form.get());
        bar->TextMeasurer = [](const QString& s) { return 7 * int(s.size()); };
        bar->SetBounds(0, 0, 640, 24);
        // The window's answer to a chosen folder: it shows it, and the tabs report it back.
        bar->OnFolderSelected = [this](TNavigationBar* b, const TGUID& id) {
            selected.push_back(id);
            b->SetFolder(id);
        };
    }
    void TearDown() override {
        form.reset();
        SetFavEntityControllers(nullptr, nullptr);
        FreeMsgProvider();
    }
    TGUID Folder(const TGUID& parent, const QString& name) {
        TFavFolder f(CreateEntityGUID());
        f.SetParentID(parent);
        f.SetName(name);
        EXPECT_TRUE(FavEntityController()->StoreFavorite(f));
        return f.ID();
    }
    std::vector<TGUID> Folders(int n) {
        std::vector<TGUID> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(Folder(root, QStringLiteral("F%1").arg(i)));
        return ids;
    }
    QStringList Captions() {
        QStringList out;
        for (const auto& item : bar->PathItems)
            out << item->Caption;
        return out;
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    std::unique_ptr<TWinControl> form;
    TNavigationBar* bar = nullptr;
    std::vector<TGUID> selected;
    const TGUID root = DBSchema::RootFolderID();
};

TEST_F(NavigationBar, ThePathRunsFromTheRootToTheShownFolder) {
    const TGUID work = Folder(root, "Work");
    const TGUID projects = Folder(work, "Projects");
    bar->SetFolder(projects);
    EXPECT_EQ(bar->PathIDs(), (std::vector<TGUID>{root, work, projects}));
    ASSERT_EQ(Captions().size(), 3);
    EXPECT_EQ(Captions().mid(1), QStringList({"Work", "Projects"}));

    // A folder that cannot be loaded ends the walk with what was loaded so far; an unknown folder
    // leaves the path empty.
    bar->SetFolder(TGUID::Create());
    EXPECT_TRUE(bar->PathItems.empty());
}

TEST_F(NavigationBar, AParentCycleWrittenBySynchronizationEndsTheWalk) {
    const TGUID a = Folder(root, "A");
    const TGUID b = Folder(a, "B");
    // A points at B and B at A: no way up to the root.
    auto db = OpenTestShell(path);
    db->SetSQL("update FAVORITIES_DOCUMENTS set FID = :FID where ID = :ID");
    db->Params()[0].Value = b.ToBytes();
    db->Params()[1].Value = a.ToBytes();
    db->ExecSQL();
    db->Commit();
    bar->SetFolder(b);
    EXPECT_EQ(bar->PathIDs(), (std::vector<TGUID>{a, b}));
    EXPECT_EQ(bar->History(), std::vector<TGUID>{b});
}

TEST_F(NavigationBar, TheHistoryKeepsTheLastTwentyFolders) {
    const std::vector<TGUID> f = Folders(25);
    for (const TGUID& id : f)
        bar->SetFolder(id);
    EXPECT_EQ(bar->History(), std::vector<TGUID>(f.begin() + 5, f.end()));
    EXPECT_EQ(bar->HistoryIndex(), 19);
    EXPECT_TRUE(bar->BackEnabled);
    EXPECT_FALSE(bar->ForwardEnabled);
    // Showing the folder already shown adds nothing.
    bar->SetFolder(f.back());
    EXPECT_EQ(bar->History().size(), 20u);
}

TEST_F(NavigationBar, BackAndForwardWalkTheHistoryWithoutAddingToIt) {
    const std::vector<TGUID> f = Folders(4);
    const TGUID a = f[0], b = f[1], c = f[2], d = f[3];
    bar->SetFolder(a);
    EXPECT_FALSE(bar->BackEnabled);
    EXPECT_FALSE(bar->ForwardEnabled);
    bar->SetFolder(b);
    bar->SetFolder(c);
    bar->GoBack();
    EXPECT_EQ(selected, std::vector<TGUID>{b});
    EXPECT_EQ(bar->PathIDs().back(), b);
    bar->GoBack();
    EXPECT_EQ(bar->PathIDs().back(), a);
    EXPECT_EQ(bar->History(), (std::vector<TGUID>{a, b, c}));
    EXPECT_EQ(bar->HistoryIndex(), 0);
    EXPECT_FALSE(bar->BackEnabled);
    EXPECT_TRUE(bar->ForwardEnabled);
    bar->GoBack(); // nothing before the first entry
    EXPECT_EQ(selected.size(), 2u);
    bar->GoForward();
    EXPECT_EQ(bar->PathIDs().back(), b);
    EXPECT_FALSE(bar->Navigating());
    bar->GoBack();
    // A new folder after going back drops the entries ahead.
    bar->SetFolder(d);
    EXPECT_EQ(bar->History(), (std::vector<TGUID>{a, d}));
    EXPECT_TRUE(bar->BackEnabled);
    EXPECT_FALSE(bar->ForwardEnabled);
    // A handler that fails leaves the bar able to add entries again.
    bar->OnFolderSelected = [](TNavigationBar*, const TGUID&) { throw std::runtime_error("window gone"); };
    EXPECT_THROW(bar->GoBack(), std::runtime_error);
    EXPECT_FALSE(bar->Navigating());
}

TEST_F(NavigationBar, ARemovedFolderLeavesTheHistoryAndEmptiesAPathHoldingIt) {
    const std::vector<TGUID> f = Folders(3);
    const TGUID a = f[0], b = f[1], c = f[2];
    const TGUID sub = Folder(a, "Sub");
    struct TCase {
        const char* name;
        std::vector<TGUID> shown;
        int backs;
        TGUID removed;
        std::vector<TGUID> history;
        int index;
        bool pathEmptied;
    };
    const TCase cases[] = {
        {"twice, both before the position", {a, b, a, c}, 0, a, {b, c}, 1, false},
        {"once before and once after the position", {a, b, a, c}, 2, a, {b, c}, 0, false},
        {"the shown folder's parent", {b, sub}, 0, a, {b, sub}, 1, true},
        {"a folder never shown", {a, b}, 0, c, {a, b}, 1, false},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.name);
        form.reset();
        form = std::make_unique<TWinControl>();
        bar = new TNavigationBar(form.get());
        for (const TGUID& id : t.shown)
            bar->SetFolder(id);
        bar->OnFolderSelected = [this](TNavigationBar* nb, const TGUID& id) { nb->SetFolder(id); };
        for (int i = 0; i < t.backs; ++i)
            bar->GoBack();
        const size_t pathBefore = bar->PathItems.size();
        bar->RemoveFolder(t.removed);
        EXPECT_EQ(bar->History(), t.history);
        EXPECT_EQ(bar->HistoryIndex(), t.index);
        EXPECT_EQ(bar->PathItems.empty(), t.pathEmptied);
        if (!t.pathEmptied) {
            EXPECT_EQ(bar->PathItems.size(), pathBefore);
        }
    }
}

TEST_F(NavigationBar, ARenamedFolderOfThePathGetsItsNewCaptionAndLayout) {
    const TGUID work = Folder(root, "Work");
    const TGUID sub = Folder(work, "Sub");
    bar->SetFolder(sub);
    const int widthBefore = bar->PathItems[1]->ButtonRect.Width();
    const int lastLeftBefore = bar->PathItems[2]->ButtonRect.Left;
    std::unique_ptr<TAbstractEntity> e = FavEntityController()->FindById(work);
    ASSERT_TRUE(e);
    static_cast<TFavFolder*>(e.get())->SetName("Work and play");
    ASSERT_TRUE(FavEntityController()->StoreFavorite(*e));
    ASSERT_TRUE(WaitFor([&] { return bar->PathItems[1]->Caption == "Work and play"; },
                        std::chrono::seconds(30), true));
    EXPECT_EQ(bar->PathItems[1]->ButtonRect.Width(), widthBefore + 7 * 9);
    EXPECT_EQ(bar->PathItems[2]->ButtonRect.Left, lastLeftBefore + 7 * 9);
    // A notice of a folder outside the path changes no caption; notices come in order, so once the
    // rename of a path folder made after it has arrived, it has been handled.
    const TGUID other = Folder(root, "Other");
    std::unique_ptr<TAbstractEntity> o = FavEntityController()->FindById(other);
    static_cast<TFavFolder*>(o.get())->SetName("Renamed");
    ASSERT_TRUE(FavEntityController()->StoreFavorite(*o));
    std::unique_ptr<TAbstractEntity> s = FavEntityController()->FindById(sub);
    static_cast<TFavFolder*>(s.get())->SetName("Sub 2");
    ASSERT_TRUE(FavEntityController()->StoreFavorite(*s));
    ASSERT_TRUE(
        WaitFor([&] { return bar->PathItems[2]->Caption == "Sub 2"; }, std::chrono::seconds(30), true));
    EXPECT_EQ(Captions().mid(1), QStringList({"Work and play", "Sub 2"}));
}

TEST_F(NavigationBar, TheLayoutScalesItsSkinValues) {
    std::unique_ptr<TAbstractEntity> r = FavEntityController()->FindById(root);
    ASSERT_TRUE(r);
    static_cast<TFavFolder*>(r.get())->SetName("Root");
    ASSERT_TRUE(FavEntityController()->StoreFavorite(*r));
    const TGUID work = Folder(root, "Work");
    bar->SetFolder(work);
    bar->SetHeight(40);
    bar->TextRect = TRect(3, 0, 5, 0);
    bar->PathImagesInterDepth = 2;
    struct TCase {
        int scaleValue;
        TRect back, forward, first, second;
    };
    // Root caption "Root": 28 pixels; "Work": 28 pixels (measured at the scaled font).
    const TCase cases[] = {
        {0, {4, 12, 20, 28}, {20, 12, 36, 28}, {40, 12, 76, 28}, {74, 12, 110, 28}},
        {16, {4, 12, 20, 28}, {20, 12, 36, 28}, {40, 12, 76, 28}, {74, 12, 110, 28}},
        {32, {8, 4, 40, 36}, {40, 4, 72, 36}, {80, 4, 124, 36}, {120, 4, 164, 36}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.scaleValue);
        bar->SetScaleValue(c.scaleValue);
        ASSERT_EQ(bar->PathItems.size(), 2u);
        EXPECT_EQ(bar->BackRect, c.back);
        EXPECT_EQ(bar->ForwardRect, c.forward);
        EXPECT_EQ(bar->PathItems[0]->ButtonRect, c.first);
        EXPECT_EQ(bar->PathItems[1]->ButtonRect, c.second);
        EXPECT_EQ(bar->PathItems[1]->TextRect, c.second);
    }
}

TEST_F(NavigationBar, TheMouseTriggersWhatItWasPressedAndReleasedOn) {
    const std::vector<TGUID> f = Folders(2);
    const TGUID sub = Folder(f[1], "Sub");
    bar->SetFolder(f[0]);
    bar->SetFolder(sub);
    QWidget* w = bar->Widget();
    const QPoint back(bar->BackRect.Left + 2, bar->BackRect.Top + 2);
    const QPoint outside(600, 10);
    // Pressed on back, released outside: nothing.
    uitest::Press(w, back);
    EXPECT_TRUE(bar->BackPressed);
    uitest::Move(w, outside, Qt::LeftButton);
    EXPECT_FALSE(bar->BackPressed);
    uitest::Release(w, outside);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(bar->HistoryIndex(), 1);
    // Dragged back inside before the release: back.
    uitest::Press(w, back);
    uitest::Move(w, outside, Qt::LeftButton);
    uitest::Move(w, back, Qt::LeftButton);
    EXPECT_TRUE(bar->BackPressed);
    uitest::Release(w, back);
    EXPECT_EQ(selected, std::vector<TGUID>{f[0]});
    EXPECT_FALSE(bar->BackPressed);
    // Forward is enabled now; clicking it returns.
    ASSERT_TRUE(bar->ForwardEnabled);
    uitest::Click(w, QPoint(bar->ForwardRect.Left + 2, bar->ForwardRect.Top + 2));
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.back(), sub);
    // A click on a path button asks for its folder; one on the shown folder asks for nothing.
    ASSERT_EQ(bar->PathItems.size(), 3u);
    const TRect parent = bar->PathItems[1]->ButtonRect, shown = bar->PathItems[2]->ButtonRect;
    uitest::Click(w, QPoint(shown.Left + 3, shown.Top + 3));
    EXPECT_EQ(selected.size(), 2u);
    uitest::Press(w, QPoint(parent.Left + 3, parent.Top + 3));
    uitest::Release(w, QPoint(shown.Left + 3, shown.Top + 3)); // released on another button
    EXPECT_EQ(selected.size(), 2u);
    uitest::Click(w, QPoint(parent.Left + 3, parent.Top + 3));
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected.back(), f[1]);
    EXPECT_EQ(bar->PathIDs().back(), f[1]);
    for (const auto& item : bar->PathItems)
        EXPECT_FALSE(item->Pressed);
}

// The default skin: the bar asks only for what the skin has and docs/skin.md lists, its shaped
// path buttons leave their transparent corners to the neighbour, and it paints.
TEST_F(NavigationBar, LooksFromTheDefaultSkin) {
    TSkinStorage storage;
    ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    InitializeSkinRenderPool();
    RegisterViewRenders();
    std::set<std::pair<QString, QString>> asked;
    SetSkinQueryObserver([&](const QString& e, const QString& p) { asked.insert({e, p}); });
    const TGUID work = Folder(root, "Work");
    bar->TextMeasurer = nullptr;
    bar->SetFolder(work);
    bar->SetSkinElement(DefaultSkinElement::NavigationBar);
    bar->SetSkinStorage(&storage);
    const QImage shot = bar->PaintToImage();
    SetSkinQueryObserver(nullptr);

    EXPECT_EQ(bar->Height(), 32);
    EXPECT_EQ(bar->BackRect, Bounds(6, 3, 26, 26));
    ASSERT_EQ(bar->PathItems.size(), 2u);
    const TRect first = bar->PathItems[0]->ButtonRect, second = bar->PathItems[1]->ButtonRect;
    EXPECT_EQ(first.Left, bar->ForwardRect.Right + 10);
    EXPECT_EQ(second.Left, first.Right + 3);
    EXPECT_GT(first.Width(), 24);
    // The skin's picture colours the buttons; its key colour is transparent on the bar.
    EXPECT_EQ(shot.pixelColor(first.Left + first.Width() / 2, first.Top + 2).rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(shot.pixelColor(first.Left, first.Top).rgb(), QColor(Qt::magenta).rgb());
    // A corner of a button is not the button.
    EXPECT_EQ(bar->PathItemAt(first.Left + 1, first.Top + 1), nullptr);
    EXPECT_EQ(bar->PathItemAt(first.Left + first.Width() / 2, first.Top + 1), bar->PathItems[0].get());
    // Overlapping buttons: the first button's transparent corner belongs to the second.
    bar->PathImagesInterDepth = 8;
    bar->CalcLayout();
    const TRect a = bar->PathItems[0]->ButtonRect, b = bar->PathItems[1]->ButtonRect;
    ASSERT_EQ(b.Left, a.Right - 8);
    EXPECT_EQ(bar->PathItemAt(a.Right - 1, a.Top), bar->PathItems[1].get());
    EXPECT_EQ(bar->PathItemAt(a.Right - 1, a.Top + a.Height() / 2), bar->PathItems[0].get());
    FinalizeSkinRenderPool();

    QFile doc(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString catalogue = QString::fromUtf8(doc.readAll());
    const int at = catalogue.indexOf("### Element `NavigationBar`");
    ASSERT_GE(at, 0);
    const QString block = catalogue.mid(at, catalogue.indexOf(QRegularExpression("\n##"), at + 5) - at);
    for (const char* own :
         {"DefScale", "DefaultSize", "NavButtonsOffset", "PathButtonsOffset", "NavBtnSize", "PathBtnHeight",
          "PathImagesInterDepth", "TextRect", "XBitmapTextOffsset", "PathBtnImageSize"}) {
        SCOPED_TRACE(own);
        EXPECT_TRUE(asked.count({DefaultSkinElement::NavigationBar, QString::fromLatin1(own)}));
        EXPECT_TRUE(block.contains(QStringLiteral("| `%1` |").arg(QLatin1String(own))));
        EXPECT_NE(TSkinElementsHelper(DefaultSkinElement::NavigationBar, &storage).FindProperty(own),
                  nullptr);
    }
}

} // namespace
