#include "platform/url_opener.h"

#include "platform/platform_log.h"
#include "platform/processes.h"

#include <QMutex>
#include <QUrl>

namespace {
QMutex g_hookLock;
std::function<bool(const QString&)>& hook() {
    static std::function<bool(const QString&)> h;
    return h;
}

// The address in its encoded form, or empty when it may not be opened.
QString checkedAddress(const QString& text) {
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QString();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
        return QString();
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}
QString checkedMailAddress(const QString& text) {
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QString();
    if (!text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return QString();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto"))
        return QString();
    const QString recipient = url.path();
    if (recipient.isEmpty() || recipient.startsWith(QLatin1Char('-')) ||
        recipient.count(QLatin1Char('@')) != 1 || recipient.contains(QLatin1Char(',')))
        return QString();
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

bool startOpener(const QString& address, const char* caller) {
    std::function<bool(const QString&)> h;
    {
        QMutexLocker guard(&g_hookLock);
        h = hook();
    }
    if (h)
        return h(address);
    QString program = qEnvironmentVariable("QUARN_URL_OPENER");
    if (program.isEmpty())
        program = QStringLiteral("xdg-open");
    if (!StartProgramDetached(program, {address})) {
        PlatformErrorLog(caller, "cannot start " + program);
        return false;
    }
    return true;
}
} // namespace

bool IsOpenableURL(const QString& url) {
    return !checkedAddress(url).isEmpty();
}

bool OpenURL(const QString& url) {
    const QString address = checkedAddress(url);
    if (address.isEmpty()) {
        PlatformErrorLog("OpenURL", "address refused: " + url.left(200));
        return false;
    }
    return startOpener(address, "OpenURL");
}

bool OpenMailAddress(const QString& text) {
    const QString address = checkedMailAddress(text);
    if (address.isEmpty()) {
        PlatformErrorLog("OpenMailAddress", "address refused: " + text.left(200));
        return false;
    }
    return startOpener(address, "OpenMailAddress");
}

void SetURLOpenerHookForTests(std::function<bool(const QString&)> h) {
    QMutexLocker guard(&g_hookLock);
    hook() = std::move(h);
}
