#include "addin/addin_http.h"

#include "addin/page_capture.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include <sys/socket.h>

namespace {

struct TBodySink {
    QByteArray* Body;
    qint64 Max;
    bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TBodySink*>(user);
    const size_t n = size * count;
    if (qint64(sink->Body->size()) + qint64(n) > sink->Max) {
        sink->TooLarge = true;
        return 0; // ends the transfer
    }
    sink->Body->append(data, qsizetype(n));
    return n;
}

// Checks the address libcurl is about to connect to: a name may resolve to what its text hides.
struct TSocketRules {
    bool CheckIconRules = false;
    QList<int> ManagerPorts;
    bool Refused = false;
};

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* rules = static_cast<TSocketRules*>(user);
    const sockaddr* a = &address->addr;
    if (rules->CheckIconRules && (RenderAddress::IsLinkLocalAddress(a) ||
                                  (RenderAddress::IsLoopbackAddress(a) &&
                                   rules->ManagerPorts.contains(RenderAddress::AddressPort(a))))) {
        rules->Refused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct TExchange {
    QString Url;
    bool Post = false;
    QByteArray Body;
    QString Protocols; // "https" or "http,https"
    QString CAFile;
    qint64 MaxBytes = 0;
    bool IconRules = false;
};

struct TAnswer {
    long Status = 0;
    QByteArray Body;
    QString Location; // absolute, for a redirect
};

// One request without following redirects; throws on a failed exchange.
TAnswer Perform(const TExchange& x) {
    StartAddinServices();
    CURL* curl = curl_easy_init();
    if (!curl)
        throw EAddinHttpError("libcurl could not start a request");
    TAnswer answer;
    const QByteArray url = x.Url.toUtf8();
    const QByteArray protocols = x.Protocols.toLatin1();
    const QByteArray caFile = x.CAFile.toLocal8Bit();
    TBodySink sink{&answer.Body, x.MaxBytes};
    TSocketRules rules;
    rules.CheckIconRules = x.IconRules;
    rules.ManagerPorts = RenderAddress::ManagerPorts();
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.constData());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(TAddinHttpLimits::TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(10000));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) Quarnclip");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &rules);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(x.MaxBytes));
    if (x.Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, x.Body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(x.Body.size()));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
    QString error;
    if (code == CURLE_OK) {
        char* redirect = nullptr;
        if (answer.Status >= 300 && answer.Status < 400 &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
            answer.Location = QString::fromUtf8(redirect);
    } else if (rules.Refused) {
        error = QStringLiteral("refused: the address resolves to the manager's own server or to a link-local "
                               "address");
    } else if (sink.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        error = QStringLiteral("the answer is larger than %1 bytes").arg(x.MaxBytes);
    } else {
        error = QString::fromUtf8(curl_easy_strerror(code));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!error.isEmpty())
        throw EAddinHttpError(QStringLiteral("%1: %2").arg(x.Url, error).toStdString());
    return answer;
}

bool IsScheme(const QString& url, const char* scheme) {
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty() &&
           u.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

std::once_flag gStarted;
std::atomic<int> gStarts{0};

} // namespace

void StartAddinServices() {
    std::call_once(gStarted, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        ++gStarts;
    });
}

int AddinServicesStarts() {
    return gStarts.load();
}

QString LookUpServiceBase(const QString& entryAddress, const QString& caFile) {
    QString address = entryAddress;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    address += QStringLiteral("/gethost");
    TExchange x;
    x.Post = true;
    x.Body = QByteArrayLiteral("dummystr");
    x.Protocols = QStringLiteral("https");
    x.CAFile = caFile;
    x.MaxBytes = TAddinHttpLimits::MaxReplyBytes;
    QString base;
    for (int hop = 0;; ++hop) {
        if (!IsScheme(address, "https"))
            throw EAddinHttpError(QStringLiteral("%1: the online service is reached only over https")
                                      .arg(address)
                                      .toStdString());
        x.Url = address;
        const TAnswer answer = Perform(x);
        if (answer.Location.isEmpty()) {
            if (answer.Status >= 400 || answer.Status < 100)
                throw EAddinHttpError(
                    QStringLiteral("%1: HTTP status %2").arg(address).arg(answer.Status).toStdString());
            return base;
        }
        if (hop == TAddinHttpLimits::MaxRedirects)
            throw EAddinHttpError(
                QStringLiteral("more than %1 redirects").arg(TAddinHttpLimits::MaxRedirects).toStdString());
        base = answer.Location;
        address = answer.Location;
        // 307 and 308 repeat the post; the others ask for the new address.
        if (answer.Status != 307 && answer.Status != 308) {
            x.Post = false;
            x.Body.clear();
        }
    }
}

bool FetchIcon(const QString& address, QByteArray& bytes) {
    bytes.clear();
    TExchange x;
    x.Protocols = QStringLiteral("http,https");
    x.MaxBytes = TAddinHttpLimits::MaxIconBytes;
    x.IconRules = true;
    QString url = address;
    for (int hop = 0; hop <= TAddinHttpLimits::MaxRedirects; ++hop) {
        const QString refusal = IconAddressRefusal(url);
        if (!refusal.isEmpty())
            throw EAddinHttpError(QStringLiteral("%1: %2").arg(url, refusal).toStdString());
        x.Url = url;
        TAnswer answer = Perform(x);
        if (answer.Location.isEmpty()) {
            if (answer.Status != 200)
                return false;
            bytes = std::move(answer.Body);
            return true;
        }
        url = answer.Location;
    }
    throw EAddinHttpError(
        QStringLiteral("more than %1 redirects").arg(TAddinHttpLimits::MaxRedirects).toStdString());
}
