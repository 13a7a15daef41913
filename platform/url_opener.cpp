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

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// What browsers do with an address typed or clicked: blanks around it dropped, and a blank, a
// character that may not stand in an address as it is (" < > \ ^ ` { | }) and a "%" that starts
// no escape (two hexadecimal digits) written as an escape. Escapes already there stay as they are.
QString escapedForBrowser(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool strayPercent = c == QLatin1Char('%') && !(i + 2 < text.size() && isHexDigit(text[i + 1]) &&
                                                             isHexDigit(text[i + 2]));
        if (strayPercent || c == QLatin1Char(' ') || QStringView(u"\"<>\\^`{|}").contains(c))
            out += QLatin1Char('%') +
                   QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// The address in its encoded form, or empty when it may not be opened.
QString checkedAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return QString(); // a line break or tab inside a stored address: not a link
    const QUrl url(escapedForBrowser(trimmed), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
        return QString();
    // Fully encoded, the address is plain ASCII that begins with its scheme: one argument that no
    // program takes for an option and no shell splits.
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
    // Watched: an opener (or the browser it runs) that ends at once with an error is logged with
    // its words, and the program tells the person.
    if (!StartProgramWatched(program, {address}, QString(), QString::fromLatin1(caller))) {
        PlatformErrorLog(caller, "cannot start " + program);
        return false;
    }
    return true;
}
} // namespace

bool IsOpenableURL(const QString& url) {
    return !checkedAddress(url).isEmpty();
}

QString BrowserAddress(const QString& url) {
    return checkedAddress(url);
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
