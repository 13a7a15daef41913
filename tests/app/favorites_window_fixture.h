#pragma once
// The favorites window's world in a test, as the program makes it: a fresh favorites database in a
// temporary HOME, the options under a registry key of the test's own, the message provider, the
// search-button controller, both favorites controllers (the navigation bar reads its path through
// the continuous one), the stack controller, no import question and the skin engine.
#include "app/favorites_window.h"
#include "app/program_main.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "platform/url_opener.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "views/shared_objects.h"

#include <gtest/gtest.h>

class FavoritesWindowTestBase : public ::testing::Test {
protected:
    explicit FavoritesWindowTestBase(const char* RegistryRoot) : FRegistryRoot(RegistryRoot) {}
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        store.SetRootPath(FRegistryRoot);
        OptionsManager = &store;
        const QString path = home.file("qrn.fdb");
        CopyFreshDatabase(path);
        manager.SetDBPath(path);
        CreateMsgProvider();
        SetSearchBtnController(std::make_unique<TSearchBtnController>(&manager, MsgProvider()));
        SetFavEntityControllers(std::make_unique<TFavEntityController>(&manager, MsgProvider()),
                                std::make_unique<TFavEntityController>(&manager, MsgProvider()));
        SetStackController(std::make_unique<TStackController>());
        // No question box in a test: the import offer is answered No unless a test asks otherwise.
        TFavoritesWindowServices services;
        services.AskImport = [] { return false; };
        SetFavoritesWindowServices(services);
        InitializeSharedObjects();
    }
    void TearDown() override {
        FinalizeSharedObjects();
        SetFavoritesWindowServices({});
        SetStackController(nullptr);
        SetFavEntityControllers(nullptr, nullptr);
        SetSearchBtnController(nullptr);
        FreeMsgProvider();
        OptionsManager = nullptr;
        SetURLOpenerHookForTests(nullptr);
    }

    TempHome home;
    TConnectionManager manager;
    TRegistryOptionsManager store;

private:
    const char* FRegistryRoot;
};
