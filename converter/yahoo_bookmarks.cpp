#include "converter/yahoo_bookmarks.h"

#include "common/base/logger.h"
#include "platform/xml_lite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <curl/curl.h>
#include <optional>
#include <thread>

namespace {

QMutex g_lock;
TYahooSettings g_settings;
TYahooBookmarkTree::TLoginQuestion g_loginQuestion;

const QString kYahooSource = QStringLiteral("TYahooConnection");

QString AsciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u':';
}

struct TReply {
    long Status = 0;
    CURLcode Result = CURLE_OK;
    QByteArray Body;
    qint64 Limit = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<TReply*>(user);
    if (r->Body.size() + qint64(size * count) > r->Limit)
        return 0;
    r->Body.append(data, qsizetype(size * count));
    return size * count;
}

// One connection: an HTTP client with its own in-memory cookies.
class TYahooConnection {
public:
    TYahooConnection(const TYahooSettings& settings, const QString& user, const QString& password)
        : FSettings(settings), FUser(user), FPassword(password), FCurl(curl_easy_init()) {
        if (FCurl)
            curl_easy_setopt(FCurl, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
    }
    ~TYahooConnection() {
        if (FCurl)
            curl_easy_cleanup(FCurl);
    }

    TYahooConnectionError Error = yheNone;
    uint32_t ErrorCode = 0;

    bool IsLoggedIn() {
        curl_slist* cookies = nullptr;
        if (curl_easy_getinfo(FCurl, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
            return false;
        bool loggedIn = false;
        for (curl_slist* c = cookies; c; c = c->next) {
            // Netscape cookie-file fields: domain, tailmatch, path, secure, expires, name, value.
            const QList<QByteArray> fields = QByteArray(c->data).split('\t');
            if (fields.size() >= 7 && fields[5] == "Y" &&
                fields[6].compare("EXPIRED", Qt::CaseInsensitive) != 0)
                loggedIn = true;
        }
        curl_slist_free_all(cookies);
        return loggedIn;
    }

    bool Login() {
        curl_easy_setopt(FCurl, CURLOPT_COOKIELIST, "ALL");
        const QByteArray done = YahooFormEncode(FSettings.StartPage);
        TReply page = Request(FSettings.LoginAddress + QStringLiteral("?.src=bmk2&.intl=us&.done=") +
                                  QString::fromLatin1(done),
                              nullptr);
        if (Error != yheNone)
            return false;
        const QString html = QString::fromUtf8(page.Body);
        QByteArray form;
        for (const char* name : {".u", ".challenge", ".pd"}) {
            if (!form.isEmpty())
                form += '&';
            form += QByteArray(name) + '=' +
                    YahooFormEncode(
                        FindElementAttribute(html, "input", "name", QString::fromLatin1(name), "value"));
        }
        form += "&login=" + YahooFormEncode(FUser) + "&passwd=" + YahooFormEncode(FPassword);
        form += "&.tries=1&.src=bmk2&.v=0&hasMsgr=0&.chkP=Y&.done=" + done + "&.save=Sign+In";
        Request(FSettings.LoginAddress, &form);
        if (Error != yheNone)
            return false;
        return IsLoggedIn();
    }

    bool EnsureLogin() { return !Terminated.load() && (IsLoggedIn() || Login()); }

    // One upload of a bookmark file through the import form, tried up to MaxUploadAttempts
    // times while the service does not confirm it. Inform gets the text of a final failure.
    bool Upload(const QByteArray& file, const std::function<void(const QString&)>& inform) {
        for (int attempt = 0;; ++attempt) {
            QByteArray boundary(27, '-');
            for (int i = 0; i < 20; ++i)
                boundary += QByteArray::number(QRandomGenerator::global()->bounded(36));
            if (!EnsureLogin()) {
                if (Error == yheNone && !Terminated.load())
                    SetError(yheLogin, 0);
                return false;
            }
            TReply crumbReply =
                Request(FSettings.BookmarkHost + QStringLiteral("/toolbar/issuecrumb"), nullptr);
            if (Error != yheNone)
                return false;
            QByteArray crumb = crumbReply.Body;
            const qsizetype comment = crumb.indexOf("<!--");
            if (comment >= 0)
                crumb.truncate(comment);
            if (crumb.isEmpty()) {
                SetError(yheYahoo, 0);
                return false;
            }
            const QByteArray body = YahooMultipartBody(boundary, crumb, file);
            TReply reply = Request(FSettings.BookmarkHost + QStringLiteral("/tools/import"), &body,
                                   "multipart/form-data; boundary=" + boundary,
                                   (FSettings.BookmarkHost + QStringLiteral("/tools/showimport")).toUtf8());
            if (Error != yheNone)
                return false;
            if (reply.Body.contains("successfully submitted for import"))
                return true;
            if (attempt + 1 >= TYahooBookmarkTree::MaxUploadAttempts) {
                inform(QStringLiteral("Save o Yahoo failed. (was make %1 attempts)")
                           .arg(TYahooBookmarkTree::MaxUploadAttempts));
                SetError(yheYahoo, 0);
                return false;
            }
            for (int waited = 0; waited < 500 && !Terminated.load(); waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Terminated.load())
                return false;
        }
    }

    static QByteArray YahooMultipartBody(const QByteArray& boundary, const QByteArray& crumb,
                                         const QByteArray& file) {
        QByteArray body;
        const auto part = [&](const char* name, const QByteArray& value, bool isFile) {
            body += "--" + boundary + "\r\n";
            body += "Content-Disposition: form-data; name=\"" + QByteArray(name) + "\"";
            if (isFile)
                body += "; filename=\"bookmark.htm\"\r\nContent-Type: text/html";
            body += "\r\n\r\n" + value + "\r\n";
        };
        part("crumbs", crumb, false);
        part("fid", "selectFolder", false);
        part("Submit", "Import", false);
        part("bookmarks_file", file, true);
        // The closing delimiter follows the last part's line end directly: a form with blank
        // lines before it is refused by strict multipart readers.
        body += "--" + boundary + "--\r\n";
        return body;
    }

    std::optional<QByteArray> Export() {
        TReply reply =
            Request(FSettings.BookmarkHost +
                        QStringLiteral("/tools/export?location=all&fid=0&tag=&expformat=xml&Submit=Export"),
                    nullptr);
        if (Error != yheNone)
            return std::nullopt;
        return reply.Body;
    }

    void SetError(TYahooConnectionError kind, uint32_t code) {
        if (kind == yheHttp) {
            if (code == 401)
                kind = yheLogin;
            else if (code == 503 || code == 999)
                kind = yheYahoo;
        }
        Error = kind;
        ErrorCode = code;
    }

    std::atomic<bool> Terminated{false};

private:
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<TYahooConnection*>(self)->Terminated.load() ? 1 : 0;
    }

    TReply Request(const QString& url, const QByteArray* postBody,
                   const QByteArray& contentType = "application/x-www-form-urlencoded; charset=UTF-8",
                   const QByteArray& referer = QByteArray()) {
        TReply reply;
        reply.Limit = FSettings.MaxReplyBytes;
        if (!FCurl) {
            SetError(yheConnection, 0);
            return reply;
        }
        const QByteArray u = url.toUtf8();
        const QByteArray ca = QFile::encodeName(FSettings.Security.CAFile);
        const QByteArray pin = FSettings.Security.PinnedPublicKey.toUtf8();
        curl_slist* headers = nullptr;
        curl_easy_setopt(FCurl, CURLOPT_URL, u.constData());
        curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(FCurl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Every request follows redirects (only to https, see above), at most this many.
        curl_easy_setopt(FCurl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(FCurl, CURLOPT_MAXREDIRS, MaxYahooRedirects);
        curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(FCurl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(FCurl, CURLOPT_CAINFO, ca.isEmpty() ? nullptr : ca.constData());
        curl_easy_setopt(FCurl, CURLOPT_PINNEDPUBLICKEY, pin.isEmpty() ? nullptr : pin.constData());
        curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(FCurl, CURLOPT_NOPROXY, "*");
        // A read time-out, not a limit on the whole request: the request fails when no byte has
        // moved for the time-out (whole seconds, at least one), or its connection is not made
        // within it.
        curl_easy_setopt(FCurl, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, FSettings.TimeOutMs)));
        curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_TIME,
                         long(std::max(1, (FSettings.TimeOutMs + 999) / 1000)));
        curl_easy_setopt(FCurl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(FCurl, CURLOPT_XFERINFOFUNCTION, &TYahooConnection::Progress);
        curl_easy_setopt(FCurl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &WriteBody);
        curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &reply);
        // The first post sets the browser's headers, and they stay for every later request.
        if (postBody)
            FBrowserHeaders = true;
        if (postBody) {
            headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
            if (!referer.isEmpty())
                headers = curl_slist_append(headers, ("Referer: " + referer).constData());
            curl_easy_setopt(FCurl, CURLOPT_POST, 1L);
            curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, postBody->constData());
            curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE, long(postBody->size()));
            // A post answered with a redirect is followed by a GET, as browsers do.
            curl_easy_setopt(FCurl, CURLOPT_POSTREDIR, 0L);
        } else {
            curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
        }
        if (FBrowserHeaders) {
            curl_easy_setopt(FCurl, CURLOPT_USERAGENT, YahooUserAgent);
            headers = curl_slist_append(headers, (QByteArray("Accept: ") + YahooAccept).constData());
            headers = curl_slist_append(headers,
                                        (QByteArray("Accept-Language: ") + YahooAcceptLanguage).constData());
            headers =
                curl_slist_append(headers, (QByteArray("Accept-Charset: ") + YahooAcceptCharset).constData());
            headers = curl_slist_append(headers, "Connection: keep-alive");
            headers = curl_slist_append(headers, "Pragma: no-cache");
            headers = curl_slist_append(headers, "Cache-Control: no-cache");
        } else {
            curl_easy_setopt(FCurl, CURLOPT_USERAGENT, YahooPlainUserAgent);
            headers = curl_slist_append(headers, (QByteArray("Accept: ") + YahooPlainAccept).constData());
        }
        curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, headers);
        reply.Result = curl_easy_perform(FCurl);
        curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (reply.Result != CURLE_OK) {
            ErrorLog(kYahooSource, QStringLiteral("Request failed: ") +
                                       QString::fromUtf8(curl_easy_strerror(reply.Result)));
            SetError(yheConnection, uint32_t(reply.Result));
            return reply;
        }
        curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &reply.Status);
        if (reply.Status < 200 || reply.Status >= 300)
            SetError(yheHttp, uint32_t(reply.Status));
        return reply;
    }

    TYahooSettings FSettings;
    QString FUser;
    QString FPassword;
    CURL* FCurl;
    bool FBrowserHeaders = false;
};

// An "Uncategorized" folder, at any depth, puts its content straight into the tree's root.
void ParseFolder(const TXmlNode& folder, TBookmarkItem* parent, TBookmarkItem* root, int depth) {
    if (depth > MaxYahooFolderDepth)
        return;
    TBookmarkItem* target = root;
    const QString name = folder.Attribute(QStringLiteral("name"));
    if (name.compare(QStringLiteral("Uncategorized"), Qt::CaseInsensitive) != 0) {
        auto* item = TBookmarkItem::Create<TYahooBookmarkItem>(parent, bkFolder, name);
        item->YahooFID = folder.Attribute(QStringLiteral("fid"));
        target = item;
    }
    const TXmlNode* items = folder.FirstChild(QStringLiteral("items"));
    if (!items)
        return;
    for (const auto& child : items->Children) {
        if (child->Name.compare(QStringLiteral("bookmark"), Qt::CaseInsensitive) == 0)
            TBookmarkItem::Create<TYahooBookmarkItem>(target, bkBookmark,
                                                      child->Attribute(QStringLiteral("title")),
                                                      child->Attribute(QStringLiteral("url")));
        else
            ParseFolder(*child, target, root, depth + 1);
    }
}

int CountBookmarks(const TBookmarkItem* item) {
    int n = 0;
    for (int i = 0; i < item->Count(); ++i) {
        const TBookmarkItem* c = item->GetItem(i);
        n += (c->Kind() == bkBookmark) + CountBookmarks(c);
    }
    return n;
}

} // namespace

void SetYahooSettings(const TYahooSettings& Settings) {
    QMutexLocker g(&g_lock);
    g_settings = Settings;
}

TYahooSettings YahooSettings() {
    QMutexLocker g(&g_lock);
    return g_settings;
}

QByteArray YahooFormEncode(const QString& Value) {
    static const QByteArray kept = "!$'()*-.@_";
    QByteArray out;
    for (const char ch : Value.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            kept.contains(char(c)))
            out += char(c);
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

bool FindAttributeValue(const QString& Fragment, const QString& Name, QString& Value) {
    const QString lower = AsciiLower(Fragment);
    const QString name = AsciiLower(Name);
    for (qsizetype at = lower.indexOf(name); at >= 0; at = lower.indexOf(name, at + 1)) {
        const qsizetype after = at + name.size();
        const bool startsWord = at == 0 || !IsNameChar(lower[at - 1]);
        const bool followed = after < lower.size() && (lower[after] == u'=' || lower[after] == u' ');
        if (!startsWord || !followed)
            continue;
        Value.clear();
        const qsizetype open = Fragment.indexOf(u'"', after);
        if (open >= 0) {
            const qsizetype close = Fragment.indexOf(u'"', open + 1);
            if (close >= 0)
                Value = Fragment.mid(open + 1, close - open - 1);
        }
        return true;
    }
    return false;
}

QString FindElementAttribute(const QString& Html, const QString& Element, const QString& KeyAttr,
                             const QString& KeyValue, const QString& ValueAttr) {
    // Positions are searched in a copy lowered per code unit (ASCII only), so they are the same
    // in the page itself, from which the values are taken with their letter case.
    const QString lower = AsciiLower(Html);
    const QString open = u'<' + AsciiLower(Element);
    for (qsizetype at = lower.indexOf(open); at >= 0; at = lower.indexOf(open, at + 1)) {
        const qsizetype start = at + open.size();
        if (start >= Html.size() || !Html[start].isSpace())
            continue;
        const qsizetype end = Html.indexOf(u'>', start);
        const QString fragment = Html.mid(start, end < 0 ? -1 : end - start);
        QString key;
        if (FindAttributeValue(fragment, KeyAttr, key) && key == KeyValue) {
            QString value;
            FindAttributeValue(fragment, ValueAttr, value);
            return value;
        }
    }
    return QString();
}

namespace {

QByteArray HtmlEscape(const QString& text) {
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void WriteNetscapeFolder(const TBookmarkItem* folder, bool isRoot, const QByteArray& date, QByteArray& out) {
    if (!isRoot) {
        out += "<DT><H3 FOLDED ADD_DATE=\"" + date + "\">" + HtmlEscape(folder->Title()) + "</H3>\r\n";
        out += "<DL><p>\r\n";
    }
    for (const TBookmarkItem* child : folder->Items())
        if (child->Kind() == bkFolder)
            WriteNetscapeFolder(child, false, date, out);
    for (const TBookmarkItem* child : folder->Items())
        if (child->Kind() == bkBookmark)
            out += "<DT><A HREF=\"" + HtmlEscape(child->URL()) + "\" ADD_DATE=\"" + date +
                   "\" LAST_VISIT=\"" + date + "\" LAST_MODIFIED=\"" + date + "\">" +
                   HtmlEscape(child->Title()) + "</A>\r\n";
    if (!isRoot)
        out += "</DL><p>\r\n";
}

// A local time as a packed file date-time (the FAT form: date in the high word, time in the low).
qint64 PackedFileDate(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    return (qint64(d.year() - 1980) << 25) | (qint64(d.month()) << 21) | (qint64(d.day()) << 16) |
           (qint64(tm.hour()) << 11) | (qint64(tm.minute()) << 5) | qint64(tm.second() / 2);
}

} // namespace

QByteArray BuildNetscapeHtml(const TBookmarkItem* Root, qint64 Date) {
    QByteArray out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1> \r\n<TITLE>Bookmarks</TITLE> \r\n<H1>Bookmarks</H1> \r\n";
    if (Root)
        WriteNetscapeFolder(Root, true, QByteArray::number(Date), out);
    out += "</DL><p>";
    return out;
}

bool ParseYahooExport(const QByteArray& Xml, TBookmarkTree& Tree) {
    Tree.Clear();
    TXmlDocument doc;
    TXmlReadLimits limits;
    limits.MaxDepth = 2 * MaxYahooFolderDepth + 8;
    QString error;
    if (!doc.Parse(Xml, &error, limits) || !doc.Root) {
        ErrorLog(QStringLiteral("TYahooConnection.LoadBookmarks"),
                 QStringLiteral("The bookmark export could not be read: ") + error);
        return false;
    }
    for (const auto& child : doc.Root->Children)
        if (child->Name == QStringLiteral("folder"))
            ParseFolder(*child, Tree.RootItem(), Tree.RootItem(), 0);
    return true;
}

struct TYahooBookmarkTree::TUpload {
    std::shared_ptr<TYahooConnection> Connection;
    std::atomic<bool> Running{true};
    TInformHandler OnInform;
    TConnectionEndHandler OnEnd;
};

TYahooBookmarkTree::TYahooBookmarkTree(const QString& Title)
    : TBookmarkTree(new TYahooBookmarkItem(), Title), FOnLogin(DefaultLoginQuestion()) {}

void TYahooBookmarkTree::SetDefaultLoginQuestion(TLoginQuestion Question) {
    QMutexLocker g(&g_lock);
    g_loginQuestion = std::move(Question);
}

TYahooBookmarkTree::TLoginQuestion TYahooBookmarkTree::DefaultLoginQuestion() {
    QMutexLocker g(&g_lock);
    return g_loginQuestion;
}

TYahooBookmarkTree::~TYahooBookmarkTree() {
    StopUpload();
}

void TYahooBookmarkTree::StopUpload() {
    if (!FUpload)
        return;
    FUpload->Connection->Terminated = true;
    if (FUploadThread.joinable())
        FUploadThread.join();
    FError = FUpload->Connection->Error;
    FErrorCode = FUpload->Connection->ErrorCode;
    FUpload.reset();
}

bool TYahooBookmarkTree::IsUploading() const {
    return FUpload && FUpload->Running.load();
}

TYahooConnectionError TYahooBookmarkTree::Error() const {
    if (FUpload)
        return FUpload->Running.load() ? yheNone : FUpload->Connection->Error;
    return FError;
}

uint32_t TYahooBookmarkTree::ErrorCode() const {
    if (FUpload)
        return FUpload->Running.load() ? 0 : FUpload->Connection->ErrorCode;
    return FErrorCode;
}

bool TYahooBookmarkTree::Save(const TProgressHandler&) {
    StopUpload();
    FError = yheNone;
    FErrorCode = 0;
    QString user = FUser, password;
    if (!FOnLogin || !FOnLogin(user, password))
        return false;
    FUser = user;
    // The file is made here, so the upload never touches the tree.
    const QByteArray file = BuildNetscapeHtml(RootItem(), PackedFileDate(QDateTime::currentDateTime()));
    auto upload = std::make_shared<TUpload>();
    upload->Connection = std::make_shared<TYahooConnection>(YahooSettings(), user, password);
    password.fill(u'\0');
    upload->OnInform = FOnInform;
    upload->OnEnd = FOnConnectionEnd;
    FUpload = upload;
    const std::weak_ptr<TUpload> weak = upload;
    // Handlers run on the application's thread, and only while the tree still holds this upload.
    const auto post = [weak](std::function<void(TUpload&)> call) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [weak, call] {
                    if (auto u = weak.lock())
                        call(*u);
                },
                Qt::QueuedConnection);
    };
    TYahooConnection* connection = upload->Connection.get();
    FUploadThread = std::thread([upload = upload.get(), connection, file, post] {
        try {
            connection->Upload(file, [post](const QString& text) {
                post([text](TUpload& u) {
                    if (u.OnInform)
                        u.OnInform(text);
                });
            });
        } catch (...) {
            ErrorLog(QStringLiteral("TYahooConnection.Execute"), std::current_exception());
            connection->SetError(yheYahoo, 0);
        }
        if (connection->Error != yheNone)
            ErrorLog(QStringLiteral("TYahooConnection.SaveBookmarks"),
                     QStringLiteral("The upload failed: error %1, code %2")
                         .arg(int(connection->Error))
                         .arg(connection->ErrorCode));
        upload->Running = false;
        post([](TUpload& u) {
            if (u.OnEnd)
                u.OnEnd();
        });
    });
    return false;
}

QString TYahooBookmarkTree::ErrorMessage() const {
    switch (Error()) {
    case yheConnection:
        return QStringLiteral("Error - %1").arg(ErrorCode());
    case yheLogin:
        return QStringLiteral("Invalid username or password.");
    case yheHttp:
        return QStringLiteral("HTTP Error %1").arg(ErrorCode());
    case yheYahoo:
        return QStringLiteral("Server unable to process request at this time.");
    case yheNone:
        break;
    }
    return QString();
}

bool TYahooBookmarkTree::Load(const TProgressHandler& AProgressHandler) {
    StopUpload();
    FError = yheNone;
    FErrorCode = 0;
    if (CallProgress(AProgressHandler, 0))
        return false; // cancelled
    Clear();
    // The login question comes first: a refused question sends nothing at all.
    QString user = FUser, password;
    if (!FOnLogin || !FOnLogin(user, password))
        return false;
    FUser = user;
    const TYahooSettings settings = YahooSettings();
    auto connection = std::make_shared<TYahooConnection>(settings, user, password);
    password.fill(u'\0');
    std::optional<QByteArray> exported;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            if (!connection->Login()) {
                if (connection->Error == yheNone)
                    connection->SetError(yheLogin, 0);
            } else {
                exported = connection->Export();
            }
        } catch (...) {
            ErrorLog(QStringLiteral("TYahooConnection.Execute"), std::current_exception());
            connection->SetError(yheYahoo, 0);
        }
        finished = true;
    });
    QCoreApplication* app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    while (!finished.load()) {
        if (mainThread)
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    FError = connection->Error;
    FErrorCode = connection->ErrorCode;
    if (exported && !ParseYahooExport(*exported, *this) && FError == yheNone)
        FError = yheYahoo;
    const bool result = CountBookmarks(RootItem()) > 0;
    CallProgress(AProgressHandler, 100);
    return result;
}
