#pragma once
// What the stack tile tests share: a favorites database in a temporary folder with the program's
// notice provider and favorites controller on it (fav_test_db.h), stacked pages stored through the
// controller, and a form the tiles lie on.
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/stack_controller.h"
#include "fav_test_db.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "views/fav_drag_drop.h"
#include "views/shared_objects.h"
#include "views/stack_panel.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>

class TileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TFavTestDb>();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 640, 480);
    }
    void TearDown() override {
        form.reset();
        db.reset();
    }

    // A stacked page stored through the controller.
    std::unique_ptr<TFavDoc> StoreDoc(const QString& name, const QString& link,
                                      const TGPRect& pos = {0, 0, 200, 180}, const QImage& picture = QImage(),
                                      double scale = 1.0) {
        auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
        doc->SetParentID(DBSchema::TemporalRootFolderID());
        doc->SetName(name);
        doc->SetLink(link);
        doc->SetShowName(true);
        doc->SetShowLink(true);
        doc->SetShowPicture(true);
        doc->SetPosRect(pos);
        doc->SetThumbScale(scale);
        if (!picture.isNull()) {
            const TGPBitmap p = TGPBitmap::FromImage(picture);
            doc->SetOrigPicture(&p);
        }
        EXPECT_TRUE(db->Store(*doc));
        return doc;
    }
    int Count(const QString& condition, const TGUID& id) {
        return db
            ->Scalar("select count(*) from FAVORITIES_DOCUMENTS where ID = :ID and " + condition,
                     {id.ToBytes()})
            .toInt();
    }
    // Runs the main thread's events until the condition holds (the notices arrive through them).
    static bool Until(const std::function<bool()>& pred) {
        return WaitFor(pred, std::chrono::seconds(20), true);
    }
    // Lets every notice posted so far be delivered: a marker posted after them arrives last.
    static void DeliverNotices() { EXPECT_TRUE(DeliverPostedNotices()); }

    std::unique_ptr<TFavTestDb> db;
    std::unique_ptr<TForm> form;
};

// The stack's tests: the drag object and the stack controller as well, a second form for a second
// window, stack panels and pages pushed onto the stack.
class StackTileFixture : public TileFixture {
protected:
    void SetUp() override {
        TileFixture::SetUp();
        InitializeSharedObjects(); // the drag object among them, as the program makes it
        SetStackController(std::make_unique<TStackController>());
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        form2.reset();
        SetStackController(nullptr);
        FinalizeSharedObjects();
        TileFixture::TearDown();
    }
    TStackContainer* NewPanel(TWinControl* parent, int width = 210, int height = 600) {
        auto* panel = new TStackContainer(parent);
        panel->SetBounds(0, 0, width, height);
        panel->Reload();
        return panel;
    }
    static TGUID PushPage(const QString& name) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetName(name);
        doc.SetLink("https://example.org/" + name);
        EXPECT_TRUE(StackController()->PushDoc(doc));
        return doc.ID();
    }

    std::unique_ptr<TForm> form2;
};
