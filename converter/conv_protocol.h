#pragma once
// The converter's protocol with the online service: HTTPS POST requests whose bodies are XML
// documents of named, typed fields (a TRMPStorage written as XML), one request at a time, with a
// time-out and the caller's cancel test.
//
// A host lookup at the service's entry address ("/gethost", answered with 204 and a Location)
// names the data host; every command then goes to the data host's "/conv.func".
//
// Security: only https addresses are requested, the server's certificate is verified (against
// the configured CA file, or the system's trust store) with its host name, TLS 1.2 or later, no
// redirect is followed, and a data host that is not an https address is refused. Request and
// reply bodies (which carry the password and its checksum) are never logged.
#include "exchange/online/online_messenger.h"
#include "exchange/online/rmp_storage.h"
#include "platform/guid.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// Result codes besides the server's own.
namespace ConvCode {
constexpr uint32_t Success = 0;
constexpr uint32_t ServerError = 0x4000;   // network failure, an HTTP status other than 200/204, ...
constexpr uint32_t ServerTimeout = 0x4001; // no answer within the time-out
constexpr uint32_t Error = 0x4002;         // any other outcome (an unreadable reply among them)
constexpr uint32_t Breaked = 0x4003;       // cancelled by the caller
constexpr uint32_t NotSent = 0x7FFFFFFF;
// Server codes the converter interprets.
constexpr uint32_t IncorrectInput = 0x100001;
constexpr uint32_t NoSuchAccount = 0x100002;
constexpr uint32_t AccountExists = 0x100003;
constexpr uint32_t WrongPassword = 0x100004;
constexpr uint32_t NoSuchAccount2 = 0x100005;
} // namespace ConvCode

// The caller's cancel test; asked every round while a request waits.
using TConvNeedToBreak = std::function<bool()>;

// How the converter reaches the service (settings; tests point them at a loopback peer).
struct TConvServiceSettings {
    QString EntryAddress;           // the service's fixed entry address, e.g. "https://host:port"
    TRMPTransportSecurity Security; // certificate checks (CA file, optional key pin)
    int TimeOutMs = 15000;          // time-out of one request
};
void SetConvServiceSettings(const TConvServiceSettings& Settings);
TConvServiceSettings ConvServiceSettings();

// The "Result" of a reply: 0 when missing or not an integer.
int32_t RMPResult(TRMPStorage& Storage);

class THttpDataSender {
public:
    static constexpr int PollMs = 20;

    explicit THttpDataSender(const TRMPTransportSecurity& Security = ConvServiceSettings().Security,
                             int TimeOutMs = ConvServiceSettings().TimeOutMs);
    ~THttpDataSender();
    THttpDataSender(const THttpDataSender&) = delete;
    THttpDataSender& operator=(const THttpDataSender&) = delete;

    // Posts the document (an empty one when AInData is null) with its "Command" set to ACommand
    // and waits for the answer, the time-out or a cancel. On a 200 reply AOutData is the reply
    // document and the code its "Result"; a 204 reply with a Location gives 0 and keeps the
    // location (RedirectLocation). Codes: see ConvCode. While waiting on the program's main
    // thread, its events keep being handled.
    uint32_t SendCommand(const QString& AUrl, const QString& ACommand, TRMPStorage* AInData,
                         std::unique_ptr<TRMPStorage>& AOutData, const TConvNeedToBreak& NeedToBreak);
    // The Location of the last 204 reply.
    QString RedirectLocation() const { return FRedirectLocation; }

private:
    TRMPTransportSecurity FSecurity;
    int FTimeOutMs;
    QString FRedirectLocation;
};

// The value of the first header line named Name (any letter case), leading blanks and the line
// end removed; empty when no line has that name.
QString FindHeaderValue(const QList<QByteArray>& HeaderLines, const QByteArray& Name);

// The account calls of the converter's main window, without the window: host lookup, account
// creation, login, password reminder and the end of the session.
class TConvAccountClient {
public:
    TConvAccountClient() = default;

    // The data host from the entry address; base is empty unless the code is 0.
    uint32_t RequestDataHost(QString& Base, const TConvNeedToBreak& NeedToBreak);
    uint32_t CreateNewAccount(const QString& FullName, const QString& Login, const QString& Password,
                              bool AdminInfo, bool PartnersInfo, const TConvNeedToBreak& NeedToBreak);
    uint32_t ConnectToExistingAccount(const QString& Login, const QString& Password,
                                      const TConvNeedToBreak& NeedToBreak);
    uint32_t SendRemindPasswdEmail(const QString& Login, const TConvNeedToBreak& NeedToBreak);
    // Sends nothing and gives 0 without an open session; otherwise forgets the session first.
    uint32_t CloseUserSession(const TConvNeedToBreak& NeedToBreak);

    TGUID SessionID() const { return FSessionID; }
    QString DataHost() const { return FRedirHost; }

private:
    uint32_t SendToDataHost(const QString& Command, TRMPStorage& Request, std::unique_ptr<TRMPStorage>& Reply,
                            const TConvNeedToBreak& NeedToBreak);
    QString FRedirHost;
    TGUID FSessionID;
};

// The texts the wizard shows for a code: a text, a line break, then "Error code:" and the code.
QString GetAccountErrorText(uint32_t Code);
QString GetTransferErrorText(uint32_t Code);
