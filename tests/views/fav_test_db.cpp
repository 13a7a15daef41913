#include "fav_test_db.h"

#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "renderservice/client/render_service.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace {

// A page-render service that never finishes a page (outside the program: the real one renders
// web pages in its own process).
class TEndlessRender : public IQRNHTMLRender {
public:
    HRESULT GetState(int& state) override {
        state = 1;
        return S_OK;
    }
    HRESULT Render(const QString&, int, int, int) override { return S_OK; }
    HRESULT GetTitle(QString&) override { return S_OK; }
    HRESULT GetDescription(QString&) override { return S_OK; }
    HRESULT GetIcon(TByteVariant& v) override {
        v = TByteVariant::Null();
        return S_OK;
    }
    HRESULT GetImage(TByteVariant& v) override {
        v = TByteVariant::Null();
        return S_OK;
    }
};

class TNoShutdown : public IQRNShutdown {
public:
    HRESULT Shutdown() override { return S_OK; }
};

} // namespace

struct TFavTestDb::TData {
    TempHome home;
    TConnectionManager manager;
    std::unique_ptr<TFIBDatabaseShell> shell;
    bool pool = false;
};

TFavTestDb::TFavTestDb() : d(std::make_unique<TData>()) {
    if (LanguageChangedMessage == 0)
        InitGlobalTexts();
    const QString path = d->home.file("qrn.fdb");
    UseFreshDatabase(d->manager, path);
    CreateMsgProvider();
    SetFavEntityControllers(std::make_unique<TFavEntityController>(&d->manager, MsgProvider()), nullptr);
    d->shell = OpenTestShell(path);
}

TFavTestDb::~TFavTestDb() {
    if (d->pool) {
        FreeHTMLRenderingPool();
        SetRenderServiceFactories({}, {});
    }
    SetFavEntityControllers(nullptr, nullptr);
    FreeMsgProvider();
    d->shell.reset();
}

QString TFavTestDb::Folder() const {
    return d->home.path();
}

bool TFavTestDb::Store(TFavEntity& entity) {
    return FavEntityController()->StoreFavorite(entity);
}

std::unique_ptr<TFavEntity> TFavTestDb::Load(const TGUID& id) {
    std::unique_ptr<TAbstractEntity> e = FavEntityController()->FindById(id, true);
    auto* fav = dynamic_cast<TFavEntity*>(e.get());
    if (!fav)
        return nullptr;
    (void)e.release();
    return std::unique_ptr<TFavEntity>(fav);
}

std::unique_ptr<TFavDoc> TFavTestDb::LoadDoc(const TGUID& id) {
    std::unique_ptr<TFavEntity> e = Load(id);
    auto* doc = dynamic_cast<TFavDoc*>(e.get());
    if (!doc)
        return nullptr;
    (void)e.release();
    return std::unique_ptr<TFavDoc>(doc);
}

bool TFavTestDb::DeleteElsewhere(const TGUID& id) {
    return FavEntityController()->DeleteByID(id);
}

void TFavTestDb::Exec(const QString& sql, const QVariantList& params) {
    d->shell->SetSQL(sql);
    for (int i = 0; i < params.size(); ++i)
        d->shell->Params()[i].Value = params[i];
    d->shell->ExecSQL();
    d->shell->Commit();
}

QVariant TFavTestDb::Scalar(const QString& sql, const QVariantList& params) {
    return ::Scalar(*d->shell, sql, params);
}

void TFavTestDb::StartCapturePool() {
    SetRenderServiceFactories([] { return std::make_unique<TEndlessRender>(); },
                              [] { return std::make_unique<TNoShutdown>(); });
    CreateHTMLRenderingPool(FavEntityController(), 1);
    d->pool = true;
}

bool TFavTestDb::CaptureRequested(const TGUID& id) {
    return HTMLRenderingPool && HTMLRenderingPool->IsRendering(id);
}

bool DeliverPostedNotices(std::chrono::seconds Limit) {
    const TGUID marker = CreateEntityGUID();
    bool seen = false;
    TEntityListenerEntityID listener(marker);
    listener.OnEntityNotify = [&](TEntityListener*, TEntityMessage*) { seen = true; };
    listener.SetEntityProvider(MsgProvider());
    MsgProvider()->PostEntityMessage(std::make_unique<TEntityMessage>(marker, FavoritiesEntitySet, eaAsk));
    return WaitFor([&] { return seen; }, Limit, true);
}
