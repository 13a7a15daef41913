#pragma once
// The clients of the synchronization server: single messages and sessions, each over a
// messenger of its own, and the names shared with the server.
#include "exchange/online/online_transport.h"
#include "exchange/online/rmp_storage.h"

#include <QString>
#include <memory>

// Field names shared with the server.
namespace RMPField {
inline const QString UserName = QStringLiteral("UserName");
inline const QString Login = QStringLiteral("Login");
inline const QString Passwd = QStringLiteral("Passwd");
inline const QString PasswdStr = QStringLiteral("PasswdStr");
inline const QString DB_ID = QStringLiteral("DB_ID");
inline const QString DbPath = QStringLiteral("DbPath");
inline const QString Replica_Last = QStringLiteral("Replica_Last");
} // namespace RMPField

inline const QString RMPCloseSession = QStringLiteral("RMPCloseSession");
inline const QString RMPQueueName = QStringLiteral("RmpQuery");

class TRMPAbstractClient {
public:
    explicit TRMPAbstractClient(const TConnectOptions& ConnectOptions);
    virtual ~TRMPAbstractClient();
    TRMPAbstractClient(const TRMPAbstractClient&) = delete;
    TRMPAbstractClient& operator=(const TRMPAbstractClient&) = delete;

    // Host and port with the queue "RmpQuery" and the process-wide transport security.
    static TConnectOptions MakeConnectOptions(const QString& Host, int Port);
    // "HTTPS:<host>:<port>|RmpQuery".
    QString GetDestination() const;

    // Sends the command and waits for the reply (result codes: see online_transport.h). Storage
    // may be null (an empty body is sent); a given storage stays the caller's but receives the
    // "Command" (and, in a session, "SessionGuid") properties. Reply is set only when the send
    // completed and the reply body could be read.
    int32_t SendCommand(const QString& Command, TRMPStorage* Storage, const TRMPNeedToBreak& NeedToBreak,
                        void* Data, std::unique_ptr<TRMPStorage>& Reply);
    // Builds the message like SendCommand and posts it, waiting at most 15,000 ms for it to leave.
    void PostCommand(const QString& Command, TRMPStorage* Storage, const TRMPNeedToBreak& NeedToBreak,
                     void* Data, bool WaitForSent);

    uint32_t ReplyTimeOut() const { return FReplyTimeOut; }
    void SetReplyTimeOut(uint32_t Ms) { FReplyTimeOut = Ms; }
    const TConnectOptions& ConnectOptions() const { return FConnectOptions; }

protected:
    virtual bool CreateRMPMessageByCommand(const QString& Command, TRMPStorage* Storage, TMCMessage& Message);
    virtual bool ExtractReply(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage);
    // Sends a built message and reads the reply (shared by SendCommand and the session open).
    int32_t SendBuiltMessage(TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak, void* Data,
                             std::unique_ptr<TRMPStorage>& Reply);

    std::unique_ptr<TRMPMessenger> FMessenger;
    uint32_t FReplyTimeOut = RMP_REPLY_TIMEOUT_MS;
    TConnectOptions FConnectOptions;
};

class TRMPSingleMessageClient : public TRMPAbstractClient {
public:
    TRMPSingleMessageClient(const QString& Host, int Port);
    explicit TRMPSingleMessageClient(const TConnectOptions& ConnectOptions);

protected:
    bool CreateRMPMessageByCommand(const QString& Command, TRMPStorage* Storage,
                                   TMCMessage& Message) override;
    bool ExtractReply(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage) override;
};

class TRMPSessionClient : public TRMPAbstractClient {
public:
    // Builds the client and opens the session at once; Result and Reply are those of the open.
    // The client exists whatever the result.
    TRMPSessionClient(const TConnectOptions& ConnectOptions, const TGUID& ClientGUID, TRMPStorage* Storage,
                      const TRMPNeedToBreak& NeedToBreak, void* Data, int32_t& Result,
                      std::unique_ptr<TRMPStorage>& Reply, uint32_t ReplyTimeOutMs = RMP_REPLY_TIMEOUT_MS);
    TRMPSessionClient(const QString& Host, int Port, const TGUID& ClientGUID, TRMPStorage* Storage,
                      const TRMPNeedToBreak& NeedToBreak, void* Data, int32_t& Result,
                      std::unique_ptr<TRMPStorage>& Reply);
    ~TRMPSessionClient() override;

    int32_t InitSession(const TGUID& ClientGUID, TRMPStorage* Storage, const TRMPNeedToBreak& NeedToBreak,
                        void* Data, std::unique_ptr<TRMPStorage>& Reply);
    // Posts "RMPCloseSession" once while the session is open, then marks it closed.
    void CloseSession(const TRMPNeedToBreak& NeedToBreak, void* Data);

    bool SessionOpen() const { return FSessionOpen; }
    TGUID SessionGUID() const { return FSessionGUID; }

protected:
    bool CreateRMPMessageByCommand(const QString& Command, TRMPStorage* Storage,
                                   TMCMessage& Message) override;
    bool ExtractReply(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage) override;

private:
    TGUID FSessionGUID;
    bool FSessionOpen = false;
};
