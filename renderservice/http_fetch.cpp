#include "renderservice/http_fetch.h"

#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

std::once_flag gCurlInit;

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

} // namespace

bool IsWebAddress(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

THttpResult HttpRequest(const THttpRequest& request) {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    THttpResult result;
    if (!IsWebAddress(request.Url)) {
        result.Error = QStringLiteral("not an http or https address");
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.Error = QStringLiteral("libcurl could not start a request");
        return result;
    }
    const QByteArray url = request.Url.toUtf8();
    const QByteArray method = request.Method.toUtf8();
    TBodySink sink{&result.Body, request.MaxBodyBytes};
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
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxBodyBytes));
    if (request.FollowRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    }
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
    } else {
        result.Error = sink.TooLarge || code == CURLE_FILESIZE_EXCEEDED
                           ? QStringLiteral("the answer is larger than %1 bytes").arg(request.MaxBodyBytes)
                           : QString::fromUtf8(curl_easy_strerror(code));
        result.Body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}
