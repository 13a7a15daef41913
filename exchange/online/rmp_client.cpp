#include "exchange/online/rmp_client.h"

#include "common/base/logger.h"

#include <exception>

namespace {

// Puts a command (and the session's GUID, when given) into Storage — a fresh body when the
// caller has none — and packs it into Message with the envelope values of its kind.
bool FillCommandMessage(TRMPStorage* Storage, const QString& Command, const TGUID* SessionGUID,
                        uint32_t MsgCode, uint32_t Param2, TMCMessage& Message) {
    std::unique_ptr<TRMPStorage> own;
    if (!Storage) {
        own = std::make_unique<TRMPStorage>();
        Storage = own.get();
    }
    Storage->SetCommand(Command);
    if (SessionGUID)
        Storage->SetSessionGUID(*SessionGUID);
    Message.MsgCode = MsgCode;
    Message.Param1 = 1;
    Message.Param2 = Param2;
    return StoreRMPMessageIntoMCMessageData(Storage, Message);
}
} // namespace

// ---------------------------------------------------------------------------------------------

TRMPAbstractClient::TRMPAbstractClient(const TConnectOptions& ConnectOptions)
    : FMessenger(std::make_unique<TRMPMessenger>(ConnectOptions.Security)), FConnectOptions(ConnectOptions) {}

TRMPAbstractClient::~TRMPAbstractClient() = default;

TConnectOptions TRMPAbstractClient::MakeConnectOptions(const QString& Host, int Port) {
    TConnectOptions o;
    o.Host = Host;
    o.Port = Port;
    o.QueueName = RMPQueueName;
    o.Security = RMPTransportSecurity();
    return o;
}

QString TRMPAbstractClient::GetDestination() const {
    return QStringLiteral("HTTPS:") + FConnectOptions.Host + ":" + QString::number(FConnectOptions.Port) +
           "|" + FConnectOptions.QueueName;
}

bool TRMPAbstractClient::CreateRMPMessageByCommand(const QString&, TRMPStorage*, TMCMessage& Message) {
    Message.Clear();
    return false;
}

bool TRMPAbstractClient::ExtractReply(const TMCMessage&, std::unique_ptr<TRMPStorage>& Storage) {
    Storage.reset();
    return false;
}

int32_t TRMPAbstractClient::SendBuiltMessage(TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak,
                                             void* Data, std::unique_ptr<TRMPStorage>& Reply) {
    const TRMPSendMsgResult outcome =
        SendMessageWithCanToBreak(*FMessenger, GetDestination(), Message, NeedToBreak, Data, FReplyTimeOut);
    int32_t result = RMPResultToCode(outcome, Message.Result);
    if (outcome == smrCompleted && !Message.Data.isEmpty() && !ExtractReply(Message, Reply) && result == 0) {
        // A success whose body cannot be read is no success: its fields would read as defaults.
        result = RMP_CODE_ERROR;
    }
    FreeMCMessageData(Message);
    return result;
}

int32_t TRMPAbstractClient::SendCommand(const QString& Command, TRMPStorage* Storage,
                                        const TRMPNeedToBreak& NeedToBreak, void* Data,
                                        std::unique_ptr<TRMPStorage>& Reply) {
    int32_t result = RMP_CODE_NOT_SENT;
    Reply.reset();
    try {
        TMCMessage msg;
        if (CreateRMPMessageByCommand(Command, Storage, msg))
            result = SendBuiltMessage(msg, NeedToBreak, Data, Reply);
    } catch (const std::exception& e) {
        ErrorLog("TRMPAbstractClient.SendCommand", e);
    }
    return result;
}

void TRMPAbstractClient::PostCommand(const QString& Command, TRMPStorage* Storage,
                                     const TRMPNeedToBreak& NeedToBreak, void* Data, bool WaitForSent) {
    try {
        TMCMessage msg;
        if (CreateRMPMessageByCommand(Command, Storage, msg)) {
            PostMessageWithWaitForSent(*FMessenger, GetDestination(), msg, NeedToBreak, Data, WaitForSent,
                                       RMP_REPLY_TIMEOUT_MS);
            FreeMCMessageData(msg);
        }
    } catch (const std::exception& e) {
        ErrorLog("TRMPAbstractClient.PostCommand", e);
    }
}

// ---------------------------------------------------------------------------------------------

TRMPSingleMessageClient::TRMPSingleMessageClient(const QString& Host, int Port)
    : TRMPAbstractClient(MakeConnectOptions(Host, Port)) {}

TRMPSingleMessageClient::TRMPSingleMessageClient(const TConnectOptions& ConnectOptions)
    : TRMPAbstractClient(ConnectOptions) {}

bool TRMPSingleMessageClient::CreateRMPMessageByCommand(const QString& Command, TRMPStorage* Storage,
                                                        TMCMessage& Message) {
    Message.Clear();
    try {
        if (Command.isEmpty())
            return false;
        return FillCommandMessage(Storage, Command, nullptr, RMP_MSG_SINGLE, RMP_PARAM2_SINGLE, Message);
    } catch (const std::exception& e) {
        ErrorLog("TRMPSingleMessageClient.CreateRMPMessageByCommand", e);
    }
    return false;
}

bool TRMPSingleMessageClient::ExtractReply(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage) {
    return LoadRMPMessageFromMCMessageData(Message, Storage);
}

// ---------------------------------------------------------------------------------------------

TRMPSessionClient::TRMPSessionClient(const TConnectOptions& ConnectOptions, const TGUID& ClientGUID,
                                     TRMPStorage* Storage, const TRMPNeedToBreak& NeedToBreak, void* Data,
                                     int32_t& Result, std::unique_ptr<TRMPStorage>& Reply,
                                     uint32_t ReplyTimeOutMs)
    : TRMPAbstractClient(ConnectOptions) {
    FReplyTimeOut = ReplyTimeOutMs;
    Result = InitSession(ClientGUID, Storage, NeedToBreak, Data, Reply);
}

TRMPSessionClient::TRMPSessionClient(const QString& Host, int Port, const TGUID& ClientGUID,
                                     TRMPStorage* Storage, const TRMPNeedToBreak& NeedToBreak, void* Data,
                                     int32_t& Result, std::unique_ptr<TRMPStorage>& Reply)
    : TRMPSessionClient(MakeConnectOptions(Host, Port), ClientGUID, Storage, NeedToBreak, Data, Result,
                        Reply) {}

TRMPSessionClient::~TRMPSessionClient() {
    CloseSession({}, nullptr);
}

int32_t TRMPSessionClient::InitSession(const TGUID& ClientGUID, TRMPStorage* Storage,
                                       const TRMPNeedToBreak& NeedToBreak, void* Data,
                                       std::unique_ptr<TRMPStorage>& Reply) {
    int32_t result = RMP_CODE_NOT_SENT;
    Reply.reset();
    try {
        TMCMessage msg;
        std::unique_ptr<TRMPStorage> own;
        if (!Storage) {
            own = CreateRMPStorage();
            Storage = own.get();
        }
        Storage->SetSessionGUID(ClientGUID);
        msg.MsgCode = RMP_MSG_SESSION;
        msg.Param1 = 1;
        msg.Param2 = RMP_PARAM2_SESSION_OPEN;
        if (!StoreRMPMessageIntoMCMessageData(Storage, msg))
            return result;
        own.reset();
        result = SendBuiltMessage(msg, NeedToBreak, Data, Reply);
        if (result == 0 && Reply) {
            FSessionGUID = Reply->SessionGUID();
            FSessionOpen = true;
        } else if (result == 0) {
            result = RMP_CODE_ERROR; // an open without a reply body opens nothing
        }
    } catch (const std::exception& e) {
        ErrorLog("TRMPClientSession.InitSession", e);
    }
    return result;
}

void TRMPSessionClient::CloseSession(const TRMPNeedToBreak& NeedToBreak, void* Data) {
    if (!FSessionOpen)
        return;
    PostCommand(RMPCloseSession, nullptr, NeedToBreak, Data, true);
    FSessionOpen = false;
}

bool TRMPSessionClient::CreateRMPMessageByCommand(const QString& Command, TRMPStorage* Storage,
                                                  TMCMessage& Message) {
    Message.Clear();
    try {
        if (!FSessionOpen || Command.isEmpty())
            return false;
        return FillCommandMessage(Storage, Command, &FSessionGUID, RMP_MSG_SESSION,
                                  RMP_PARAM2_SESSION_COMMAND, Message);
    } catch (const std::exception& e) {
        ErrorLog("TRMPClientSession.CreateRMPMessageByCommand", e);
    }
    return false;
}

bool TRMPSessionClient::ExtractReply(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage) {
    return LoadRMPMessageFromMCMessageData(Message, Storage);
}
