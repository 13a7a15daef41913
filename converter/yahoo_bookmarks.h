#pragma once
// The online bookmark service as one more import source: TYahooBookmarkTree::Load logs in
// through the service's web login form and reads the XML export of all bookmarks into the tree
// (every item from the source bsYahoo). Save uploads a tree through the service's import form as
// a Netscape bookmark file, in the background (the converter itself only loads).
//
// Safety: the service is reached over HTTPS only, with the certificate verified (the configured
// CA file or the system's trust store) and TLS 1.2 or later; redirects are followed only to
// https addresses. Cookies live in the connection's memory and end with it. Replies are read
// with limits on size and nesting. A refused login question ends the load before any request,
// so no credentials are sent.
#include "common/bookmarks/bookmark_tree.h"
#include "exchange/online/online_messenger.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Where the service is: the service's own addresses, which the program does not change (tests
// point them at a loopback peer through SetYahooSettings).
struct TYahooSettings {
    QString BookmarkHost = QStringLiteral("https://bookmarks.yahoo.com"); // serves the export
    QString LoginAddress = QStringLiteral("https://login.yahoo.com/config/login");
    QString StartPage = QStringLiteral("https://bookmarks.yahoo.com/");
    TRMPTransportSecurity Security;
    // A request fails when no data moves for this long (its connection alike); a large export
    // that keeps arriving takes as long as it needs.
    int TimeOutMs = 10000;
    qint64 MaxReplyBytes = 32LL * 1024 * 1024;
};
void SetYahooSettings(const TYahooSettings& Settings);
TYahooSettings YahooSettings();

enum TYahooConnectionError { yheNone, yheConnection, yheLogin, yheHttp, yheYahoo };

// Headers of every request once the first form has been posted (the login form's own GET goes
// before it with the client's plain defaults, as the service's toolbar did).
inline constexpr const char* YahooUserAgent = "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.8.1.12) "
                                              "Gecko/20080201 Firefox/2.0.0.12 YahooToolbarFF";
inline constexpr const char* YahooAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char* YahooAcceptLanguage = "ru,en-us;q=0.7,en;q=0.3";
inline constexpr const char* YahooAcceptCharset = "windows-1251,utf-8;q=0.7,*;q=0.7";
// Before the first post.
inline constexpr const char* YahooPlainUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char* YahooPlainAccept = "text/html, */*";
// Redirects followed by one request at most.
constexpr long MaxYahooRedirects = 5;

// Deepest folder nesting read from an export.
constexpr int MaxYahooFolderDepth = 256;

class TYahooBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TYahooBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsYahoo; }
    QString YahooFID; // the service's folder id (folders only)
};

class TYahooBookmarkTree : public TBookmarkTree {
public:
    // Asks the user for login and password (on the calling thread); false cancels.
    using TLoginQuestion = std::function<bool(QString& User, QString& Password)>;
    // The question every new tree starts with: the program installs its login window here (the
    // library itself shows none). Without one a tree asks nothing, sends nothing and loads nothing.
    static void SetDefaultLoginQuestion(TLoginQuestion Question);
    static TLoginQuestion DefaultLoginQuestion();
    using TInformHandler = std::function<void(const QString& Text)>;
    using TConnectionEndHandler = std::function<void()>;

    explicit TYahooBookmarkTree(const QString& Title = QString());
    // Stops a running upload and waits for its thread.
    ~TYahooBookmarkTree() override;

    void SetOnConnectionLogin(TLoginQuestion Question) { FOnLogin = std::move(Question); }
    void SetUser(const QString& User) { FUser = User; }
    // Both run on the thread that owns the application object, after the upload told them.
    void SetOnInform(TInformHandler Handler) { FOnInform = std::move(Handler); }
    void SetOnConnectionEnd(TConnectionEndHandler Handler) { FOnConnectionEnd = std::move(Handler); }

    // Logs in and reads the export while the calling thread keeps handling its events. True
    // when the tree holds at least one bookmark afterwards.
    bool Load(const TProgressHandler& AProgressHandler = {}) override;
    // Asks the login question, writes the tree as a bookmark file and starts its upload in the
    // background; returns false at once (the upload's outcome comes later: IsUploading turns
    // false, Error tells how it went and the end handler runs). A refused question sends nothing.
    // A running upload is stopped first.
    bool Save(const TProgressHandler& AProgressHandler = {}) override;
    bool CanSave() override { return true; }
    bool IsUploading() const;

    TYahooConnectionError Error() const;
    uint32_t ErrorCode() const;
    QString ErrorMessage() const;

    // Upload attempts before giving up, and the pause between them.
    static constexpr int MaxUploadAttempts = 5;

private:
    struct TUpload;
    void StopUpload();

    TLoginQuestion FOnLogin;
    TInformHandler FOnInform;
    TConnectionEndHandler FOnConnectionEnd;
    QString FUser;
    TYahooConnectionError FError = yheNone;
    uint32_t FErrorCode = 0;
    std::shared_ptr<TUpload> FUpload;
    std::thread FUploadThread;
};

// The Netscape bookmark file of the tree below Root: each folder (not the root) as an H3 line
// and a DL list holding first its sub-folders, then its bookmarks; titles and addresses are
// HTML-escaped, so no title or address can add markup. Date is the ADD_DATE of every line.
QByteArray BuildNetscapeHtml(const TBookmarkItem* Root, qint64 Date);

// Form encoding of a value's UTF-8 bytes: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank
// becomes "+", every other byte "%" and two upper-case hexadecimal digits.
QByteArray YahooFormEncode(const QString& Value);
// Finds Name (any letter case) followed by "=" or a blank and gives the text between the next
// two double quotes; a name inside a longer word is passed over.
bool FindAttributeValue(const QString& Fragment, const QString& Name, QString& Value);
// The ValueAttr of the first <Element ...> whose KeyAttr is KeyValue; empty when none. Element
// and attribute names are found without regard to case; values keep their letter case.
QString FindElementAttribute(const QString& Html, const QString& Element, const QString& KeyAttr,
                             const QString& KeyValue, const QString& ValueAttr);
// Reads an export document into the tree's root (cleared first); false when it is not a
// readable export.
bool ParseYahooExport(const QByteArray& Xml, TBookmarkTree& Tree);
