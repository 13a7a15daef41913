// The exchange windows page by page with the default skin, for looking at them: the import wizard
// (its browser, tree, capture-mode, progress and final pages), the export and synchronization
// forms and the nine pages of the online synchronization wizard with the question its Add asks. Built, not
// installed.
//   quarn_exchangeforms_gallery [--language FILE] --screenshots FOLDER
// saves one PNG per page (what the screen shows of the window) and ends; without it, it shows the
// import wizard. --language applies that file of the program's languages folder (Russian.ini, say);
// without it the windows show their built-in English texts.
#include "core/global_texts.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "exchange/forms/online_synch_wizard.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "ui/page_control.h"
#include "ui/question_form.h"
#include "ui/std_controls.h"
#include "ui/tree_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>

namespace {

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Shot(TForm& form, const QString& file) {
    QElapsedTimer t;
    t.start();
    while (!(form.Widget()->windowHandle() && form.Widget()->windowHandle()->isExposed()) &&
           t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle(300);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect frame = form.Widget()->frameGeometry();
    if (shot.isNull() || !shot.copy(frame.adjusted(-8, -8, 8, 8)).save(file)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// A small Chromium store and a Firefox-like absence, so the browser page shows both states.
void WriteStores(const QString& home) {
    const QString path = home + "/.config/chromium/Default/Bookmarks";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(R"({"roots": {"bookmark_bar": {"name": "Bar", "type": "folder", "children": [
        {"name": "Debian", "type": "url", "url": "https://www.debian.org/"},
        {"name": "News", "type": "folder", "children": [
            {"name": "LWN.net", "type": "url", "url": "https://lwn.net/"},
            {"name": "Phoronix", "type": "url", "url": "https://www.phoronix.com/"}]},
        {"name": "Qt documentation", "type": "url", "url": "https://doc.qt.io/"}]},
      "other": {"name": "Other", "type": "folder", "children": [
        {"name": "Recipes", "type": "folder", "children": [
            {"name": "Bread", "type": "url", "url": "https://bread.example/"}]}]}}, "version": 1})");
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    WriteStores(home.path());
    QApplication app(argc, argv);
    QString out, language;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == u"--screenshots")
            out = QString::fromLocal8Bit(argv[i + 1]);
        if (QString::fromLocal8Bit(argv[i]) == u"--language")
            language = QString::fromLocal8Bit(argv[i + 1]);
    }
    InitGlobalTexts();
    if (!language.isEmpty()) {
        LangFiles = ScanLanguageFiles(LanguagesFolder());
        const int index = FindLanguageFile(LangFiles, language);
        if (index < 0 || !ApplyLanguage(index)) {
            std::fprintf(stderr, "the language file %s is not in %s\n", qPrintable(language),
                         qPrintable(LanguagesFolder()));
            return 1;
        }
    }
    using ExchangeForms::FillTemplate;
    using ExchangeForms::Text;
    InitializeSkinRenderPool();
    InitializeSkinForms();
    TSkinStorage skin;
    if (!skin.ReadFromFile(DefaultSkinFileName())) {
        std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
        return 1;
    }
    ExchangeForms::SetSkin(&skin);
    int failures = 0;
    auto shot = [&](TForm& f, const QString& name) {
        if (!out.isEmpty())
            failures += !Shot(f, QDir(out).filePath(name + ".png"));
    };
    if (!out.isEmpty())
        QDir().mkpath(out);

    {
        TImportForm import(nullptr, &skin);
        import.Show();
        if (out.isEmpty())
            return app.exec();
        import.BrowserBoxes[3]->SetChecked(true);
        import.chkBrowserClick();
        shot(import, "import-1-browsers");
        import.btnSettingsNextClick();
        if (import.tvImport->Tree()->topLevelItemCount() > 0)
            import.tvImport->SetSelected(import.tvImport->Tree()->topLevelItem(0)->child(1));
        shot(import, "import-2-prune");
        import.btnImportClick();
        shot(import, "import-3-capture-mode");
        import.SetState(4);
        import.pbImport->SetPosition(40);
        shot(import, "import-4-importing");
        import.SetState(5);
        import.lblFinal->SetCaption(
            FillTemplate(
                Text("ImportExport", 40,
                     QStringLiteral("The bookmarks import failed: %d favorites were stored. The details "
                                    "are in the error log.")),
                {QStringLiteral("3")}) +
            QStringLiteral("\n\n") +
            FillTemplate(Text("ImportExport", 41, QStringLiteral("These browsers could not be read: %s.")),
                         {QStringLiteral("FireFox")}));
        shot(import, "import-5-final-failure");
    }
    {
        TExportForm form(nullptr, &skin);
        form.BrowserBoxes[3]->SetChecked(true);
        form.chkBrowserClick();
        form.Show();
        shot(form, "export-1-browsers");
        form.SetState(2);
        form.lblFinal->SetCaption(
            Text("ImportExport", 43,
                 QStringLiteral("The bookmarks export did not complete for every browser.")) +
            u'\n' +
            FillTemplate(
                Text("ImportExport", 47, QStringLiteral("%s was running: its bookmarks were not written.")),
                {QStringLiteral("Google Chrome")}) +
            u'\n' + Text("ImportExport", 50, QStringLiteral("The details are in the error log.")));
        shot(form, "export-3-final");
    }
    {
        TSynchroForm form(nullptr, &skin);
        form.FromBoxes[1]->SetChecked(true);
        form.ToBoxes[3]->SetChecked(true);
        form.chkBrowserFromClick();
        form.Show();
        shot(form, "synchronize-1-browsers");
        form.SetState(1);
        form.pbProgress->SetPosition(65);
        shot(form, "synchronize-2-working");
    }
    {
        TOnlineSynchWizardForm wizard(&skin);
        wizard.Show();
        const std::pair<TTabSheet*, const char*> pages[] = {
            {wizard.tsFirst, "wizard-1-first"},
            {wizard.tsLicense, "wizard-2-license"},
            {wizard.tsCreateAccount, "wizard-3-create-account"},
            {wizard.tsNewAccConnecting, "wizard-4-connecting"},
            {wizard.tsNewAccConnectOk, "wizard-5-created"},
            {wizard.tsNewAccFail, "wizard-6-no-connection"},
            {wizard.tsNewAccExisting, "wizard-7-exists"},
            {wizard.tsExistingAccount, "wizard-8-accounts"},
            {wizard.tsViewLog, "wizard-9-log"},
        };
        wizard.edName->SetText(QStringLiteral("Ann Example"));
        wizard.edEmail->SetText(QStringLiteral("ann@example.com"));
        wizard.edPassword->SetText(QStringLiteral("not shown"));
        wizard.lblNewAccOkInfo->SetCaption(FillTemplate(
            Text("OnlineSynch", 19,
                 QStringLiteral(
                     "After creating your account the confirmation will be sent to your mailbox %s. "
                     "After that select Online Synchronization from menu and select Connect to an "
                     "Existing Account in assistant window.")),
            {QStringLiteral("ann@example.com")}));
        wizard.progressConnecting->SetPosition(35);
        for (const auto& [page, name] : pages) {
            // The pages are shown without their actions (no account is created, nothing is stored).
            wizard.Pages->SetActivePage(page);
            if (page == wizard.tsExistingAccount) {
                wizard.ShowEditGroup(true);
                wizard.edEmail2->SetText(QStringLiteral("ann@example.com"));
                wizard.ShowSyncStatus(0);
            }
            shot(wizard, name);
        }
        // "Add" on the accounts page asks through the program's question dialog.
        TQuestionForm question;
        question.SetCaption(QStringLiteral("Quarn Favorites"));
        question.lblQuestion->SetCaption(Text(
            "OnlineSynch", 40, QStringLiteral("Would you like to create a new account or add an existing?")));
        question.btnOne->SetCaption(Text("OnlineSynch", 41, QStringLiteral("Create New")));
        question.btnTwo->SetCaption(Text("OnlineSynch", 42, QStringLiteral("Add Existing")));
        question.FitButtonsToCaptions();
        question.btnTwo->SetDefault(true);
        question.Show();
        shot(question, "wizard-10-add-question");
    }
    FinalizeSkinForms();
    FinalizeSkinRenderPool();
    return failures == 0 ? 0 : 1;
}
