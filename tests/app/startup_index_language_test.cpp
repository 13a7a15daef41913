// The manager's start-up on a database that needs an upgrade: the upgrade rebuilds the full-text
// index, and the rebuild already stems with the user's interface language.
#include "app/browser_window_host.h"
#include "app/main_form.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "platform/paths.h"
#include "search/german_stemmer.h"
#include "search/index_controller.h"
#include "search/porter_stemmer.h"
#include "search/spanish_stemmer.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "ui/dialogs.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct TLanguageCase {
    const char* locale;
    const char* word;
    std::function<QString(const QString&)> stem; // the language's own stemmer
};

} // namespace

TEST(StartupIndexLanguage, TheUpgradeRebuildStemsWithTheInterfaceLanguage) {
    TGermanUnicodeStemFilter german;
    TSpanishUnicodeStemFilter spanish;
    TPorterStemFilter english;
    const TLanguageCase cases[] = {
        {"de_DE", "laufenden", [&](const QString& w) { return german.Stem(w); }},
        {"es_ES", "corriendo", [&](const QString& w) { return spanish.Stem(w); }},
    };
    for (const TLanguageCase& c : cases) {
        SCOPED_TRACE(c.locale);
        const QString word = QString::fromUtf8(c.word);
        const QString own = c.stem(word);
        ASSERT_NE(own, english.Stem(word)); // the word tells the two stemmers apart
        TempHome home;
        qputenv("LANGUAGE", c.locale);
        qputenv("QUARN_LOCAL_SERVER_PORT", QByteArray::number(FreeLoopbackPort()));
        const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        CopyOldDatabase(dataFolder + "qrn.fdb");
        {
            auto db = OpenTestShell(dataFolder + "qrn.fdb");
            db->StartTransaction();
            db->SetSQL("update FAVORITIES_DOCUMENTS set NAME = :NAME where ID = :ID");
            db->Params()[0].Value = word;
            db->Params()[1].Value = OldDocA.ToBytes();
            db->ExecSQL();
            db->Commit();
        }
        SetStemmerLanguageID(1033); // what a previous run may have left
        QStringList boxes;
        SetMessageBoxHandler([&](const QString& text, const QString&, UINT) {
            boxes << text;
            return IDCANCEL;
        });
        InitGlobalTexts();
        SetBrowserWindowHost(std::make_unique<TSimulatedBrowserWindowHost>());
        CreateMsgProvider();
        auto form = std::make_unique<TMainForm>();
        EXPECT_TRUE(form->StartupSucceeded());
        form->FinalizeModules();
        form.reset();
        FreeMsgProvider();
        FreeDBConnectionManagers();
        SetBrowserWindowHost(nullptr);
        SetMessageBoxHandler(nullptr);
        qunsetenv("QUARN_LOCAL_SERVER_PORT");
        qunsetenv("LANGUAGE");

        auto db = OpenTestShell(dataFolder + "qrn.fdb");
        const QStringList terms = Column(*db, "select TERMTEXT from TERM order by 1");
        EXPECT_TRUE(terms.contains(own)) << terms.join(' ').toStdString();
        EXPECT_FALSE(terms.contains(english.Stem(word))) << terms.join(' ').toStdString();
    }
}
