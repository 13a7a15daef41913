#include "installer/browser_files.h"

#include "common/base/logger.h"
#include "installer/installer_helpers.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool RenamePath(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool CopyTree(const QString& source, const QString& target) {
    if (!QDir().mkpath(target))
        return false;
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(source).relativeFilePath(info.filePath());
        const QString to = target + QLatin1Char('/') + rel;
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(to))
                return false;
        } else if (info.isFile()) {
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(info.filePath(), to))
                return false;
        }
    }
    return true;
}

} // namespace

bool WriteFileReplacing(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    QTemporaryFile out(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        ErrorLog(QStringLiteral("WriteFileReplacing"), QStringLiteral("%1 cannot be written").arg(path));
        return false;
    }
    const bool keepPermissions = info.exists();
    if (out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0 ||
        (keepPermissions && !out.setPermissions(info.permissions())) ||
        !RenamePath(out.fileName(), info.absoluteFilePath())) {
        ErrorLog(QStringLiteral("WriteFileReplacing"), QStringLiteral("%1 could not be replaced").arg(path));
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

bool CopyFileReplacing(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorLog(QStringLiteral("CopyFileReplacing"), QStringLiteral("%1 cannot be read").arg(source));
        return false;
    }
    return WriteFileReplacing(target, in.readAll());
}

bool CopyFolderReplacing(const QString& source, const QString& target,
                         const std::function<void(const QString& copy)>& prepare) {
    const QFileInfo info(target);
    const QString parent = info.absolutePath();
    if (!QFileInfo(source).isDir() || !QDir().mkpath(parent)) {
        ErrorLog(QStringLiteral("CopyFolderReplacing"),
                 QStringLiteral("%1 cannot be copied to %2").arg(source, target));
        return false;
    }
    const QString copy = parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new");
    RemovePathExactly(copy);
    if (!CopyTree(source, copy)) {
        RemovePathExactly(copy);
        ErrorLog(QStringLiteral("CopyFolderReplacing"),
                 QStringLiteral("%1 could not be copied to %2").arg(source, target));
        return false;
    }
    if (prepare)
        prepare(copy);
    // The older copy moves aside first, so that a failed rename can put it back.
    const QString old = parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".old");
    RemovePathExactly(old);
    const bool hadOld = info.exists() || info.isSymLink();
    if (hadOld && !RenamePath(target, old)) {
        RemovePathExactly(copy);
        ErrorLog(QStringLiteral("CopyFolderReplacing"), QStringLiteral("%1 cannot be replaced").arg(target));
        return false;
    }
    if (!RenamePath(copy, target)) {
        if (hadOld)
            RenamePath(old, target);
        RemovePathExactly(copy);
        ErrorLog(QStringLiteral("CopyFolderReplacing"), QStringLiteral("%1 cannot be replaced").arg(target));
        return false;
    }
    if (hadOld)
        RemovePathExactly(old);
    return true;
}

bool RemovePathExactly(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile()) {
        if (QFile::remove(path))
            return true;
    } else if (info.isDir()) {
        if (QDir(path).removeRecursively())
            return true;
    } else {
        return true; // nothing there
    }
    ErrorLog(QStringLiteral("RemovePathExactly"), QStringLiteral("%1 could not be removed").arg(path));
    return false;
}

bool MakeFolder(const QString& folder, int mode) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at) && at != QLatin1String("/")) {
        missing.prepend(at);
        at = QFileInfo(at).absolutePath();
    }
    for (const QString& part : missing) {
        if (::mkdir(QFile::encodeName(part).constData(), mode_t(mode)) != 0 && !QFileInfo(part).isDir()) {
            ErrorLog(QStringLiteral("MakeFolder"), QStringLiteral("%1 cannot be made").arg(part));
            return false;
        }
        ::chmod(QFile::encodeName(part).constData(), mode_t(mode));
    }
    if (!QFileInfo(clean).isDir()) {
        ErrorLog(QStringLiteral("MakeFolder"), QStringLiteral("%1 is not a folder").arg(clean));
        return false;
    }
    return true;
}

QString ResolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/") && !existing.isEmpty()) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : rest)
        resolved = QDir::cleanPath(resolved + QLatin1Char('/') + part);
    return resolved;
}

bool IsConfined(const QString& path, const QStringList& folders, const QString& source) {
    const QString resolved = ResolvedPath(path);
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString base = ResolvedPath(folder);
        if (base != QLatin1String("/") && resolved.startsWith(base + QLatin1Char('/')))
            return true;
    }
    ErrorLog(source, QStringLiteral("%1 lies outside the user's home and the browser's own folders (%2); "
                                    "nothing is written there")
                         .arg(path, resolved));
    return false;
}

QStringList HomeFolders() {
    return {HomeDir()};
}

QString FindRunningProgram(const QStringList& programNames, const QStringList& lockFiles) {
    for (const QString& lock : lockFiles) {
        // Read as the bookmark stores read it: Chrome's lock counts only when it names this machine.
        const qint64 pid = BrowserLockLinkPid(lock);
        if (pid <= 0)
            continue;
        // The id of a browser that ended without removing its lock may be another user's process.
        const TProcessInfo process = FindProcess(pid);
        if (IsProgramOfThisUser(process, programNames))
            return process.ExeName;
    }
    return QString();
}

TBrowserPrompt::TBrowserPrompt()
    : FindRunning(FindRunningProgram), Ask([](const QString& text) {
          const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
          const QString platform = QGuiApplication::platformName();
          if (!app || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
              ErrorLog(QStringLiteral("TBrowserPrompt.Ask"),
                       QStringLiteral("No display to ask: \"%1\"; the step is cancelled").arg(text));
              return TPromptAnswer::Abort;
          }
          QMessageBox box(QMessageBox::Warning, QString::fromLatin1(InstallerBoxCaption), text,
                          QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
          box.setWindowFlag(Qt::WindowStaysOnTopHint);
          box.show();
          box.raise();
          box.activateWindow();
          switch (box.exec()) {
          case QMessageBox::Retry:
              return TPromptAnswer::Retry;
          case QMessageBox::Ignore:
              return TPromptAnswer::Ignore;
          default:
              return TPromptAnswer::Abort;
          }
      }) {}

TBrowserPrompt::TOutcome
TBrowserPrompt::WaitUntilClosed(const QStringList& programNames, const QStringList& lockFiles,
                                const std::function<QString(const QString& running)>& text) const {
    for (;;) {
        const QString running = FindRunning ? FindRunning(programNames, lockFiles) : QString();
        if (running.isEmpty())
            return NotRunning;
        switch (Ask ? Ask(text(running)) : TPromptAnswer::Abort) {
        case TPromptAnswer::Retry:
            continue;
        case TPromptAnswer::Ignore:
            return IgnoredRunning;
        case TPromptAnswer::Abort:
            return Cancelled;
        }
    }
}
