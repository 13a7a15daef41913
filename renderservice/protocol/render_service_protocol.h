#pragma once
// The wire form shared by the page-render service (renderservice/) and its client proxies.
//
// Transport: a per-user local socket in a private folder (mode 0700) under the user's runtime
// folder. Each client object holds one connection for its whole life; the first request names
// the class (render or shutdown). Every message is a frame: a 4-byte big-endian body length,
// then the body. A body is a QDataStream (big-endian, Qt 6.4 format): a request starts with its
// operation byte, a reply with its HRESULT. docs/render_service.md has the full table.
#include "platform/com_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace RenderProtocol {

constexpr quint32 Magic = 0x51524E31; // "QRN1"
// Largest body either side accepts; a longer length ends the connection.
constexpr quint32 MaxFrameBody = 48u * 1024u * 1024u;

enum class TObjectKind : quint8 { Render = 1, Shutdown = 2, Page = 3 };

enum class TOp : quint8 {
    Hello = 1,          // magic (u32), object kind (u8)           -> hr
    Render = 2,         // url (QString), width, height, flags (i32) -> hr
    GetState = 3,       //                                          -> hr, state (i32)
    GetTitle = 4,       //                                          -> hr, text (QString)
    GetDescription = 5, //                                          -> hr, text (QString)
    GetIcon = 6,        //                                          -> hr, isNull (u8), bytes (QByteArray)
    GetImage = 7,       //                                          -> hr, isNull (u8), bytes (QByteArray)
    Shutdown = 8,       //                                          -> hr
    // A page object: one tab a client drives (the add-in's page).
    PageOpen = 9,      // url (QString), width, height (i32)         -> hr
    PageScript = 10,   // expression (QString)                      -> hr, JSON text (QString)
    PageShot = 11,     // width, height (i32)                       -> hr, isNull (u8), bytes (QByteArray)
    PageNavigate = 12, // url (QString), body (QByteArray), headers (QString) -> hr
};

// Render states as GetState reports them.
constexpr int StateDone = 2;
constexpr int StateFailed = -1;
constexpr int StateWorking = 1;

// One decoded request; fields not used by the operation stay at their defaults.
struct TRequest {
    TOp Op = TOp::Hello;
    quint32 MagicValue = 0;
    TObjectKind Kind = TObjectKind::Render;
    QString Url;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 Flags = 0;
    QString Text;    // PageScript: the expression; PageNavigate: the header lines
    QByteArray Body; // PageNavigate: the request body (POST when not null)
};

// One decoded reply.
struct TReply {
    HRESULT Result = S_OK;
    qint32 State = 0;
    QString Text;
    bool IsNull = true;
    QByteArray Bytes;
};

QByteArray EncodeRequest(const TRequest& request);
// Nullopt when the body is not a well-formed request (unknown operation, truncated fields,
// bytes left over).
std::optional<TRequest> DecodeRequest(const QByteArray& body);

// The reply fields written depend on the operation the reply answers.
QByteArray EncodeReply(TOp op, const TReply& reply);
std::optional<TReply> DecodeReply(TOp op, const QByteArray& body);

// A body with its length in front.
QByteArray Frame(const QByteArray& body);

// Collects bytes as they arrive and hands out whole bodies. Once a length above MaxFrameBody
// has been seen the reader is broken for good and the connection must end.
class TFrameReader {
public:
    void Append(const QByteArray& bytes);
    // The next whole body, or nullopt when none is complete yet (or the reader is broken).
    std::optional<QByteArray> Next();
    bool Broken() const { return FBroken; }

private:
    QByteArray FBuffer;
    bool FBroken = false;
};

// The private folder that holds the service's socket and lock: created with mode 0700 when
// missing; refused (empty result) when it exists but belongs to another user or others may
// write into it and its mode cannot be put right.
QString ServiceFolder();
// Full path of the service socket inside ServiceFolder(); empty when the folder is refused.
QString ServiceSocketPath();
// Full path of the lock the running service holds for its whole life; empty as above.
QString ServiceLockPath();
// Whether a service of this user runs now (holds its lock).
bool ServiceRunning();
// File name of the service program inside the program folder.
QString ServiceProgramName();

} // namespace RenderProtocol
