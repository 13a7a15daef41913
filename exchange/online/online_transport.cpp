#include "exchange/online/online_transport.h"

#include "common/base/logger.h"

#include <exception>
#include <thread>

int32_t RMPResultToCode(TRMPSendMsgResult SendResult, uint32_t ReplyResult) {
    switch (SendResult) {
    case smrCompleted:
        return int32_t(ReplyResult);
    case smrServerError:
        return RMP_CODE_SERVER_ERROR;
    case smrServerTimeout:
        return RMP_CODE_SERVER_TIMEOUT;
    case smrBreaked:
        return RMP_CODE_BREAKED;
    default:
        return RMP_CODE_ERROR;
    }
}

bool IsTimeOutElapsed(uint32_t TimeOutMs, TRMPClock::time_point Start) {
    return TRMPClock::now() - Start > std::chrono::milliseconds(TimeOutMs);
}

namespace {
void Complete(const char* source, void* UserData, TMCMessage& Msg, TRMPSendMsgResult state) {
    try {
        auto* rec = static_cast<TRMPCompletionRecord*>(UserData);
        if (!rec || rec->State != smrProcessing)
            return;
        rec->State = state;
        rec->Reply = std::move(Msg);
        Msg.Clear();
    } catch (const std::exception& e) {
        ErrorLog(source, e);
    }
}
} // namespace

void RMPCanToBreak_SendMessageComplete(void* UserData, TMCMessage& Msg) {
    Complete("RMPCanToBreak_SendMessageComplete", UserData, Msg, smrCompleted);
}
void RMPCanToBreak_SendMessageTimeOut(void* UserData, TMCMessage& Msg) {
    Complete("RMPCanToBreak_SendMessageTimeOut", UserData, Msg, smrServerTimeout);
}
void RMPCanToBreak_SendMessageError(void* UserData, TMCMessage& Msg) {
    Complete("RMPCanToBreak_SendMessageError", UserData, Msg, smrServerError);
}

TRMPSendMsgResult SendMessageWithCanToBreak(TRMPMessenger& Messenger, const QString& Destination,
                                            TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak,
                                            void* Data, uint32_t TimeOutMs) {
    uint32_t id = 0;
    try {
        const auto start = TRMPClock::now();
        TRMPCompletionRecord rec;
        id = Messenger.SendMessageCallback(Destination, Message, &RMPCanToBreak_SendMessageComplete,
                                           &RMPCanToBreak_SendMessageTimeOut, &RMPCanToBreak_SendMessageError,
                                           &rec, TimeOutMs);
        Message.Data.clear(); // the messenger holds its own copy
        bool timedOut = false;
        for (;;) {
            if (rec.State != smrProcessing) {
                Message = std::move(rec.Reply);
                return rec.State;
            }
            const bool breakAsked = NeedToBreak && NeedToBreak(Data);
            timedOut = IsTimeOutElapsed(TimeOutMs, start);
            if (breakAsked || timedOut)
                break;
            Messenger.DispatchMessages();
            if (rec.State == smrProcessing)
                Messenger.Wait(RMP_WAIT_STEP_MS);
        }
        Messenger.CancelMessage(id);
        return timedOut ? smrServerTimeout : smrBreaked;
    } catch (const std::exception& e) {
        ErrorLog("SendMessageWithCanToBreak", e);
    } catch (...) {
        ErrorLog("SendMessageWithCanToBreak", "Unknown error");
    }
    if (id)
        Messenger.CancelMessage(id);
    return smrError;
}

void PostMessageWithWaitForSent(TRMPMessenger& Messenger, const QString& Destination,
                                const TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak, void* Data,
                                bool WaitForSent, uint32_t TimeOutMs) {
    try {
        const auto start = TRMPClock::now();
        const uint32_t id = Messenger.PostMessage(Destination, Message, TimeOutMs);
        if (!WaitForSent)
            return;
        while (!Messenger.IsMessageSent(id)) {
            if ((NeedToBreak && NeedToBreak(Data)) || IsTimeOutElapsed(TimeOutMs, start)) {
                Messenger.CancelMessage(id);
                return;
            }
            Messenger.Wait(RMP_WAIT_STEP_MS);
        }
    } catch (const std::exception& e) {
        ErrorLog("PostMessageWithWaitForSent", e);
    } catch (...) {
        ErrorLog("PostMessageWithWaitForSent", "Unknown error");
    }
}

TGUID RMPDefaultClientGUID() {
    static const TGUID g = TGUID::FromString(QStringLiteral("{6F1C3A52-8E0D-4B7A-9C21-5D4E3F2A1B90}"));
    return g;
}
