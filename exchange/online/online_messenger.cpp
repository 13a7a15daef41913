#include "exchange/online/online_messenger.h"

#include "common/base/logger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>
#include <curl/curl.h>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace {

QMutex gSecurityLock;
TRMPTransportSecurity gSecurity;

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr char kMagic[4] = {'Q', 'R', 'M', 'P'};
constexpr uint16_t kVersion = 1;

uint32_t Seal(const char* data, qsizetype size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

} // namespace

void SetRMPTransportSecurity(const TRMPTransportSecurity& Security) {
    QMutexLocker lock(&gSecurityLock);
    gSecurity = Security;
}

TRMPTransportSecurity RMPTransportSecurity() {
    QMutexLocker lock(&gSecurityLock);
    return gSecurity;
}

// ---------------------------------------------------------------------------------------------
// Framing

QByteArray RMPFrame::Encode(const TMCMessage& Msg, uint16_t Flags) {
    const qsizetype n = Msg.Data.size();
    if (n < 0 || quint64(n) > MaxDataSize)
        throw std::length_error("message data block too large");
    QByteArray out(HeaderSize + n + TrailerSize, '\0');
    char* p = out.data();
    memcpy(p, kMagic, 4);
    qToLittleEndian<quint16>(kVersion, p + 4);
    qToLittleEndian<quint16>(Flags, p + 6);
    qToLittleEndian<quint32>(Msg.MsgCode, p + 8);
    qToLittleEndian<quint32>(Msg.Param1, p + 12);
    qToLittleEndian<quint32>(Msg.Param2, p + 16);
    qToLittleEndian<quint32>(Msg.Result, p + 20);
    qToLittleEndian<quint32>(Msg.MsgID, p + 24);
    qToLittleEndian<quint32>(quint32(n), p + 28);
    if (n > 0)
        memcpy(p + HeaderSize, Msg.Data.constData(), size_t(n));
    qToLittleEndian<quint32>(Seal(p, HeaderSize + n), p + HeaderSize + n);
    return out;
}

std::optional<TMCMessage> RMPFrame::Decode(const QByteArray& Bytes, uint16_t* Flags) {
    const qsizetype total = Bytes.size();
    if (total < HeaderSize + TrailerSize)
        return std::nullopt;
    const char* p = Bytes.constData();
    if (memcmp(p, kMagic, 4) != 0 || qFromLittleEndian<quint16>(p + 4) != kVersion)
        return std::nullopt;
    const quint32 n = qFromLittleEndian<quint32>(p + 28);
    if (n > MaxDataSize || quint64(total) != quint64(HeaderSize) + n + TrailerSize)
        return std::nullopt;
    if (qFromLittleEndian<quint32>(p + HeaderSize + n) != Seal(p, HeaderSize + qsizetype(n)))
        return std::nullopt;
    TMCMessage m;
    m.MsgCode = qFromLittleEndian<quint32>(p + 8);
    m.Param1 = qFromLittleEndian<quint32>(p + 12);
    m.Param2 = qFromLittleEndian<quint32>(p + 16);
    m.Result = qFromLittleEndian<quint32>(p + 20);
    m.MsgID = qFromLittleEndian<quint32>(p + 24);
    m.Data = Bytes.mid(HeaderSize, qsizetype(n));
    if (Flags)
        *Flags = qFromLittleEndian<quint16>(p + 6);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Destination

std::optional<TRMPDestination> TRMPDestination::Parse(const QString& Text) {
    const qsizetype bar = Text.indexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    const QString addr = Text.left(bar);
    TRMPDestination d;
    d.Queue = Text.mid(bar + 1);
    const qsizetype first = addr.indexOf(u':');
    const qsizetype last = addr.lastIndexOf(u':');
    if (first <= 0 || last <= first)
        return std::nullopt;
    d.Transport = addr.left(first);
    d.Host = addr.mid(first + 1, last - first - 1);
    bool ok = false;
    d.Port = addr.mid(last + 1).toInt(&ok);
    if (!ok || d.Port <= 0 || d.Port > 65535 || d.Host.isEmpty() || d.Queue.isEmpty())
        return std::nullopt;
    // The host and queue become parts of a URL: only plain host names, addresses and queue names.
    for (QChar c : d.Host)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'[' || c == u']' || c == u':') ||
            c.unicode() > 127)
            return std::nullopt;
    for (QChar c : d.Queue)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-') || c.unicode() > 127)
            return std::nullopt;
    return d;
}

QString TRMPDestination::Url() const {
    return QStringLiteral("https://%1:%2/rmp/%3").arg(Host).arg(Port).arg(Queue);
}

// ---------------------------------------------------------------------------------------------
// Messenger

struct TRMPMessenger::TTransfer {
    uint32_t ID = 0;
    bool IsPost = false;
    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    QByteArray Request;
    QByteArray Response;
    bool ResponseTooLarge = false;
    TMsgCallback OnComplete = nullptr, OnTimeOut = nullptr, OnError = nullptr;
    void* UserData = nullptr;
    // Outcome once finished: 0 running, 1 completed, 2 time-out, 3 error.
    int State = 0;
    TMCMessage Reply;

    ~TTransfer() {
        if (Easy)
            curl_easy_cleanup(Easy);
        if (Headers)
            curl_slist_free_all(Headers);
    }
};

namespace {
size_t WriteBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* t = static_cast<QByteArray*>(userdata);
    const size_t n = size * nmemb;
    if (quint64(t->size()) + n >
        quint64(RMPFrame::HeaderSize) + RMPFrame::MaxDataSize + RMPFrame::TrailerSize)
        return 0; // refuse an oversized reply: the transfer fails
    t->append(ptr, qsizetype(n));
    return n;
}
} // namespace

TRMPMessenger::TRMPMessenger(const TRMPTransportSecurity& Security) : FSecurity(Security) {
    EnsureCurlInitialized();
    FMulti = curl_multi_init();
    if (!FMulti)
        throw std::runtime_error("curl_multi_init failed");
}

TRMPMessenger::~TRMPMessenger() {
    for (auto& [id, t] : FTransfers)
        if (t->Easy && t->State == 0)
            curl_multi_remove_handle(static_cast<CURLM*>(FMulti), t->Easy);
    FTransfers.clear();
    curl_multi_cleanup(static_cast<CURLM*>(FMulti));
}

void TRMPMessenger::StartTransfer(std::unique_ptr<TTransfer> t, const QString& Destination) {
    TTransfer& tr = *t;
    FTransfers[tr.ID] = std::move(t);
    const auto dest = TRMPDestination::Parse(Destination);
    if (!dest || dest->Transport.compare(QLatin1String("HTTPS"), Qt::CaseInsensitive) != 0) {
        ErrorLog("TRMPMessenger.SendMessage", "Invalid destination: " + Destination);
        tr.State = 3;
        return;
    }
    CURL* e = curl_easy_init();
    if (!e) {
        tr.State = 3;
        return;
    }
    tr.Easy = e;
    const QByteArray url = dest->Url().toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, url.constData()); // copied by libcurl
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray caFile = FSecurity.CAFile.toLocal8Bit();
    const QByteArray pin = FSecurity.PinnedPublicKey.toLatin1();
    if (!pin.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, pin.constData());
        const long chain = caFile.isEmpty() ? 0L : 1L;
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, chain);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, chain ? 2L : 0L);
    } else {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData());
    tr.Headers = curl_slist_append(nullptr, "Content-Type: application/x-quarn-rmp");
    tr.Headers = curl_slist_append(tr.Headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, tr.Headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quarn Favorites");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, tr.Request.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(tr.Request.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &tr.Response);
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(uintptr_t(tr.ID)));
    if (curl_multi_add_handle(static_cast<CURLM*>(FMulti), e) != CURLM_OK) {
        tr.State = 3;
        curl_easy_cleanup(e);
        tr.Easy = nullptr;
    }
}

uint32_t TRMPMessenger::SendMessageCallback(const QString& Destination, TMCMessage& Msg,
                                            TMsgCallback OnComplete, TMsgCallback OnTimeOut,
                                            TMsgCallback OnError, void* UserData, uint32_t TimeOutMs) {
    auto t = std::make_unique<TTransfer>();
    t->ID = FNextID++;
    if (FNextID == 0)
        FNextID = 1;
    Msg.MsgID = t->ID;
    t->Request = RMPFrame::Encode(Msg, 0);
    t->OnComplete = OnComplete;
    t->OnTimeOut = OnTimeOut;
    t->OnError = OnError;
    t->UserData = UserData;
    const uint32_t id = t->ID;
    StartTransfer(std::move(t), Destination);
    if (CURL* e = FTransfers[id]->Easy) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(TimeOutMs));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(TimeOutMs));
    }
    return id;
}

uint32_t TRMPMessenger::PostMessage(const QString& Destination, const TMCMessage& Msg, uint32_t TimeOutMs) {
    auto t = std::make_unique<TTransfer>();
    t->ID = FNextID++;
    if (FNextID == 0)
        FNextID = 1;
    TMCMessage copy = Msg;
    copy.MsgID = t->ID;
    t->Request = RMPFrame::Encode(copy, RMPFrame::FlagPost);
    t->IsPost = true;
    const uint32_t id = t->ID;
    StartTransfer(std::move(t), Destination);
    if (CURL* e = FTransfers[id]->Easy) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(TimeOutMs));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(TimeOutMs));
    }
    return id;
}

void TRMPMessenger::FinishTransfer(TTransfer& t, int CurlCode) {
    long status = 0;
    curl_easy_getinfo(t.Easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(static_cast<CURLM*>(FMulti), t.Easy);
    curl_easy_cleanup(t.Easy);
    t.Easy = nullptr;
    t.Reply = TMCMessage();
    t.Reply.MsgID = t.ID;
    if (CurlCode == CURLE_OPERATION_TIMEDOUT) {
        t.State = 2;
        return;
    }
    if (CurlCode != CURLE_OK) {
        ErrorLog("TRMPMessenger.DispatchMessages",
                 QStringLiteral("Transfer failed: %1")
                     .arg(QString::fromUtf8(curl_easy_strerror(CURLcode(CurlCode)))));
        t.State = 3;
        return;
    }
    if (t.IsPost) {
        t.State = status >= 200 && status < 300 ? 1 : 3;
        return;
    }
    if (status != 200) {
        ErrorLog("TRMPMessenger.DispatchMessages",
                 QStringLiteral("Server answered HTTP status %1").arg(status));
        t.State = 3;
        return;
    }
    uint16_t flags = 0;
    auto reply = RMPFrame::Decode(t.Response, &flags);
    if (!reply || !(flags & RMPFrame::FlagReply)) {
        ErrorLog("TRMPMessenger.DispatchMessages", "The server's reply is not a valid message frame");
        t.State = 3;
        return;
    }
    t.Reply = std::move(*reply);
    t.Reply.MsgID = t.ID;
    t.State = 1;
}

void TRMPMessenger::Perform() {
    CURLM* m = static_cast<CURLM*>(FMulti);
    int running = 0;
    curl_multi_perform(m, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        void* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(priv));
        auto it = FTransfers.find(id);
        if (it == FTransfers.end() || it->second->Easy != msg->easy_handle)
            continue;
        FinishTransfer(*it->second, int(msg->data.result));
    }
    // Posted messages that ended are forgotten (they count as sent).
    for (auto it = FTransfers.begin(); it != FTransfers.end();)
        it = (it->second->IsPost && it->second->State != 0) ? FTransfers.erase(it) : std::next(it);
}

bool TRMPMessenger::IsMessageSent(uint32_t MsgID) {
    Perform();
    auto it = FTransfers.find(MsgID);
    return it == FTransfers.end() || it->second->State != 0;
}

void TRMPMessenger::CancelMessage(uint32_t MsgID) {
    auto it = FTransfers.find(MsgID);
    if (it == FTransfers.end())
        return;
    if (it->second->Easy)
        curl_multi_remove_handle(static_cast<CURLM*>(FMulti), it->second->Easy);
    FTransfers.erase(it);
}

void TRMPMessenger::DispatchMessages() {
    Perform();
    std::vector<std::unique_ptr<TTransfer>> done;
    for (auto it = FTransfers.begin(); it != FTransfers.end();) {
        if (it->second->State != 0 && !it->second->IsPost) {
            done.push_back(std::move(it->second));
            it = FTransfers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& t : done) {
        TMsgCallback cb = t->State == 1 ? t->OnComplete : t->State == 2 ? t->OnTimeOut : t->OnError;
        if (cb)
            cb(t->UserData, t->Reply);
    }
}

void TRMPMessenger::Wait(int Ms) {
    int numfds = 0;
    curl_multi_poll(static_cast<CURLM*>(FMulti), nullptr, 0, Ms, &numfds);
}
