#include "exchange/online/rmp_storage.h"

#include "common/base/logger.h"

#include <QBuffer>
#include <exception>

TRMPStorage::TRMPStorage() : TRMPStorage(RMPRootName) {}

TRMPStorage::TRMPStorage(const QString& RootElementName) : TSkinStorage(RootElementName) {
    // Message bodies are compact: no full XML nodes, no readable layout.
    SetFullXMLNodes(false);
    SetReadableFormat(false);
}

TSkinElement* TRMPStorage::EnsureRoot() {
    if (!GetRootSkinElement())
        CreateRootElement(RMPRootName);
    return GetRootSkinElement();
}

void TRMPStorage::SetCommand(const QString& Value) {
    EnsureRoot()->WriteWideStringProperty("Command", Value, true);
}

QString TRMPStorage::Command() {
    return EnsureRoot()->ReadWideStringProperty("Command", QString());
}

void TRMPStorage::SetSessionGUID(const TGUID& Value) {
    EnsureRoot()->WriteGUIDProperty("SessionGuid", Value, true);
}

TGUID TRMPStorage::SessionGUID() {
    return EnsureRoot()->ReadGUIDProperty("SessionGuid", TGUID::Null());
}

std::unique_ptr<TRMPStorage> CreateRMPStorage() {
    auto s = std::make_unique<TRMPStorage>();
    s->SetCommand(QString());
    return s;
}

bool StoreRMPMessageIntoMCMessageData(TRMPStorage* Storage, TMCMessage& Message) {
    try {
        Message.Data.clear();
        if (!Storage)
            return true;
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        if (!Storage->SaveToStream(&buf, true)) {
            ErrorLog("StoreRMPMessageIntoMCMessageData", "The message body could not be written");
            return false;
        }
        Message.Data = buf.data();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("StoreRMPMessageIntoMCMessageData", e);
    }
    return false;
}

bool LoadRMPMessageFromMCMessageData(const TMCMessage& Message, std::unique_ptr<TRMPStorage>& Storage) {
    Storage.reset();
    try {
        if (Message.Data.isEmpty())
            return false;
        QBuffer buf;
        buf.setData(Message.Data);
        buf.open(QIODevice::ReadOnly);
        auto s = std::make_unique<TRMPStorage>();
        if (!s->LoadFromStream(&buf, true)) {
            ErrorLog("LoadRMPMessageFromMCMessageData", "The message body is not a readable archive");
            return false;
        }
        s->EnsureRoot();
        Storage = std::move(s);
        return true;
    } catch (const std::exception& e) {
        ErrorLog("LoadRMPMessageFromMCMessageData", e);
    }
    return false;
}

void FreeMCMessageData(TMCMessage& Message) {
    Message.Data.clear();
}
