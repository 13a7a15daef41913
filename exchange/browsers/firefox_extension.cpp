#include "exchange/browsers/firefox_extension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

QString FirefoxExtensionPackage(const QString& profile) {
    return QDir(profile).filePath(QStringLiteral("extensions/") + QLatin1String(FirefoxExtensionId) +
                                  QStringLiteral(".xpi"));
}

QString FirefoxUnpackedExtensionFolder(const QString& profile) {
    return QDir(profile).filePath(QStringLiteral("extensions/") + QLatin1String(FirefoxExtensionId));
}

std::optional<QByteArray> ReadZipEntry(const QString& archive, const char* entry, qint64 maxSize) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!z)
        return std::nullopt;
    std::optional<QByteArray> result;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, entry, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size <= zip_uint64_t(maxSize)) {
        if (zip_file_t* f = zip_fopen(z, entry, 0)) {
            QByteArray data(qsizetype(st.size), Qt::Uninitialized);
            if (zip_fread(f, data.data(), st.size) == zip_int64_t(st.size))
                result = data;
            zip_fclose(f);
        }
    }
    zip_discard(z);
    return result;
}

std::optional<QString> FirefoxUserPrefValue(const QString& text, const QString& name) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*user_pref\\(\\s*\"([^\"]*)\"\\s*,\\s*(.*?)\\s*\\)\\s*;\\s*$"),
        QRegularExpression::MultilineOption);
    std::optional<QString> value;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == name)
            value = m.captured(2);
    }
    return value;
}

TFirefoxExtensionState FirefoxExtensionState(const QString& profile) {
    TFirefoxExtensionState state;
    if (profile.isEmpty())
        return state;
    const QString package = FirefoxExtensionPackage(profile);
    if (!QFileInfo(package).isFile()) {
        state.Unloadable = QFileInfo(FirefoxUnpackedExtensionFolder(profile)).isDir();
        return state;
    }
    QString userJs;
    {
        QFile f(QDir(profile).filePath(QStringLiteral("user.js")));
        if (f.open(QIODevice::ReadOnly))
            userJs = QString::fromUtf8(f.read(4 << 20));
    }
    // The preferences must be in force: our lines, and no later line of the person's own that
    // undoes them.
    const bool signatures =
        FirefoxUserPrefValue(userJs, QLatin1String(FirefoxSignaturesPref)) == QStringLiteral("false");
    const int scan =
        FirefoxUserPrefValue(userJs, QLatin1String(FirefoxStartupScanPref)).value_or("0").toInt();
    const int autoDisable =
        FirefoxUserPrefValue(userJs, QLatin1String(FirefoxAutoDisablePref)).value_or("15").toInt();
    state.Installed = userJs.contains(QLatin1String(FirefoxUserJsBegin)) && signatures &&
                      (scan & FirefoxProfileScope) && !(autoDisable & FirefoxProfileScope);
    state.Unloadable = !state.Installed;
    if (const auto prefs = ReadZipEntry(package, FirefoxNewTabPrefEntry))
        state.NewTab = prefs->toLower().contains(QByteArray(FirefoxNewTabPrefLine).toLower().chopped(1));
    return state;
}
