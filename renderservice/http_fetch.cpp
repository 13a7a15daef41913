#include "renderservice/http_fetch.h"

#include "renderservice/protocol/render_address_rules.h"

#include <QUrl>

#include <curl/curl.h>

#include <mutex>

#include <sys/socket.h>

namespace {

std::once_flag gCurlInit;
constexpr int MaxRedirects = 5;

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
        return 0; // aborts the transfer
    }
    sink->Body->append(data, qsizetype(n));
    return n;
}

struct TSocketRules {
    const QList<int>* RefusedPorts;
    bool Refused = false;
};

// Runs for every connection libcurl opens, with the address it resolved: a name that resolves
// to the manager's server or to a link-local address is refused here.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* rules = static_cast<TSocketRules*>(user);
    const sockaddr* a = &address->addr;
    if (RenderAddress::IsLinkLocalAddress(a) ||
        (RenderAddress::IsLoopbackAddress(a) &&
         rules->RefusedPorts->contains(RenderAddress::AddressPort(a)))) {
        rules->Refused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace

bool IsWebAddress(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

// One exchange without following redirects; location is set for a redirect.
THttpResult Exchange(const THttpRequest& request, const QString& address, QString& location) {
    THttpResult result;
    location.clear();
    if (!IsWebAddress(address)) {
        result.Error = QStringLiteral("not an http or https address");
        return result;
    }
    const QString refusal = RenderAddress::RefusalFor(address, request.RefusedPorts);
    if (!refusal.isEmpty()) {
        result.Error = QStringLiteral("refused: %1").arg(refusal);
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.Error = QStringLiteral("libcurl could not start a request");
        return result;
    }
    const QByteArray url = address.toUtf8();
    const QByteArray method = request.Method.toUtf8();
    TBodySink sink{&result.Body, request.MaxBodyBytes};
    TSocketRules rules{&request.RefusedPorts};
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(request.TimeoutMs, 10000)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) QuarnFavorites");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &rules);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.Method != QLatin1String("GET")) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
        if (request.Method == QLatin1String("POST") || !request.Body.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
            headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        }
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
    if (code == CURLE_OK) {
        result.Ok = true;
        char* redirect = nullptr;
        if (result.Status >= 300 && result.Status < 400 &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
            location = QString::fromUtf8(redirect);
    } else {
        result.Error = rules.Refused ? QStringLiteral("refused: the address resolves to the manager's own "
                                                      "server or to a link-local address")
                       : sink.TooLarge || code == CURLE_FILESIZE_EXCEEDED
                           ? QStringLiteral("the answer is larger than %1 bytes").arg(request.MaxBodyBytes)
                           : QString::fromUtf8(curl_easy_strerror(code));
        result.Body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

} // namespace

THttpResult HttpRequest(const THttpRequest& request) {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    QString address = request.Url;
    QString location;
    // Redirects are followed here, one at a time, so that every address is checked first.
    for (int hop = 0;; ++hop) {
        THttpResult result = Exchange(request, address, location);
        if (!result.Ok || location.isEmpty() || !request.FollowRedirects)
            return result;
        if (hop == MaxRedirects) {
            THttpResult tooMany;
            tooMany.Error = QStringLiteral("more than %1 redirects").arg(MaxRedirects);
            return tooMany;
        }
        address = location;
    }
}
