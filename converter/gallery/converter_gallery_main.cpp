// The converter's wizard page by page, for looking at it: each page with representative content
// is saved as a picture of the window, and the login window of the online bookmark service as a
// picture of the screen. Built but not installed
// (scripts/converter_gallery_screenshot.sh runs it on a virtual X server).
//   quarn_converter_gallery --screenshots FOLDER [--language FILE]
// --language loads that file of the languages folder (Russian.ini, say) instead of the chosen one.
// The program works on a throw-away HOME (nothing of the user's is read or written) and ends
// once the pictures are saved.
#include "converter/conv_texts.h"
#include "converter/forms/conv_main_form.h"
#include "converter/forms/login_form.h"
#include "skin/basic_renders.h"
#include "skin/skin_render.h"
#include "ui/dialogs.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

namespace {

void MoveHome(const QString& root) {
    const QList<std::pair<const char*, QString>> vars = {{"HOME", root},
                                                         {"XDG_DATA_HOME", root + "/.local/share"},
                                                         {"XDG_CONFIG_HOME", root + "/.config"},
                                                         {"XDG_CACHE_HOME", root + "/.cache"},
                                                         {"XDG_STATE_HOME", root + "/.local/state"},
                                                         {"XDG_RUNTIME_DIR", root + "/.run"},
                                                         {"QUARN_COMMON_DIR", root + "/common"}};
    for (const auto& [name, value] : vars) {
        QDir().mkpath(value);
        qputenv(name, value.toUtf8());
    }
    QFile::setPermissions(root + "/.run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A Chromium store with a few folders and 75 bookmarks: enough for the too-many page.
void WriteChromium(const QString& home) {
    QJsonArray bar, news, tools;
    const char* sites[] = {"debian.org",  "kernel.org",    "qt.io",         "gnu.org",
                           "python.org",  "rust-lang.org", "wikipedia.org", "openstreetmap.org",
                           "mozilla.org", "sqlite.org"};
    for (int i = 0; i < 75; ++i) {
        const QString host = QString::fromLatin1(sites[i % 10]);
        const QJsonObject mark{{"type", "url"},
                               {"name", host},
                               {"url", QStringLiteral("https://%1/page%2.html").arg(host).arg(i)}};
        (i < 20 ? bar : i < 50 ? news : tools).append(mark);
    }
    bar.append(QJsonObject{{"type", "folder"}, {"name", "News"}, {"children", news}});
    bar.append(QJsonObject{{"type", "folder"}, {"name", "Tools"}, {"children", tools}});
    const QJsonObject doc{
        {"version", 1},
        {"roots",
         QJsonObject{
             {"bookmark_bar", QJsonObject{{"type", "folder"}, {"name", "Bookmarks bar"}, {"children", bar}}},
             {"other", QJsonObject{{"type", "folder"}, {"name", "Other"}, {"children", QJsonArray()}}}}}};
    const QString file = home + "/.config/chromium/Default/Bookmarks";
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(doc).toJson());
}

// A made-up page picture for the capture page.
QImage PagePicture() {
    QImage img(1024, 1400, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 1024, 90, QColor(0xC7, 0x00, 0x36));
    p.fillRect(60, 130, 560, 40, QColor(0x33, 0x33, 0x33));
    for (int i = 0; i < 12; ++i)
        p.fillRect(60, 200 + i * 34, 880 - (i % 3) * 120, 14, QColor(0xB0, 0xB0, 0xB0));
    p.fillRect(680, 120, 280, 180, QColor(0xE8, 0xEE, 0xF6));
    return img;
}

void Save(Quarnshift::TMainForm& form, const QString& folder, const QString& name) {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    form.Widget()->repaint();
    const QImage shot = form.Widget()->grab().toImage();
    const QString file = folder + "/" + name + ".png";
    if (!shot.save(file))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// The whole screen, for windows shown over the wizard.
void SaveScreen(const QString& folder, const QString& name) {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = folder + "/" + name + ".png";
    if (!shot.save(file))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    MoveHome(home.path());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString folder, language;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == u"--screenshots")
            folder = QString::fromLocal8Bit(argv[i + 1]);
        else if (QString::fromLocal8Bit(argv[i]) == u"--language")
            language = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: quarn_converter_gallery --screenshots FOLDER [--language FILE]\n");
        return 2;
    }
    if (!language.isEmpty() &&
        InitConvLanguage(language).FileName().compare(language, Qt::CaseInsensitive) != 0) {
        std::fprintf(stderr, "the language file %s is not in the languages folder\n", qPrintable(language));
        return 2;
    }
    QDir().mkpath(folder);
    InitializeSkinRenderPool();
    RegisterBasicRenders();
    WriteChromium(home.path());
    SetMessageBoxHandler([](const QString&, const QString&, UINT) { return IDOK; });

    int code = 0;
    {
        Quarnshift::TMainForm form;
        form.Show();
        Save(form, folder, "01_welcome");
        form.pcMain->SetActivePage(form.tsLicense);
        Save(form, folder, "02_license");

        form.pcMain->SetActivePage(form.tsAccCreateSelect);
        form.pcAccounts->SetActivePage(form.tsAccCreate);
        form.edAccCreateFullName->SetText("Ann Example");
        form.edAccCreateLogin->SetText("ann@example.org");
        form.edAccCreatePassword->SetText("correct horse");
        form.shpAccCreateLogin->Show();
        form.lblAccCreateExisting->Show();
        Save(form, folder, "03_account_create");
        form.pcAccounts->SetActivePage(form.tsAccSelect);
        form.edAccSelectLogin->SetText("ann@example.org");
        form.edAccSelectPassword->SetText("wrong one");
        form.shpAccSelectPassword->Show();
        form.lblAccSelectWrongPassword->Show();
        Save(form, folder, "04_account_connect");

        form.pcMain->SetActivePage(form.tsImport);
        for (TCheckBox* box : form.SourceCheckBoxes())
            box->SetChecked(box->Tag == 2 || box->Tag == 4);
        form.chkImportOldDB->SetChecked(true);
        form.edOldDBName->SetText(home.path() + "/.local/share/Quarn Favorites/qrn.fdb");
        form.UpdateImportNextButton();
        Save(form, folder, "05_import");

        form.pcMain->SetActivePage(form.tsBuildTree);
        form.prbBuildTree->SetPosition(45);
        form.lblTreeImporting->SetCaption("Importing: FireFox\r\nSite: https://www.debian.org/");
        Save(form, folder, "06_build_tree");

        // The too-many page from a real build of the Chromium store above.
        for (TCheckBox* box : form.SourceCheckBoxes())
            box->SetChecked(box->Tag == 4);
        form.chkImportOldDB->SetChecked(false);
        form.pcMain->SetActivePage(form.tsImport);
        form.btnNextImport->Click();
        Save(form, folder, "07_too_many");
        form.btnNextTooMany->Click();
        Save(form, folder, "08_get_sites");

        form.pcMain->SetActivePage(form.tsGetSitesProcessing);
        form.prbRendering->SetPosition(30);
        form.lblRenderInfo->SetCaption("Importing: https://www.debian.org/News/");
        form.lblGetSitesRemaining->SetCaption("Remaining: 26 minute(s)");
        form.PaintBox1->SetImage(PagePicture());
        Save(form, folder, "09_capture");

        form.pcMain->SetActivePage(form.tsTransfer);
        form.prbTransfer->SetPosition(60);
        form.lblTransferInfo->SetCaption("Sending: https://www.kernel.org/");
        Save(form, folder, "10_transfer");

        form.pcMain->SetActivePage(form.tsReady);
        Save(form, folder, "11_ready");
        form.lblReady->SetCaption("Convertation was not performed completely.");
        form.btnBackTransfer->Show();
        Save(form, folder, "12_ready_incomplete");

        // The online bookmark service's login window over the wizard: the whole screen.
        form.pcMain->SetActivePage(form.tsBuildTree);
        TLoginForm login(&form);
        login.edLogin->SetText("ann@example.org");
        login.edPasswd->SetText("correct horse");
        login.Show();
        SaveScreen(folder, "13_login");
        login.Hide();
        form.Hide();
    }
    SetMessageBoxHandler(nullptr);
    FinalizeSkinRenderPool();
    return code;
}
