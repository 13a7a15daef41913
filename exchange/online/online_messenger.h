#pragma once
// The messenger under online synchronization: request/reply messages over HTTPS, driven by
// libcurl's multi interface on the calling thread.
//
// A message is the envelope of the online protocol (message code, two parameters, the result the
// server fills in, a data block and the id the messenger gives it). The messenger frames the
// envelope as described in docs/online_transport.md, sends it as the body of an HTTPS POST and
// reads the reply envelope from the response body. Nothing happens in the background: transfers
// progress and callbacks run only inside DispatchMessages (and IsMessageSent, which moves
// transfers on without running callbacks). One messenger is used by one thread at a time.
//
// Security: the server certificate is always checked — against the configured CA file (or the
// system's trust store when none is configured) with the host name, or, when a public-key pin is
// configured, against that pin. Only TLS 1.2 or later; only https; no redirects.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// The envelope of one message.
struct TMCMessage {
    uint32_t MsgCode = 0;
    uint32_t Param1 = 0;
    uint32_t Param2 = 0;
    uint32_t Result = 0; // filled by the server in a reply
    QByteArray Data;     // the data block (the message body)
    uint32_t MsgID = 0;  // given by the messenger when the message is sent or posted

    void Clear() { *this = TMCMessage(); }
};

// How the server's certificate is checked.
struct TRMPTransportSecurity {
    // PEM file of the certificate authority the server's chain must lead to; empty = the
    // system's trust store.
    QString CAFile;
    // Public-key pin in libcurl's form "sha256//<base64 of the SHA-256 of the SubjectPublicKeyInfo>"
    // (several joined by ";"). When set, the server's key must match it; chain and host name are
    // then checked only when a CA file is also configured.
    QString PinnedPublicKey;
};

// The process-wide security that new connect options start from (tests and the settings set it).
void SetRMPTransportSecurity(const TRMPTransportSecurity& Security);
TRMPTransportSecurity RMPTransportSecurity();

// Envelope framing (see docs/online_transport.md).
namespace RMPFrame {
constexpr uint32_t MaxDataSize = 64u * 1024u * 1024u; // larger blocks are refused both ways
constexpr int HeaderSize = 32;
constexpr int TrailerSize = 4;
enum : uint16_t { FlagReply = 1, FlagPost = 2 };
QByteArray Encode(const TMCMessage& Msg, uint16_t Flags);
// nullopt when the bytes are not exactly one well-formed frame (magic, version, length, seal).
std::optional<TMCMessage> Decode(const QByteArray& Bytes, uint16_t* Flags = nullptr);
} // namespace RMPFrame

// A destination "HTTPS:host:port|queue" split into its parts; nullopt when malformed.
struct TRMPDestination {
    QString Transport;
    QString Host;
    int Port = 0;
    QString Queue;
    static std::optional<TRMPDestination> Parse(const QString& Text);
    QString Url() const; // https://host:port/rmp/queue
};

class TRMPMessenger {
public:
    // Callbacks of an asynchronous send. They run inside DispatchMessages on the calling thread;
    // Msg is the messenger's copy of the reply (an empty envelope with the id on error/time-out),
    // which the callback may move from.
    using TMsgCallback = void (*)(void* UserData, TMCMessage& Msg);

    explicit TRMPMessenger(const TRMPTransportSecurity& Security);
    ~TRMPMessenger();
    TRMPMessenger(const TRMPMessenger&) = delete;
    TRMPMessenger& operator=(const TRMPMessenger&) = delete;

    // Starts sending a copy of Msg; sets Msg.MsgID and returns it. Exactly one of the callbacks
    // runs later from DispatchMessages, unless the message is cancelled first.
    uint32_t SendMessageCallback(const QString& Destination, TMCMessage& Msg, TMsgCallback OnComplete,
                                 TMsgCallback OnTimeOut, TMsgCallback OnError, void* UserData,
                                 uint32_t TimeOutMs);
    // Starts sending a copy of Msg without wanting a reply; returns its id.
    uint32_t PostMessage(const QString& Destination, const TMCMessage& Msg, uint32_t TimeOutMs);
    // True once the posted message has left (its transfer ended, either way); an id the
    // messenger no longer knows counts as sent. Moves transfers on, runs no callbacks.
    bool IsMessageSent(uint32_t MsgID);
    // Forgets the message: its transfer is aborted and no callback runs for it.
    void CancelMessage(uint32_t MsgID);
    // Moves transfers on and runs the callbacks of the messages that ended.
    void DispatchMessages();
    // Waits up to Ms milliseconds for network activity of the messenger's transfers.
    void Wait(int Ms);

    int PendingCount() const { return int(FTransfers.size()); }

private:
    struct TTransfer;
    void Perform();
    void StartTransfer(std::unique_ptr<TTransfer> t, const QString& Destination);
    void FinishTransfer(TTransfer& t, int CurlCode);

    TRMPTransportSecurity FSecurity;
    void* FMulti = nullptr; // CURLM*
    uint32_t FNextID = 1;
    std::map<uint32_t, std::unique_ptr<TTransfer>> FTransfers;
};
