#include "installer/opera_buttons.h"

#include "common/base/logger.h"
#include "exchange/browsers/browser_utils.h"
#include "installer/installer_helpers.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>

namespace {

const char* const CustomSection = "Customize Toolbar Custom.content";
const char* const DocumentSection = "Document Toolbar.content";
const char* const OpenKey = "Button, \"Open Quarn Favorites\"";
const char* const AddKey = "Button, \"Add To Quarn Favorites\"";
const char* const PrefsSection = "User Prefs";

struct TZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TZip = std::unique_ptr<zip_t, TZipCloser>;

void WriteButtons(TIniFile& toolbar, const char* section, const QString& openCaption,
                  const QString& addCaption) {
    toolbar.WriteString(QLatin1String(section), QLatin1String(OpenKey), OperaOpenButtonValue(openCaption));
    toolbar.WriteString(QLatin1String(section), QLatin1String(AddKey), OperaAddButtonValue(addCaption));
}

// The lines of one section of an ini text (without its header), up to the next section; trailing
// blank lines dropped. Empty with found = false when the section is not there.
QStringList SectionLines(const QString& text, const QString& section, bool& found) {
    found = false;
    QStringList result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (found)
                break;
            found = trimmed.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (found)
            result << line;
    }
    while (!result.isEmpty() && result.last().trimmed().isEmpty())
        result.removeLast();
    return result;
}

// Appends the default "Document Toolbar.content" section of Opera's program folder to the toolbar
// file, line by line, whatever its length.
void CopyDefaultDocumentSection(const QString& operaFolder, const QString& toolbarFile) {
    QString source = operaFolder + QStringLiteral("ui/standard_toolbar.ini");
    if (!QFileInfo(source).isFile())
        source = operaFolder + QStringLiteral("defaults/standard_toolbar.ini");
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    bool found = false;
    const QStringList lines =
        SectionLines(QString::fromUtf8(in.readAll()), QLatin1String(DocumentSection), found);
    if (!found)
        return;
    QFile current(toolbarFile);
    QByteArray bytes = current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray();
    current.close();
    const QByteArray eol = bytes.contains("\r\n") || !bytes.contains('\n') ? "\r\n" : "\n";
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += eol;
    if (!bytes.isEmpty())
        bytes += eol;
    bytes += '[' + QByteArray(DocumentSection) + ']' + eol;
    for (const QString& line : lines)
        bytes += line.toUtf8() + eol;
    WriteFileReplacing(toolbarFile, bytes);
}

QByteArray ReadEntry(zip_t* z, zip_int64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > 16 * 1024 * 1024)
        return QByteArray();
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!f)
        return QByteArray();
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    return n == zip_int64_t(st.size) ? data : QByteArray();
}

} // namespace

QString OperaOpenButtonValue(const QString& caption) {
    return QStringLiteral("\"Open url in new page, \"%1\", \"%2\", \"%2\", \"qrn_open\"\"")
        .arg(OpenPageAddress(), caption);
}

QString OperaAddButtonValue(const QString& caption) {
    return QStringLiteral(
               "\"Go to page, \"http://127.0.0.1:8998/index.html?add=%u\", \"%1\", \"%1\", \"qrn_add\"\"")
        .arg(caption);
}

QString TOperaButtons::PreferencesFile() {
    const QString profile = GetOperaProfileFolder();
    if (profile.isEmpty())
        return QString();
    const QString prefs = profile + QStringLiteral("operaprefs.ini");
    return QFileInfo(prefs).isFile() ? prefs : profile + QStringLiteral("opera6.ini");
}

void TOperaButtons::InstallOperaButtons(const QString& openCaption, const QString& addCaption) {
    try {
        const QString opera = GetOperaFolder();
        const QString profile = GetOperaProfileFolder();
        if (opera.isEmpty() || profile.isEmpty())
            return;
        TIniFile prefs(PreferencesFile());
        QString toolbarFile =
            prefs.ReadString(QLatin1String(PrefsSection), QStringLiteral("Toolbar Configuration"), {});
        QString skin = prefs.ReadString(QLatin1String(PrefsSection), QStringLiteral("Button Set"), {});
        // Only the user's home and Opera's own profile are written.
        const QStringList allowed = HomeFolders() << profile;
        const QString source = QStringLiteral("InstallOperaButtons");
        if (!IsConfined(PreferencesFile(), allowed, source))
            return;
        if (toolbarFile.isEmpty() || !QFileInfo(toolbarFile).isFile()) {
            toolbarFile = profile + QStringLiteral("toolbar/standard_toolbar.ini");
            if (!IsConfined(toolbarFile, allowed, source) ||
                !MakeFolder(QFileInfo(toolbarFile).absolutePath(), 0700))
                return;
            prefs.WriteString(QLatin1String(PrefsSection), QStringLiteral("Toolbar Configuration"),
                              toolbarFile);
        } else if (!IsConfined(toolbarFile, allowed, source)) {
            return;
        }
        if (skin.isEmpty() || !QFileInfo(skin).isFile())
            skin = opera + QStringLiteral("skin/standard_skin.zip");

        TIniFile toolbar(toolbarFile);
        WriteButtons(toolbar, CustomSection, openCaption, addCaption);
        if (!toolbar.SectionExists(QLatin1String(DocumentSection)))
            CopyDefaultDocumentSection(opera, toolbarFile);
        WriteButtons(toolbar, DocumentSection, openCaption, addCaption);

        // A skin of the user's own (outside Opera's skin folder) is patched where it is.
        if (!skin.toLower().contains((opera + QStringLiteral("skin")).toLower())) {
            if (IsConfined(skin, allowed, source))
                PatchOperaSkin(skin);
            return;
        }
        const QString copy = profile + QStringLiteral("Skin/qrn_skin.zip");
        if (!IsConfined(copy, allowed, source))
            return;
        if (!QFileInfo(copy).isFile()) {
            if (!MakeFolder(profile + QStringLiteral("Skin"), 0700))
                return;
            if (!QFileInfo(skin).isFile() || !CopyFileReplacing(skin, copy))
                return;
        }
        prefs.WriteString(QLatin1String(PrefsSection), QStringLiteral("Button Set"), copy);
        PatchOperaSkin(copy);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InstallOperaButtons"), e);
    }
}

void TOperaButtons::UninstallOperaButtons() {
    try {
        const QString opera = GetOperaFolder();
        const QString profile = GetOperaProfileFolder();
        if (opera.isEmpty() || profile.isEmpty())
            return;
        const TIniFile prefs(PreferencesFile());
        QString toolbarFile =
            prefs.ReadString(QLatin1String(PrefsSection), QStringLiteral("Toolbar Configuration"), {});
        if (toolbarFile.isEmpty() || !QFileInfo(toolbarFile).isFile())
            toolbarFile = profile + QStringLiteral("toolbar/standard_toolbar.ini");
        if (!QFileInfo(toolbarFile).isFile() ||
            !IsConfined(toolbarFile, HomeFolders() << profile, QStringLiteral("UninstallOperaButtons")))
            return;
        TIniFile toolbar(toolbarFile);
        for (const char* section : {CustomSection, DocumentSection}) {
            for (const char* key : {OpenKey, AddKey}) {
                if (toolbar.ValueExists(QLatin1String(section), QLatin1String(key)))
                    toolbar.DeleteKey(QLatin1String(section), QLatin1String(key));
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("UninstallOperaButtons"), e);
    }
}

bool TOperaButtons::PatchOperaSkin(const QString& archive) {
    if (!QFileInfo(archive).isFile())
        return false;
    const QString images = ProgramFolder() + QStringLiteral("Quarnkit/Images/");
    QFile openPicture(images + QStringLiteral("quarn_open.png"));
    QFile addPicture(images + QStringLiteral("quarn_add.png"));
    if (!openPicture.open(QIODevice::ReadOnly) || !addPicture.open(QIODevice::ReadOnly)) {
        ErrorLog(QStringLiteral("PatchOperaSkin"),
                 QStringLiteral("The button pictures are missing in %1").arg(images));
        return false;
    }
    const QByteArray openPng = openPicture.readAll();
    const QByteArray addPng = addPicture.readAll();
    auto askAgain = [this](const QString& what) {
        ErrorLog(QStringLiteral("PatchOperaSkin"), what);
        return Prompt.Ask && Prompt.Ask(QStringLiteral("Please close Opera browser and try again.")) ==
                                 TPromptAnswer::Retry;
    };
    for (;;) {
        int error = 0;
        TZip z(zip_open(QFile::encodeName(archive).constData(), 0, &error));
        if (!z) {
            if (askAgain(QStringLiteral("%1 cannot be opened (%2)").arg(archive).arg(error)))
                continue;
            return false;
        }
        const zip_int64_t index = zip_name_locate(z.get(), "skin.ini", ZIP_FL_NOCASE);
        if (index < 0)
            return false; // not a skin we know: left as it is
        const QByteArray skinIni = ReadEntry(z.get(), index);
        // The [Images] lines are written with our ini editor on a copy of skin.ini, so every
        // other line stays as it is.
        QTemporaryDir work;
        const QString iniPath = work.path() + QStringLiteral("/skin.ini");
        {
            QFile f(iniPath);
            if (!work.isValid() || !f.open(QIODevice::WriteOnly) || f.write(skinIni) != skinIni.size())
                return false;
        }
        {
            TIniFile ini(iniPath);
            ini.WriteString(QStringLiteral("Images"), QStringLiteral("qrn_open"),
                            QStringLiteral(" buttons/quarn_open.png"));
            ini.WriteString(QStringLiteral("Images"), QStringLiteral("qrn_add"),
                            QStringLiteral(" buttons/quarn_add.png"));
        }
        QFile edited(iniPath);
        if (!edited.open(QIODevice::ReadOnly))
            return false;
        const QByteArray newIni = edited.readAll();
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(z.get(), zip_uint64_t(index), 0, &st);
        const QByteArray iniName = st.name ? QByteArray(st.name) : QByteArray("skin.ini");
        if (!AddZipEntry(z.get(), iniName.constData(), newIni) ||
            !AddZipEntry(z.get(), "buttons/quarn_open.png", openPng) ||
            !AddZipEntry(z.get(), "buttons/quarn_add.png", addPng)) {
            ErrorLog(QStringLiteral("PatchOperaSkin"), QStringLiteral("%1 cannot be changed").arg(archive));
            return false;
        }
        // zip_close writes a temporary file beside the archive and renames it into place.
        if (zip_close(z.get()) != 0) {
            const QString why = QString::fromUtf8(zip_strerror(z.get()));
            if (askAgain(QStringLiteral("%1 cannot be saved: %2").arg(archive, why)))
                continue;
            return false;
        }
        z.release();
        return true;
    }
}
