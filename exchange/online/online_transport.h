#pragma once
// Blocking send with cancel and time-out over the messenger, the result codes of a command and
// the connect options of the online synchronization clients.
#include "exchange/online/online_messenger.h"
#include "platform/guid.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

// Outcome of one blocking send.
enum TRMPSendMsgResult : uint8_t {
    smrProcessing = 0,
    smrCompleted = 1,
    smrServerError = 2,
    smrServerTimeout = 3,
    smrBreaked = 4,
    smrError = 5,
};

// Result codes a command answers besides the server's own.
constexpr int32_t RMP_CODE_SERVER_ERROR = 0x4000;
constexpr int32_t RMP_CODE_SERVER_TIMEOUT = 0x4001;
constexpr int32_t RMP_CODE_ERROR = 0x4002;
constexpr int32_t RMP_CODE_BREAKED = 0x4003;
constexpr int32_t RMP_CODE_NOT_SENT = 2147483647; // the message could not be built

// Envelope values.
constexpr uint32_t RMP_MSG_SINGLE = 0x40000001;
constexpr uint32_t RMP_MSG_SESSION = 0x40000000;
constexpr uint32_t RMP_PARAM2_SINGLE = 0;
constexpr uint32_t RMP_PARAM2_SESSION_OPEN = 1;
constexpr uint32_t RMP_PARAM2_SESSION_COMMAND = 2;

constexpr uint32_t RMP_REPLY_TIMEOUT_MS = 15000;
constexpr int RMP_WAIT_STEP_MS = 20;

int32_t RMPResultToCode(TRMPSendMsgResult SendResult, uint32_t ReplyResult);

// The caller's cancel test: true cancels the message under way.
using TRMPNeedToBreak = std::function<bool(void* Data)>;

using TRMPClock = std::chrono::steady_clock;
// True when more than TimeOutMs milliseconds have passed since Start (monotonic clock).
bool IsTimeOutElapsed(uint32_t TimeOutMs, TRMPClock::time_point Start);

// The completion record a blocking send waits on; the first callback fills it.
struct TRMPCompletionRecord {
    TRMPSendMsgResult State = smrProcessing;
    TMCMessage Reply;
};
void RMPCanToBreak_SendMessageComplete(void* UserData, TMCMessage& Msg);
void RMPCanToBreak_SendMessageTimeOut(void* UserData, TMCMessage& Msg);
void RMPCanToBreak_SendMessageError(void* UserData, TMCMessage& Msg);

// Sends Message and waits for its reply, the time-out or a cancel; on smrCompleted Message holds
// the reply envelope (its data block now belongs to the caller).
TRMPSendMsgResult SendMessageWithCanToBreak(TRMPMessenger& Messenger, const QString& Destination,
                                            TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak,
                                            void* Data, uint32_t TimeOutMs);
// Posts Message; with WaitForSent waits (cancel and time-out as above) until it has left.
void PostMessageWithWaitForSent(TRMPMessenger& Messenger, const QString& Destination,
                                const TMCMessage& Message, const TRMPNeedToBreak& NeedToBreak, void* Data,
                                bool WaitForSent, uint32_t TimeOutMs);

// The fixed GUID that tells the server which kind of client opens a session (the default of the
// client GUID setting).
TGUID RMPDefaultClientGUID();

struct TConnectOptions {
    QString Host;
    int Port = 0;
    QString QueueName;
    TRMPTransportSecurity Security; // how the server's certificate is checked
};
