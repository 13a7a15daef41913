// A browser the program starts that ends at once with an error (Chromium run by root without
// "--no-sandbox" says so and ends with code 1): whether it was the opener of addresses or the
// browser program over whose window a link was clicked, the error log gets its words and exit code
// and the person is told in plain words, in the applied language, that the page did not open.
// Chromium and Google Chrome started by root get "--no-sandbox", as the page-render service's.
#include "app/message_dialogs.h"
#include "core/global_texts.h"
#include "exchange/browsers/browser_integration.h"
#include "platform/platform_log.h"
#include "platform/processes.h"
#include "platform/url_opener.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

TEST(BrowserStartArguments, ChromiumAndChromeStartedByRootGoWithoutTheirSandbox) {
    const struct {
        const char* Program;
        bool Root;
        QStringList Expected;
    } cases[] = {
        {"/usr/lib/chromium/chromium", true, {"--no-sandbox", "http://a/"}},
        {"/opt/google/chrome/chrome", true, {"--no-sandbox", "http://a/"}},
        {"/usr/bin/google-chrome-stable", true, {"--no-sandbox", "http://a/"}},
        {"/usr/lib/chromium/chromium", false, {"http://a/"}},
        {"/usr/lib/firefox-esr/firefox-esr", true, {"http://a/"}},
        {"/usr/bin/xdg-open", true, {"http://a/"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserStartArguments(c.Program, {"http://a/"}, c.Root), c.Expected) << c.Program << c.Root;
    // Given already: not twice.
    EXPECT_EQ(BrowserStartArguments("/usr/bin/chromium", {"--no-sandbox", "http://a/"}, true),
              QStringList({"--no-sandbox", "http://a/"}));
}

TEST(BrowserThatEndsAtOnce, IsLoggedWithItsWordsAndThePersonIsToldInTheirLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Chromium as root without the switch, as it answers.
    const QString browser = dir.filePath("chromium");
    {
        QFile f(browser);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\necho '[1217/044711.123:ERROR:zygote_host_impl_linux.cc(100)] Running as root without "
            "--no-sandbox is not supported. See https://crbug.com/638180.' >&2\nexit 1\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct TRestore {
        QList<TLangFile> Files = LangFiles;
        int Index = CurrentLanguageIndex;
        QByteArray Opener = qgetenv("QUARN_URL_OPENER");
        ~TRestore() {
            ReportProgramsEndedAtOnce(false);
            SetMessageBoxHandler(nullptr);
            SetPlatformLogSink(nullptr);
            qputenv("QUARN_URL_OPENER", Opener);
            LangFiles = Files;
            CurrentLanguageIndex = Index;
            FinalizeGlobalTexts();
            InitGlobalTexts();
        }
    } restore;
    QStringList logged, boxes;
    SetPlatformLogSink([&](const QString& source, const QString& text) { logged << source + ": " + text; });
    SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT flags) {
        EXPECT_EQ(caption, "Quarn Favorites");
        EXPECT_EQ(flags & 0xF, MB_OK);
        boxes << text;
        return IDOK;
    });
    ReportProgramsEndedAtOnce(true);
    qputenv("QUARN_URL_OPENER", QFile::encodeName(browser));
    LangFiles = ScanLanguageFiles(QStringLiteral(QUARN_SOURCE_DIR "/resources/Languages/"));

    const struct {
        const char* Language;
        const char* Says;
    } languages[] = {{"English.ini", "The page did not open: chromium ended at once with an error."},
                     {"Russian.ini", "Страница не открылась: chromium сразу завершился с ошибкой."}};
    const struct {
        const char* Name;
        std::function<bool()> Start;
    } starts[] = {
        {"the address opener", [] { return OpenURL("http://127.0.0.1:9/page"); }},
        {"the browser program over whose window a link was clicked",
         [&browser] { return DefaultProgramLauncher()(browser, {"http://127.0.0.1:9/page"}, QString()); }},
    };
    for (const auto& language : languages) {
        ASSERT_TRUE(ApplyLanguage(FindLanguageFile(LangFiles, QLatin1String(language.Language))));
        for (const auto& start : starts) {
            SCOPED_TRACE(std::string(language.Language) + ", " + start.Name);
            logged.clear();
            boxes.clear();
            ASSERT_TRUE(start.Start()); // it started; its end comes later
            ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }, std::chrono::seconds(30), true))
                << "the person was not told" << logged.join('\n').toStdString();
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains("chromium ended with exit code 1")) << logged[0].toStdString();
            EXPECT_TRUE(logged[0].contains("Running as root without --no-sandbox is not supported."))
                << logged[0].toStdString();
            EXPECT_TRUE(logged[0].contains("http://127.0.0.1:9/page")) << logged[0].toStdString();
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8(language.Says))) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("Running as root without --no-sandbox is not supported."))
                << boxes[0].toStdString();
        }
    }
}
