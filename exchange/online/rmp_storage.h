#pragma once
// The body of an online synchronization message: a property tree whose root element is
// "RMPRoot", serialized as the property-tree archive; and its packing into a message envelope.
#include "common/proptree/skin_storage.h"
#include "exchange/online/online_messenger.h"
#include "platform/guid.h"

#include <QString>
#include <memory>

inline const QString RMPRootName = QStringLiteral("RMPRoot");

class TRMPStorage : public TSkinStorage {
public:
    TRMPStorage();
    explicit TRMPStorage(const QString& RootElementName);

    // The root element, created as "RMPRoot" when the tree has none.
    TSkinElement* EnsureRoot();

    void SetCommand(const QString& Value);
    QString Command();
    void SetSessionGUID(const TGUID& Value);
    // The GUID of "SessionGuid" when it exists and is a GUID property, else the null GUID.
    TGUID SessionGUID();
};

// A new body with the root "RMPRoot" and an empty "Command".
std::unique_ptr<TRMPStorage> CreateRMPStorage();

// The body's archive becomes the message's data block (none for an empty archive).
bool StoreRMPMessageIntoMCMessageData(TRMPStorage* Storage, TMCMessage& Message);
// Reads the message's data block into a new body. False when there is no block, when the block
// is not a readable archive (a damaged body is never taken for an empty one) or on an error.
bool LoadRMPMessageFromMCMessageData(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage);
void FreeMCMessageData(TMCMessage& Message);
