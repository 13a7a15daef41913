#include "converter/conv_protocol.h"

#include "common/base/check_sum.h"
#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "converter/conv_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <chrono>
#include <curl/curl.h>

namespace {

QMutex g_protocolSettingsLock;
TConvServiceSettings g_settings;

struct TTransfer {
    QByteArray Body;
    QList<QByteArray> Headers;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    constexpr qsizetype MaxReply = 64 * 1024 * 1024;
    if (t->Body.size() + qsizetype(size * count) > MaxReply)
        return 0; // a reply this large is not ours: the transfer fails
    t->Body.append(data, qsizetype(size * count));
    return size * count;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/"))
        t->Headers.clear(); // only the headers of the final answer count
    t->Headers.append(line);
    return size * count;
}

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString ReasonPhrase(const QList<QByteArray>& headers) {
    for (const QByteArray& line : headers)
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            return parts.size() > 2 ? QString::fromLatin1(parts.mid(2).join(' ')) : QString();
        }
    return QString();
}

// Why a 200 reply cannot be the service's document before it is parsed (empty: it may be).
QString ForeignReplyReason(const QByteArray& body, const QString& contentType) {
    if (body.trimmed().isEmpty())
        return QStringLiteral("empty body");
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    if (!type.isEmpty() && type != QLatin1String("text/xml") && type != QLatin1String("application/xml"))
        return QStringLiteral("content type ") + type;
    return QString();
}

void LogPostFailed(long status, const QString& reason) {
    ErrorLog(QStringLiteral("THttpDataSender.HttpClientRequestDone"),
             QStringLiteral("Post failed with error: ") + QString::number(status) + reason);
}

} // namespace

void SetConvServiceSettings(const TConvServiceSettings& Settings) {
    QMutexLocker g(&g_protocolSettingsLock);
    g_settings = Settings;
}

TConvServiceSettings ConvServiceSettings() {
    QMutexLocker g(&g_protocolSettingsLock);
    return g_settings;
}

int32_t RMPResult(TRMPStorage& Storage) {
    TSkinElement* root = Storage.EnsureRoot();
    auto* p = root->PropertyAs<TSkinIntegerProperty>(QStringLiteral("Result"));
    return p ? p->GetAsInteger() : 0;
}

QString FindHeaderValue(const QList<QByteArray>& HeaderLines, const QByteArray& Name) {
    for (const QByteArray& line : HeaderLines) {
        const int colon = int(line.indexOf(':'));
        if (colon <= 0 || line.left(colon).trimmed().compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        while (value.endsWith('\n') || value.endsWith('\r'))
            value.chop(1);
        int start = 0;
        while (start < value.size() && (value[start] == ' ' || value[start] == '\t'))
            ++start;
        return QString::fromUtf8(value.mid(start));
    }
    return QString();
}

THttpDataSender::THttpDataSender(const TRMPTransportSecurity& Security, int TimeOutMs)
    : FSecurity(Security), FTimeOutMs(TimeOutMs) {}

THttpDataSender::~THttpDataSender() = default;

uint32_t THttpDataSender::SendCommand(const QString& AUrl, const QString& ACommand, TRMPStorage* AInData,
                                      std::unique_ptr<TRMPStorage>& AOutData,
                                      const TConvNeedToBreak& NeedToBreak) {
    AOutData.reset();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TRMPStorage> own;
    TRMPStorage* request = AInData;
    if (!request) {
        own = CreateRMPStorage();
        request = own.get();
    }
    request->SetCommand(ACommand);
    request->SetReadableFormat(false);
    const QByteArray body = request->SaveToXML();

    if (!AUrl.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        ErrorLog(QStringLiteral("THttpDataSender.SendCommand"),
                 QStringLiteral("Refused to send a command to an address that is not https: ") + AUrl);
        return ConvCode::ServerError;
    }

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        return ConvCode::Error;
    }
    TTransfer transfer;
    const QByteArray url = AUrl.toUtf8();
    const QByteArray caFile = QFile::encodeName(FSecurity.CAFile);
    const QByteArray pin = FSecurity.PinnedPublicKey.toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    if (!pin.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_multi_add_handle(multi, easy);

    enum { Processing, Completed, Failed, TimedOut, Cancelled } state = Processing;
    CURLcode curlResult = CURLE_OK;
    const bool mainThread = OnMainThread();
    while (state == Processing) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE) {
                curlResult = msg->data.result;
                state = curlResult == CURLE_OK ? Completed : Failed;
            }
        if (state != Processing)
            break;
        const bool cancel = NeedToBreak && NeedToBreak();
        const bool timedOut =
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(FTimeOutMs);
        if (timedOut) {
            state = TimedOut; // the time-out wins when both hold
            break;
        }
        if (cancel) {
            state = Cancelled;
            break;
        }
        if (mainThread)
            QCoreApplication::processEvents();
        curl_multi_poll(multi, nullptr, 0, PollMs, nullptr);
    }
    long status = 0;
    if (state == Completed)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy); // aborts a transfer still under way
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);

    switch (state) {
    case TimedOut:
        return ConvCode::ServerTimeout;
    case Cancelled:
        return ConvCode::Breaked;
    case Failed:
        ErrorLog(QStringLiteral("THttpDataSender.HttpClientRequestDone"),
                 QStringLiteral("Post failed with error #") + QString::number(int(curlResult)) +
                     QStringLiteral(" (") + QString::fromUtf8(curl_easy_strerror(curlResult)) +
                     QStringLiteral(")"));
        return ConvCode::ServerError;
    case Processing:
    case Completed:
        break;
    }
    if (status == 204) {
        const QString location = FindHeaderValue(transfer.Headers, "Location");
        if (location.isEmpty()) {
            LogPostFailed(status, ReasonPhrase(transfer.Headers));
            return ConvCode::ServerError;
        }
        FRedirectLocation = location;
        return ConvCode::Success;
    }
    if (status != 200) {
        LogPostFailed(status, ReasonPhrase(transfer.Headers));
        return ConvCode::ServerError;
    }
    // A 200 reply is the service's document; anything else (an empty or cut-off body, plain text,
    // an HTML or XHTML page a proxy answers with, a document with another root such as <error/>)
    // is a failure of the request, never a success.
    const QString why = ForeignReplyReason(transfer.Body, FindHeaderValue(transfer.Headers, "Content-Type"));
    auto reply = std::make_unique<TRMPStorage>();
    if (!why.isEmpty() || !reply->LoadFromXML(transfer.Body) || !reply->RootSkinElement() ||
        reply->RootSkinElement()->SkinName() != RMPRootName) {
        ErrorLog(QStringLiteral("THttpDataSender.HttpClientRequestDone"),
                 QStringLiteral("The reply to the command %1 is not the service's answer (%2; %3 bytes)")
                     .arg(ACommand, why.isEmpty() ? QStringLiteral("not a document of the service") : why)
                     .arg(transfer.Body.size()));
        return ConvCode::Error;
    }
    const uint32_t code = uint32_t(RMPResult(*reply));
    AOutData = std::move(reply);
    return code;
}

// ---------------------------------------------------------------------------------------------

uint32_t TConvAccountClient::RequestDataHost(QString& Base, const TConvNeedToBreak& NeedToBreak) {
    Base.clear();
    THttpDataSender sender;
    std::unique_ptr<TRMPStorage> reply;
    QString entry = ConvServiceSettings().EntryAddress;
    while (entry.endsWith(u'/'))
        entry.chop(1);
    const uint32_t code = sender.SendCommand(entry + QStringLiteral("/gethost"), QStringLiteral("gethost"),
                                             nullptr, reply, NeedToBreak);
    if (code != ConvCode::Success)
        return code;
    const QString location = sender.RedirectLocation();
    if (!location.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        ErrorLog(QStringLiteral("TMainForm.RequestDataHost"),
                 QStringLiteral("The service named a data host that is not an https address: ") + location);
        return ConvCode::ServerError;
    }
    Base = location;
    return code;
}

uint32_t TConvAccountClient::SendToDataHost(const QString& Command, TRMPStorage& Request,
                                            std::unique_ptr<TRMPStorage>& Reply,
                                            const TConvNeedToBreak& NeedToBreak) {
    THttpDataSender sender;
    QString base = FRedirHost;
    while (base.endsWith(u'/'))
        base.chop(1);
    return sender.SendCommand(base + QStringLiteral("/conv.func"), Command, &Request, Reply, NeedToBreak);
}

uint32_t TConvAccountClient::CreateNewAccount(const QString& FullName, const QString& Login,
                                              const QString& Password, bool AdminInfo, bool PartnersInfo,
                                              const TConvNeedToBreak& NeedToBreak) {
    try {
        FRedirHost.clear();
        uint32_t code = RequestDataHost(FRedirHost, NeedToBreak);
        if (code != ConvCode::Success)
            return code;
        FSessionID = TGUID();
        std::unique_ptr<TRMPStorage> request = CreateRMPStorage();
        TSkinElement* root = request->EnsureRoot();
        root->WriteWideStringProperty(QStringLiteral("UserName"), FullName, true);
        root->WriteWideStringProperty(QStringLiteral("Login"), Login, true);
        root->WriteWideStringProperty(QStringLiteral("Passwd"), Password, true);
        root->WriteWideStringProperty(QStringLiteral("RegInfo"), QStringLiteral("temp"), true);
        root->WriteBooleanProperty(QStringLiteral("AdminInfo"), AdminInfo, true);
        root->WriteBooleanProperty(QStringLiteral("PartnersInfo"), PartnersInfo, true);
        root->WriteIntegerProperty(QStringLiteral("InfoLang"), 0, true);
        std::unique_ptr<TRMPStorage> reply;
        code = SendToDataHost(QStringLiteral("addnewaccount"), *request, reply, NeedToBreak);
        if (code == ConvCode::Success && reply)
            FSessionID = reply->EnsureRoot()->ReadGUIDProperty(QStringLiteral("SessionID"), TGUID());
        return code;
    } catch (...) {
        ErrorLog(QStringLiteral("TMainForm.CreateNewAccount"), std::current_exception());
        throw;
    }
}

uint32_t TConvAccountClient::ConnectToExistingAccount(const QString& Login, const QString& Password,
                                                      const TConvNeedToBreak& NeedToBreak) {
    try {
        FRedirHost.clear();
        uint32_t code = RequestDataHost(FRedirHost, NeedToBreak);
        if (code != ConvCode::Success)
            return code;
        FSessionID = TGUID();
        std::unique_ptr<TRMPStorage> request = CreateRMPStorage();
        TSkinElement* root = request->EnsureRoot();
        root->WriteWideStringProperty(QStringLiteral("Login"), Login, true);
        root->WriteInt64Property(QStringLiteral("PasswdCRC"), int64_t(WideStringCRC64(Password)), true);
        std::unique_ptr<TRMPStorage> reply;
        code = SendToDataHost(QStringLiteral("replybylogin"), *request, reply, NeedToBreak);
        if (code == ConvCode::Success && reply)
            FSessionID = reply->EnsureRoot()->ReadGUIDProperty(QStringLiteral("SessionID"), TGUID());
        return code;
    } catch (...) {
        ErrorLog(QStringLiteral("TMainForm.ConnectToExistingAccount"), std::current_exception());
        return ConvCode::Error;
    }
}

uint32_t TConvAccountClient::SendRemindPasswdEmail(const QString& Login,
                                                   const TConvNeedToBreak& NeedToBreak) {
    try {
        FRedirHost.clear();
        uint32_t code = RequestDataHost(FRedirHost, NeedToBreak);
        if (code != ConvCode::Success)
            return code;
        std::unique_ptr<TRMPStorage> request = CreateRMPStorage();
        request->EnsureRoot()->WriteWideStringProperty(QStringLiteral("Login"), Login, true);
        std::unique_ptr<TRMPStorage> reply;
        return SendToDataHost(QStringLiteral("remindpasswd"), *request, reply, NeedToBreak);
    } catch (...) {
        ErrorLog(QStringLiteral("TMainForm.SendRemindPasswdEmail"), std::current_exception());
        return ConvCode::Error;
    }
}

uint32_t TConvAccountClient::CloseUserSession(const TConvNeedToBreak& NeedToBreak) {
    if (FSessionID.IsNull())
        return ConvCode::Success;
    uint32_t code = ConvCode::NotSent;
    try {
        std::unique_ptr<TRMPStorage> request = CreateRMPStorage();
        request->EnsureRoot()->WriteGUIDProperty(QStringLiteral("SessionID"), FSessionID, true);
        FSessionID = TGUID();
        std::unique_ptr<TRMPStorage> reply;
        code = SendToDataHost(QStringLiteral("closesession"), *request, reply, NeedToBreak);
    } catch (...) {
        ErrorLog(QStringLiteral("TMainForm.CloseUserSession"), std::current_exception());
    }
    return code;
}

// ---------------------------------------------------------------------------------------------

namespace {
QString WithCode(const QString& text, uint32_t code) {
    QString result = text;
    if (!result.isEmpty())
        result += QStringLiteral("\r\n");
    return result + ConvMessage(1) + u' ' + QString::number(code);
}
} // namespace

QString GetAccountErrorText(uint32_t Code) {
    QString text;
    switch (Code) {
    case ConvCode::ServerError:
    case ConvCode::ServerTimeout:
        text = ConvMessage(2);
        break;
    case ConvCode::Breaked:
        text = ConvMessage(3);
        break;
    case ConvCode::IncorrectInput:
        text = ConvMessage(4);
        break;
    case ConvCode::NoSuchAccount:
    case ConvCode::NoSuchAccount2:
        text = ConvCaption(20);
        break;
    case ConvCode::WrongPassword:
        text = ConvCaption(21);
        break;
    default:
        break;
    }
    return WithCode(text, Code);
}

QString GetTransferErrorText(uint32_t Code) {
    QString text;
    switch (Code) {
    case 1:
        text = ConvMessage(6);
        break;
    case 3:
        text = ConvMessage(7);
        break;
    case ConvCode::Breaked:
        text = ConvMessage(3);
        break;
    case ConvCode::IncorrectInput:
        text = ConvMessage(4);
        break;
    case ConvCode::NoSuchAccount:
        text = ConvCaption(20);
        break;
    default:
        break;
    }
    return WithCode(text, Code);
}
