#include "converter/conv_wizard_state.h"

#include "common/base/logger.h"
#include "converter/conv_texts.h"
#include "converter/import_tree.h"

#include <QFileInfo>

const QStringList& ConvPageNames() {
    static const QStringList names = {"tsWelcome",   "tsLicense", "tsAccCreateSelect", "tsImport",
                                      "tsBuildTree", "tsTooMany", "tsGetSites",        "tsGetSitesProcessing",
                                      "tsTransfer",  "tsReady"};
    return names;
}

namespace {
QString HoursAndMinutes(QString text, int N) {
    if (N <= 0)
        return text;
    const qint64 s = qint64(N) * 30;
    const qint64 h = s / 3600, m = (s % 3600) / 60;
    if (h > 0)
        text += QStringLiteral(" %1 ").arg(h) + ConvCaption(37);
    if (m > 0)
        text += QStringLiteral(" %1 ").arg(m) + ConvCaption(38);
    return text;
}
} // namespace

QString ConvTimeEstimate(int N) {
    return HoursAndMinutes(ConvCaption(36), N);
}

QString ConvRemainingEstimate(int N) {
    return HoursAndMinutes(ConvCaption(46), N);
}

QString ConvSpaceEstimate(int N) {
    QString text = ConvCaption(36);
    if (N <= 0)
        return text;
    const qint64 k = qint64(N) * 155;
    if (k >= 1048576)
        text += QStringLiteral(" %1 GB").arg(k / 1048576);
    if (k % 1048576 >= 1024)
        text += QStringLiteral(" %1 MB").arg((k % 1048576) / 1024);
    if (k < 1024)
        text += QStringLiteral(" < 1 MB");
    return text;
}

QString PageAfterBuild(int Bookmarks) {
    return Bookmarks <= ConvMaxBookmarksWithoutReview ? QStringLiteral("tsGetSites")
                                                      : QStringLiteral("tsTooMany");
}

TConvResume ResumeConverter(const QString& StoredPage, TConvBookmarkTree& Tree, const QString& TreeFile) {
    static const QStringList needTree = {"tsTooMany", "tsGetSites", "tsGetSitesProcessing", "tsTransfer"};
    const bool exists = QFileInfo(TreeFile).isFile();
    if (!LoadImportTree(Tree, TreeFile)) {
        // Empty, cut off or garbage: damaged. Nothing is deleted (neither the file nor the
        // captured pages); the user starts over by choosing what to import again.
        ErrorLog(QStringLiteral("TMainForm.RestoreState"),
                 QStringLiteral("The import list is damaged: ") + TreeFile);
        return {QStringLiteral("tsImport"),
                QStringLiteral("The saved import list is damaged:\r\n%1\r\nNothing has been deleted and "
                               "nothing was sent. Please choose what to import again to start over.")
                    .arg(TreeFile)};
    }
    if (!exists && needTree.contains(StoredPage)) {
        ErrorLog(QStringLiteral("TMainForm.RestoreState"),
                 QStringLiteral("The import list is missing: ") + TreeFile);
        return {
            QStringLiteral("tsImport"),
            QStringLiteral("The saved import list is missing:\r\n%1\r\nThe pages captured so far are kept. "
                           "Please choose what to import again.")
                .arg(TreeFile)};
    }
    if (!ConvPageNames().contains(StoredPage))
        return {};
    return {StoredPage, QString()};
}
