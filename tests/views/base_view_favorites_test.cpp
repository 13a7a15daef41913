// The base view over a real favorites database: a folder's favorites are read on the loader thread
// through the favorites controller (its own database session per read) and shown in their order;
// after the folder changed, a reload keeps the controls of the favorites that stayed.
#include "base_view_favorites_db.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "views/base_view.h"
#include "views/item_control.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A row of 100 x 100 tiles, one per favorite of the folder, in their order.
class TFolderRowView : public TBaseView {
public:
    TFolderRowView(TWinControl* owner, const TFolderTestDb* db, const TGUID& folder)
        : TBaseView(owner), FDb(db), FFolder(folder) {}
    ~TFolderRowView() override { StopLoaders(); }

    std::thread::id LoaderThread;

    void LoadItems(TViewItems& items, const TRect&, const std::function<bool()>& cancelled) override {
        LoaderThread = std::this_thread::get_id();
        std::vector<std::pair<TGUID, QString>> children;
        if (!FDb->Children(FFolder, children))
            return;
        for (const auto& [id, name] : children) {
            if (cancelled())
                return;
            TViewItem* item = items.Add();
            item->ID = id;
            item->Caption = name;
            PlaceItem(item, items.Count() - 1);
        }
    }
    void PlaceItem(TViewItem* item, int index) override {
        item->Left = index * 100;
        item->Top = 0;
        item->Width = 100;
        item->Height = 100;
    }
    TControl* CreateItemControl(TViewItem* item, TWinControl* parent) override {
        auto* c = new TBaseViewItemControl(parent);
        c->Item = item;
        c->Name = item->Caption;
        return c;
    }

private:
    const TFolderTestDb* FDb;
    TGUID FFolder;
};

class BaseViewFavorites : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TFolderTestDb>(home.path());
        folder = db->AddFolder(db->Root(), "Reading");
    }
    void TearDown() override { db.reset(); }

    // The shown items in their places, left to right: "name@left".
    QStringList Shown(TBaseView& view) {
        std::vector<std::pair<int, QString>> places;
        for (const auto& item : view.Items->List)
            places.emplace_back(item->Left, item->Caption);
        std::sort(places.begin(), places.end());
        QStringList out;
        for (const auto& [left, caption] : places)
            out << QStringLiteral("%1@%2").arg(caption).arg(left);
        return out;
    }
    bool Settled(TBaseView& view) {
        const bool ended = WaitFor([&] { return !view.Loader->Current || view.Loader->Current->Finished(); },
                                   std::chrono::seconds(60));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return ended;
    }
    TControl* ControlOf(TBaseView& view, const TGUID& id) {
        const int i = view.Items->IndexOfID(id);
        return i < 0 ? nullptr : view.Items->Get(i)->Control();
    }

    TempHome home;
    std::unique_ptr<TFolderTestDb> db;
    TGUID folder;
};

TEST_F(BaseViewFavorites, LoaderFillsTheFolderInOrderAndKeepsTheTilesThatStay) {
    const TGUID news = db->AddDoc(folder, "News");
    const TGUID mail = db->AddDoc(folder, "Mail");
    const TGUID music = db->AddFolder(folder, "Music");
    db->AddDoc(db->Root(), "Elsewhere"); // not in the folder

    TForm form;
    form.SetBounds(0, 0, 500, 200);
    auto* view = new TFolderRowView(&form, db.get(), folder);
    view->SetBounds(0, 0, 480, 180);
    form.Show();
    view->Activate();
    ASSERT_TRUE(Settled(*view));
    EXPECT_NE(view->LoaderThread, std::this_thread::get_id());
    EXPECT_EQ(Shown(*view), (QStringList{"News@0", "Mail@100", "Music@200"}));
    TControl* newsTile = ControlOf(*view, news);
    TControl* musicTile = ControlOf(*view, music);
    ASSERT_NE(newsTile, nullptr);
    std::weak_ptr<bool> mailAlive = ControlOf(*view, mail)->Alive();

    // Mail is deleted and a new favorite comes at the end.
    ASSERT_TRUE(db->Delete(mail));
    const TGUID video = db->AddDoc(folder, "Video");
    view->Reload();
    ASSERT_TRUE(Settled(*view));
    EXPECT_EQ(Shown(*view), (QStringList{"News@0", "Music@100", "Video@200"}));
    EXPECT_EQ(ControlOf(*view, news), newsTile);
    EXPECT_EQ(ControlOf(*view, music), musicTile);
    EXPECT_EQ(musicTile->Left(), 100);
    EXPECT_TRUE(mailAlive.expired());
    EXPECT_NE(ControlOf(*view, video), nullptr);
}

} // namespace
