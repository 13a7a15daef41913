// The row packets of a replication run: which local rows go up and how, how a row from the
// server is written locally, the special folders' identities and the parents fixed after a
// download. Everything runs on the replication thread: the uploads read in the run's snapshot, and
// the rows from the server are written once the server has confirmed the run, in one short
// transaction of their own.
#include "exchange/online/replication_thread.h"

#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "core/fav_entity.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <cmath>
#include <exception>
#include <utility>

namespace {

constexpr int kMaxPacketCost = 100;
constexpr int kPictureCost = 50;

// Object types of the special folders whose identities the server hands out.
bool IsSpecialFolderType(int t) {
    return t == 2 || t == 3 || t == 5;
}

using TSentRow = TReplicationThread_V1::TSentRow;

// The version of the upload cursor's current row that goes up.
TSentRow SentRow(TFBQuery& q, const TGUID& id) {
    TSentRow row;
    row.ID = id;
    if (TFBField& modified = q.FieldByName("MODIFIED"); !modified.IsNull())
        row.Modified = modified.AsDateTime();
    if (TFBField& deleted = q.FieldByName("DELETED"); !deleted.IsNull())
        row.Deleted = deleted.AsDateTime();
    return row;
}

// A downloaded row that is this run's own upload coming back unchanged (a server that also sends
// a client its own uploads): the local row already holds it, so it is neither written again nor
// announced. Writing it would clear the local picture and ask for a new capture, whose store goes up
// in the next run and comes back again, so continuous synchronization would never settle.
bool IsOwnUpload(const QHash<TGUID, TSentRow>& sent, const TGUID& id, TDateTime modified, TDateTime deleted) {
    constexpr double kSameTime = 2.0 / 86400000.0; // 2 ms: the time offset applied twice
    auto same = [&](const std::optional<TDateTime>& a, TDateTime b) {
        return a ? b != 0 && std::abs(*a - b) < kSameTime : b == 0;
    };
    const auto row = sent.constFind(id);
    return row != sent.constEnd() && same(row->Modified, modified) && same(row->Deleted, deleted);
}

// The rows sent in this run by ID (a row sent twice counts with its last version).
QHash<TGUID, TSentRow> SentIndex(const std::vector<TSentRow>& rows) {
    QHash<TGUID, TSentRow> index;
    index.reserve(qsizetype(rows.size()));
    for (const TSentRow& row : rows)
        index.insert(row.ID, row);
    return index;
}

std::optional<TDateTime> NullableTime(TFBField& field) {
    if (field.IsNull())
        return std::nullopt;
    return field.AsDateTime();
}

// The size of a picture a row carries, read from its header; invalid when it cannot be read.
QSize PictureSize(QBuffer& picture) {
    picture.seek(0);
    QImageReader reader(&picture);
    const QSize size = reader.size();
    picture.seek(0);
    return size;
}

} // namespace

void TReplicationThread_V1::ReleaseQueries() {
    FUploadQuery.reset();
}

bool TReplicationThread_V1::PrepareSearchButtonQuery() {
    try {
        FUploadQuery = std::make_unique<TFBQuery>(Database());
        if (FUploadAllSearchButtons) {
            FUploadQuery->SetSQLText("select * from SEARCH_BUTTONS;");
        } else {
            FUploadQuery->SetSQLText("select * from SEARCH_BUTTONS\nwhere (REPLICATED = :REPLICATED);");
            FUploadQuery->ParamByName("REPLICATED").SetAsInteger(0);
        }
        FUploadQuery->ExecQuery();
        FSearchButtonQueryOpen = true;
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.PrepareFavDocQuery", e);
    }
    return false;
}

bool TReplicationThread_V1::PrepareFavDocQuery() {
    try {
        FUploadQuery = std::make_unique<TFBQuery>(Database());
        if (FUploadAllFavDocs) {
            FUploadQuery->SetSQLText("select * from FAVORITIES_DOCUMENTS;");
        } else {
            FUploadQuery->SetSQLText("select * from FAVORITIES_DOCUMENTS\nwhere (REPLICATED = :REPLICATED);");
            FUploadQuery->ParamByName("REPLICATED").SetAsInteger(0);
        }
        FUploadQuery->ExecQuery();
        FFavDocQueryOpen = true;
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.PrepareFavDocQuery", e);
    }
    return false;
}

bool TReplicationThread_V1::LoadCurrentSearchButtonRecordToStorage(TSkinElement* Element) {
    TFBQuery& q = *FUploadQuery;
    bool ok = false;
    try {
        const TGUID id = q.FieldByName("ID").AsGUID();
        Element->WriteGUIDProperty("ID", id, true);
        Element->WriteWideStringProperty("NAME", q.FieldByName("NAME").AsString(), true);
        Element->WriteWideStringProperty("LINK", q.FieldByName("LINK").AsString(), true);
        Element->WriteIntegerProperty("SORTORDERNUM", q.FieldByName("SORTORDERNUM").AsInteger(), true);
        Element->WriteDateTimeProperty("MODIFIED", LocalTimeToServer(q.FieldByName("MODIFIED").AsDateTime()),
                                       true);
        if (!q.FieldByName("DELETED").IsNull())
            Element->WriteDateTimeProperty("DELETED",
                                           LocalTimeToServer(q.FieldByName("DELETED").AsDateTime()), true);
        FPacketRows.push_back(SentRow(q, id));
        ok = true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.LoadCurrentSearchButtonRecordToStorage", e);
    }
    q.Next();
    return ok;
}

int TReplicationThread_V1::LoadCurrentFavDocRecordToStorage(TSkinElement* Element) {
    TFBQuery& q = *FUploadQuery;
    int cost = 0;
    try {
        // The special folders go up with the identities the server gave them (written locally
        // with the run's downloaded rows), and so do their children's parents.
        const TGUID id = ServerIdentity(q.FieldByName("ID").AsGUID());
        Element->WriteGUIDProperty("ID", id, true);
        Element->WriteGUIDProperty("FID", ServerIdentity(q.FieldByName("FID").AsGUID()), true);
        Element->WriteWideStringProperty("NAME", q.FieldByName("NAME").AsString(), true);
        Element->WriteWideStringProperty("LINK", q.FieldByName("LINK").AsString(), true);
        for (const char* n : {"POS_X", "POS_Y", "WIDTH", "HEIGHT"})
            Element->WriteIntegerProperty(n, q.FieldByName(n).AsInteger(), true);
        Element->WriteDoubleProperty("THUMB_SCALE", q.FieldByName("THUMB_SCALE").AsDouble(), true);
        for (const char* n : {"THUMB_X", "THUMB_Y", "THUMB_WIDTH", "THUMB_HEIGHT", "SHOWPICTURE", "SHOWLINK",
                              "SHOWNAME", "SORTORDERNUM", "POS_NUM", "USECUSTOMPICTURE", "USECUSTOMNAME"})
            Element->WriteIntegerProperty(n, q.FieldByName(n).AsInteger(), true);
        Element->WriteWideStringProperty("CUSTOMNAME", q.FieldByName("CUSTOMNAME").AsString(), true);
        Element->WriteIntegerProperty("OBJECT_TYPE", q.FieldByName("OBJECT_TYPE").AsInteger(), true);
        if (!q.FieldByName("DELETED").IsNull())
            Element->WriteDateTimeProperty("DELETED",
                                           LocalTimeToServer(q.FieldByName("DELETED").AsDateTime()), true);
        Element->WriteDateTimeProperty("CREATED", LocalTimeToServer(q.FieldByName("CREATED").AsDateTime()),
                                       true);
        Element->WriteDateTimeProperty("MODIFIED", LocalTimeToServer(q.FieldByName("MODIFIED").AsDateTime()),
                                       true);
        cost = 1;
        TFBField& pic = q.FieldByName("ORIGINALPICTURE");
        if (!pic.IsNull() && q.FieldByName("USECUSTOMPICTURE").AsInteger() != 0) {
            const QByteArray bytes = pic.AsBytes();
            if (!bytes.isEmpty()) {
                QBuffer b;
                b.setData(bytes);
                b.open(QIODevice::ReadOnly);
                Element->WriteBinaryProperty("ORIGINALPICTURE", &b, true, true);
                cost = kPictureCost;
            }
        }
        FPacketRows.push_back(SentRow(q, id));
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.LoadCurrentFavDocRecordToStorage", e);
        cost = 0;
    }
    q.Next();
    return cost;
}

// Marks as replicated the rows that went up and are still at the version that was sent. Each row
// is marked in a short transaction of its own on the run's connection, after the run committed:
// the run never holds these rows' locks, so a user's edit never waits on it. A row changed since
// it was read (a newer MODIFIED, or deleted meanwhile) keeps REPLICATED = 0 and goes up next time.
static void MarkReplicated(TDBSession& session, const char* table, const std::vector<TSentRow>& rows,
                           const char* source) {
    TFBQuery q(session.Database());
    q.SetSQLText(QStringLiteral(
                     "update %1\nSet REPLICATED = 1\nwhere (ID = :ID) and (REPLICATED = 0) and "
                     "(MODIFIED is not distinct from :MODIFIED) and (DELETED is not distinct from :DELETED);")
                     .arg(QLatin1String(table)));
    for (const TSentRow& row : rows) {
        try {
            if (!session.Start())
                throw std::runtime_error("no transaction could be started");
            q.ParamByName("ID").SetAsGUID(row.ID);
            for (const auto& [name, value] :
                 {std::pair{"MODIFIED", row.Modified}, std::pair{"DELETED", row.Deleted}}) {
                if (value)
                    q.ParamByName(name).SetAsDateTime(*value);
                else
                    q.ParamByName(name).SetNull();
            }
            q.ExecQuery();
            q.Close();
            if (!session.Commit())
                throw std::runtime_error("the mark could not be committed");
        } catch (const std::exception& e) {
            // Not marked: the row goes up again next time.
            q.Close();
            session.Rollback();
            ErrorLog(source, row.ID.ToString() + ": " + ExceptionMessage(e));
        }
    }
}

void TReplicationThread_V1::SetAllSearchButtonsReplicated() {
    try {
        MarkReplicated(Session(), "SEARCH_BUTTONS", FSentSearchButtons,
                       "TReplicationThread_V1.SetAllSearchButtonsReplicated");
        FSentSearchButtons.clear();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.SetAllSearchButtonsReplicated", e);
    }
}

void TReplicationThread_V1::SetAllFavDocReplicated() {
    try {
        MarkReplicated(Session(), "FAVORITIES_DOCUMENTS", FSentFavDocs,
                       "TReplicationThread_V1.SetAllFavDocReplicated");
        FSentFavDocs.clear();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.SetAllFavDocReplicated", e);
    }
}

void TReplicationThread_V1::MarkSentRowsReplicated() {
    SetAllSearchButtonsReplicated();
    SetAllFavDocReplicated();
}

bool TReplicationThread_V1::ProceedStoreSearchButtons(bool& Complete) {
    Complete = false;
    if (!FSearchButtonQueryOpen && !PrepareSearchButtonQuery())
        return false;
    TRMPStorage req;
    TSkinElement* folder = req.EnsureRoot()->CreateAndAddChild("TBFolder");
    FPacketRows.clear();
    for (int number = 0; !FUploadQuery->Eof(); ++number) {
        const QString name = QString::number(number);
        TSkinElement* child = folder->CreateAndAddChild(name);
        if (!LoadCurrentSearchButtonRecordToStorage(child))
            folder->DeleteChild(child->SkinName());
    }
    FUploadQuery->Close();
    req.EnsureRoot()->WriteBooleanProperty("Complete", true, true);
    std::unique_ptr<TRMPStorage> reply;
    const int32_t code = SendSessionCommand("StoreSearchButtons", &req, reply);
    if (code != 0) {
        HandleRMPError("StoreSearchButtons", &req, reply.get(), code);
        return false;
    }
    FSentSearchButtons.insert(FSentSearchButtons.end(), FPacketRows.begin(), FPacketRows.end());
    Complete = true;
    return true;
}

bool TReplicationThread_V1::ProceedStoreFavoritiesDocuments(bool& Complete) {
    Complete = false;
    if (!FFavDocQueryOpen && !PrepareFavDocQuery())
        return false;
    TRMPStorage req;
    TSkinElement* folder = req.EnsureRoot()->CreateAndAddChild("TBFolder");
    FPacketRows.clear();
    int cost = 0;
    for (int number = 0; !FUploadQuery->Eof() && cost <= kMaxPacketCost; ++number) {
        TSkinElement* child = folder->CreateAndAddChild(QString::number(number));
        const int c = LoadCurrentFavDocRecordToStorage(child);
        if (c == 0)
            folder->DeleteChild(child->SkinName());
        cost += c;
    }
    const bool last = FUploadQuery->Eof();
    if (last) {
        FUploadQuery->Close();
        req.EnsureRoot()->WriteBooleanProperty("Complete", true, true);
    }
    std::unique_ptr<TRMPStorage> reply;
    const int32_t code = SendSessionCommand("StoreFavoritiesDocuments", &req, reply);
    if (code != 0) {
        HandleRMPError("StoreFavoritiesDocuments", &req, reply.get(), code);
        return false;
    }
    FSentFavDocs.insert(FSentFavDocs.end(), FPacketRows.begin(), FPacketRows.end());
    if (last)
        Complete = true;
    return true;
}

void TReplicationThread_V1::UpdateMaxReplicaID(int64_t Value) {
    FMaxReplicaID = std::max(FMaxReplicaID, Value);
}

void TReplicationThread_V1::AddParentGuid(const TGUID& ID, const TGUID& FID) {
    FParentGuids.push_back({ID, FID});
}

bool TReplicationThread_V1::StoreSearchButtonRecord(TSkinElement* Element) {
    try {
        const TGUID id = Element->ReadGUIDProperty("ID", TGUID::Null());
        if (id.IsNull()) {
            ErrorLog("TReplicationThread_V1.StoreSearchButtonRecord",
                     "A search button without ID was skipped");
            return false;
        }
        const QString name = Element->ReadWideStringProperty("NAME", QString());
        const QString link = Element->ReadWideStringProperty("LINK", QString());
        const int sortOrder = Element->ReadIntegerProperty("SORTORDERNUM", 0);
        const TDateTime modified = ServerTimeToLocal(Element->ReadDateTimeProperty("MODIFIED", 0));
        const TDateTime deleted = ServerTimeToLocal(Element->ReadDateTimeProperty("DELETED", 0));
        const int64_t replica = Element->ReadIntegerProperty("REPLICA_ID", 0);
        if (IsOwnUpload(FSentSearchButtonIndex, id, modified, deleted)) {
            UpdateMaxReplicaID(replica);
            return true;
        }

        TFBQuery& q = Query();
        q.SetSQLText("select ID, REPLICATED, MODIFIED, DELETED from SEARCH_BUTTONS\nWhere (ID = :ID);");
        q.ParamByName("ID").SetAsGUID(id);
        q.ExecQuery();
        const bool found = !q.Eof();
        const bool keepLocal =
            found &&
            KeepsLocalChange(FSentSearchButtonIndex, id, q.FieldByName("REPLICATED").AsInteger() != 0,
                             NullableTime(q.FieldByName("MODIFIED")), NullableTime(q.FieldByName("DELETED")));
        q.Close();
        if (keepLocal) {
            UpdateMaxReplicaID(replica);
            return true;
        }
        uint8_t action;
        if (found) {
            q.SetSQLText(
                "update SEARCH_BUTTONS\nset NAME = :NAME, LINK = :LINK, SORTORDERNUM = :SORTORDERNUM,\n"
                "MODIFIED = :MODIFIED, DELETED = :DELETED, REPLICATED = :REPLICATED\nwhere (ID = :ID);");
            action = 1;
        } else {
            q.SetSQLText(
                "insert into SEARCH_BUTTONS(ID, NAME, LINK, SORTORDERNUM, MODIFIED, DELETED, REPLICATED)\n"
                "values(:ID, :NAME, :LINK, :SORTORDERNUM, :MODIFIED, :DELETED, :REPLICATED);");
            action = 0;
        }
        q.ParamByName("ID").SetAsGUID(id);
        q.ParamByName("NAME").SetAsString(name);
        q.ParamByName("LINK").SetAsString(link);
        q.ParamByName("SORTORDERNUM").SetAsInteger(sortOrder);
        q.ParamByName("MODIFIED").SetAsDateTime(modified);
        if (deleted == 0) {
            q.ParamByName("DELETED").SetNull();
        } else {
            q.ParamByName("DELETED").SetAsDateTime(deleted);
            action = 2;
        }
        q.ParamByName("REPLICATED").SetAsInteger(1);
        q.ExecQuery();
        q.Close();
        UpdateMaxReplicaID(replica);
        Pool()->AddSearchButton(id, action);
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.StoreSearchButtonRecord", e);
        try {
            Query().Close();
        } catch (...) {
        }
    }
    return false;
}

bool TReplicationThread_V1::StoreFavoritiesDocumentsRecord(TSkinElement* Element) {
    try {
        const TGUID id = Element->ReadGUIDProperty("ID", TGUID::Null());
        if (id.IsNull()) {
            ErrorLog("TReplicationThread_V1.StoreFavoritiesDocumentsRecord",
                     "A favorite without ID was skipped");
            return false;
        }
        const TGUID fid = Element->ReadGUIDProperty("FID", TGUID::Null());
        const QString name = Element->ReadWideStringProperty("NAME", QString());
        const int objectType = Element->ReadIntegerProperty("OBJECT_TYPE", 0);
        const TDateTime deleted = ServerTimeToLocal(Element->ReadDateTimeProperty("DELETED", 0));
        const TDateTime created = ServerTimeToLocal(Element->ReadDateTimeProperty("CREATED", 0));
        const TDateTime modified = ServerTimeToLocal(Element->ReadDateTimeProperty("MODIFIED", 0));
        QBuffer picture;
        picture.open(QIODevice::ReadWrite);
        const bool hasPicture = Element->ReadBinaryProperty("ORIGINALPICTURE", &picture, true);
        const int64_t replica = Element->ReadIntegerProperty("REPLICA_ID", 0);
        const bool liveDocument = objectType == 0 && deleted == 0;
        if (IsOwnUpload(FSentFavDocIndex, id, modified, deleted)) {
            UpdateMaxReplicaID(replica);
            return true;
        }

        TFBQuery& q = Query();
        q.SetSQLText("select ID, REPLICATED, MODIFIED, DELETED from FAVORITIES_DOCUMENTS\nWhere (ID = :ID);");
        q.ParamByName("ID").SetAsGUID(id);
        q.ExecQuery();
        const bool found = !q.Eof();
        const bool keepLocal =
            found &&
            KeepsLocalChange(FSentFavDocIndex, id, q.FieldByName("REPLICATED").AsInteger() != 0,
                             NullableTime(q.FieldByName("MODIFIED")), NullableTime(q.FieldByName("DELETED")));
        q.Close();
        if (keepLocal) {
            UpdateMaxReplicaID(replica);
            return true;
        }

        uint8_t action;
        QString newName = name;
        if (found) {
            // The parent stays as it is until the download is complete (the server's parent may
            // not be here yet); CompleteParentGuids sets it.
            const bool keepName = objectType == 2 && name.isEmpty();
            QStringList sets;
            if (!keepName)
                sets << "NAME = :NAME";
            sets << "LINK = :LINK"
                 << "POS_X = :POS_X"
                 << "POS_Y = :POS_Y"
                 << "WIDTH = :WIDTH"
                 << "HEIGHT = :HEIGHT"
                 << "ORIGINALPICTURE = :ORIGINALPICTURE"
                 << "THUMB_SCALE = :THUMB_SCALE"
                 << "THUMB_X = :THUMB_X"
                 << "THUMB_Y = :THUMB_Y"
                 << "THUMB_WIDTH = :THUMB_WIDTH"
                 << "THUMB_HEIGHT = :THUMB_HEIGHT"
                 << "SHOWPICTURE = :SHOWPICTURE"
                 << "SHOWLINK = :SHOWLINK"
                 << "SHOWNAME = :SHOWNAME"
                 << "SORTORDERNUM = :SORTORDERNUM"
                 << "POS_NUM = :POS_NUM"
                 << "USECUSTOMPICTURE = :USECUSTOMPICTURE"
                 << "USECUSTOMNAME = :USECUSTOMNAME"
                 << "CUSTOMNAME = :CUSTOMNAME"
                 << "OBJECT_TYPE = :OBJECT_TYPE"
                 << "DELETED = :DELETED"
                 << "CREATED = :CREATED"
                 << "MODIFIED = :MODIFIED";
            if (liveDocument)
                sets << "REFRESHSITE = :REFRESHSITE";
            sets << "REPLICATED = :REPLICATED";
            q.SetSQLText("update FAVORITIES_DOCUMENTS\nset " + sets.join(", ") + "\nwhere (ID = :ID);");
            action = 1;
        } else {
            if (objectType == 5 && BookmarksPanelFolderName)
                newName = BookmarksPanelFolderName();
            QStringList cols = {"ID",          "FID",          "LINK",
                                "NAME",        "POS_X",        "POS_Y",
                                "WIDTH",       "HEIGHT",       "ORIGINALPICTURE",
                                "THUMB_SCALE", "THUMB_X",      "THUMB_Y",
                                "THUMB_WIDTH", "THUMB_HEIGHT", "SHOWPICTURE",
                                "SHOWLINK",    "SHOWNAME",     "SORTORDERNUM",
                                "POS_NUM"};
            if (liveDocument)
                cols << "REFRESHSITE";
            cols << "USECUSTOMPICTURE"
                 << "USECUSTOMNAME"
                 << "CUSTOMNAME"
                 << "OBJECT_TYPE"
                 << "DELETED"
                 << "CREATED"
                 << "MODIFIED"
                 << "REPLICATED";
            QStringList params;
            for (const QString& c : cols)
                params << ":" + c;
            q.SetSQLText("insert into FAVORITIES_DOCUMENTS(" + cols.join(", ") + ")\nvalues(" +
                         params.join(", ") + ");");
            // Inserted as its own parent: the server's parent is set once the download is complete.
            q.ParamByName("FID").SetAsGUID(id);
            action = 0;
        }
        q.ParamByName("ID").SetAsGUID(id);
        if (TFBParam* p = q.FindParam("NAME"))
            p->SetAsString(newName);
        q.ParamByName("LINK").SetAsString(Element->ReadWideStringProperty("LINK", QString()));
        for (const char* n : {"POS_X", "POS_Y", "WIDTH", "HEIGHT", "THUMB_X", "THUMB_Y", "THUMB_WIDTH",
                              "THUMB_HEIGHT", "SHOWPICTURE", "SHOWLINK", "SHOWNAME", "SORTORDERNUM",
                              "POS_NUM", "USECUSTOMPICTURE", "USECUSTOMNAME"})
            q.ParamByName(n).SetAsInteger(Element->ReadIntegerProperty(n, 0));
        // The thumbnail rectangle's origin must lie inside the picture: the one the row carries
        // when its size can be read, else the largest page picture. Like a refused scale, an
        // origin outside is logged and the default (0) is stored.
        const QSize pictureSize = hasPicture ? PictureSize(picture) : QSize();
        for (const auto& [n, isX] : {std::pair{"THUMB_X", true}, std::pair{"THUMB_Y", false}}) {
            const int side = pictureSize.isValid() ? (isX ? pictureSize.width() : pictureSize.height())
                                                   : MaxPagePictureSide;
            const int value = Element->ReadIntegerProperty(n, 0);
            if (!IsValidThumbOrigin(value, side)) {
                ErrorLog(
                    "TReplicationThread_V1.StoreFavoritiesDocumentsRecord",
                    QStringLiteral("The thumbnail origin %1 = %2 of %3 lies outside the picture (0..%4); 0 "
                                   "is stored")
                        .arg(QLatin1String(n))
                        .arg(value)
                        .arg(id.ToString())
                        .arg(side));
                q.ParamByName(n).SetAsInteger(0);
            }
        }
        double thumbScale = Element->ReadDoubleProperty("THUMB_SCALE", DefaultThumbScale);
        if (!IsValidThumbScale(thumbScale)) {
            ErrorLog("TReplicationThread_V1.StoreFavoritiesDocumentsRecord",
                     QStringLiteral("The thumbnail scale %1 of %2 is refused; the default is stored")
                         .arg(thumbScale)
                         .arg(id.ToString()));
            thumbScale = DefaultThumbScale;
        }
        q.ParamByName("THUMB_SCALE").SetAsDouble(thumbScale);
        q.ParamByName("CUSTOMNAME").SetAsString(Element->ReadWideStringProperty("CUSTOMNAME", QString()));
        q.ParamByName("OBJECT_TYPE").SetAsInteger(objectType);
        if (hasPicture)
            q.ParamByName("ORIGINALPICTURE").LoadFromBytes(picture.data());
        else
            q.ParamByName("ORIGINALPICTURE").SetNull();
        if (TFBParam* p = q.FindParam("REFRESHSITE"))
            p->SetAsInteger(1);
        if (deleted == 0) {
            q.ParamByName("DELETED").SetNull();
        } else {
            q.ParamByName("DELETED").SetAsDateTime(deleted);
            action = 2;
        }
        q.ParamByName("CREATED").SetAsDateTime(created);
        q.ParamByName("MODIFIED").SetAsDateTime(modified);
        q.ParamByName("REPLICATED").SetAsInteger(1);
        q.ExecQuery();
        q.Close();
        if (deleted != 0) {
            q.SetSQLText("update FAVORITIES_DOCUMENTS\nSet DESCRIPTION = NULL,\nORIGINALPICTURE = NULL,\n"
                         "THUMBNAIL = NULL\nwhere (ID = :ID);");
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
            q.Close();
        }
        UpdateMaxReplicaID(replica);
        AddParentGuid(id, fid);
        if (action == 0)
            FInsertedFavDocs.insert(id);
        Pool()->AddFavDoc(id, fid, objectType, action);
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.StoreFavoritiesDocumentsRecord", e);
        try {
            Query().Close();
        } catch (...) {
        }
    }
    return false;
}

// Reads which local special folders take the server's identities; the new identities are written
// with the run's downloaded rows (StoreDownloadedRows), and the uploads carry them already.
bool TReplicationThread_V1::StoreSpecialFolderFromElement(TSkinElement* Element) {
    try {
        TFBQuery& q = Query();
        for (int i = 0; i < Element->ChildsCount(); ++i) {
            TSkinElement* c = Element->GetChild(i);
            const int objType = c->ReadIntegerProperty("ObjType", 0);
            const TGUID serverID = c->ReadGUIDProperty("Id", TGUID::Null());
            if (serverID.IsNull())
                continue;
            if (!IsSpecialFolderType(objType)) {
                ErrorLog("TReplicationThread_V1.StoreSpecialFolderFromElement",
                         QStringLiteral("Object type %1 is not a special folder; ignored").arg(objType));
                continue;
            }
            q.SetSQLText("select ID, OBJECT_TYPE from FAVORITIES_DOCUMENTS where OBJECT_TYPE = :OBJECT_TYPE\n"
                         "and DELETED is null;");
            q.ParamByName("OBJECT_TYPE").SetAsInteger(objType);
            q.ExecQuery();
            const TGUID clientID = q.Eof() ? TGUID::Null() : q.FieldByName("ID").AsGUID();
            q.Close();
            if (clientID.IsNull() || clientID == serverID)
                continue;
            std::erase_if(FSpecialFolderKeys, [&](const auto& key) { return key.first == clientID; });
            FSpecialFolderKeys.emplace_back(clientID, serverID);
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.StoreSpecialFolderFromElement", e);
        try {
            Query().Close();
        } catch (...) {
        }
    }
    return false;
}

bool TReplicationThread_V1::CompleteParentGuids() {
    try {
        TFBQuery& q = Query();
        auto exists = [&](const TGUID& id) {
            q.SetSQLText("select ID from FAVORITIES_DOCUMENTS\nWhere (ID = :ID);");
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
            const bool found = !q.Eof();
            q.Close();
            return found;
        };
        // A row whose parent is not here is not stored: a row inserted in this run is dropped
        // again (with the rows of this run below it), an updated row keeps its parent.
        QSet<TGUID> dropped;
        QSet<TGUID> keepParent;
        QHash<TGUID, bool> known;
        for (bool changed = true; changed;) {
            changed = false;
            for (const TFavDocParentGuid& p : FParentGuids) {
                if (dropped.contains(p.ID) || keepParent.contains(p.ID) || p.FID == p.ID)
                    continue;
                bool ok = !p.FID.IsNull() && !dropped.contains(p.FID);
                if (ok) {
                    auto it = known.find(p.FID);
                    if (it == known.end())
                        it = known.insert(p.FID, exists(p.FID));
                    ok = it.value();
                }
                if (ok)
                    continue;
                ErrorLog("TReplicationThread_V1.CompleteParentGuids", "The parent " + p.FID.ToString() +
                                                                          " of " + p.ID.ToString() +
                                                                          " is missing; row skipped");
                if (FInsertedFavDocs.contains(p.ID))
                    dropped.insert(p.ID);
                else
                    keepParent.insert(p.ID);
                changed = true;
            }
        }
        for (const TFavDocParentGuid& p : FParentGuids) {
            if (dropped.contains(p.ID) || keepParent.contains(p.ID))
                continue;
            q.SetSQLText("update FAVORITIES_DOCUMENTS\nSet FID = :FID\nwhere ID = :ID;");
            q.ParamByName("FID").SetAsGUID(p.FID);
            q.ParamByName("ID").SetAsGUID(p.ID);
            q.ExecQuery();
            q.Close();
        }
        for (const TGUID& id : dropped) {
            q.SetSQLText("delete from FAVORITIES_DOCUMENTS\nwhere ID = :ID;");
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
            q.Close();
            Pool()->RemoveFavDoc(id);
        }
        FParentGuids.clear();
        FInsertedFavDocs.clear();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.CompleteParentGuids", e);
        try {
            Query().Close();
        } catch (...) {
        }
    }
    return false;
}

TGUID TReplicationThread_V1::ServerIdentity(const TGUID& ID) const {
    for (const auto& [client, server] : FSpecialFolderKeys)
        if (client == ID)
            return server;
    return ID;
}

bool TReplicationThread_V1::KeepsLocalChange(const QHash<TGUID, TSentRow>& Sent, const TGUID& ID,
                                             bool Replicated, const std::optional<TDateTime>& Modified,
                                             const std::optional<TDateTime>& Deleted) {
    if (Replicated)
        return false;
    const auto sent = Sent.constFind(ID);
    if (sent != Sent.constEnd() && sent->Modified == Modified && sent->Deleted == Deleted)
        return false; // the version the server has had before it answered: the server decides
    DebugLog(QStringLiteral("TReplicationThread_V1"), QStringLiteral("StoreDownloadedRows"),
             QStringLiteral("%1 was changed here during the run; the change is kept and sent next time")
                 .arg(ID.ToString()));
    return true;
}

bool TReplicationThread_V1::StoreDownloadedRows() {
    try {
        TFBQuery& q = Query();
        // The special folders take the server's identities first; the database carries each new
        // identity to the folder's children.
        for (const auto& [client, server] : FSpecialFolderKeys) {
            q.SetSQLText("update FAVORITIES_DOCUMENTS\nSet ID = :ServerID\nWhere ID = :ClientID;");
            q.ParamByName("ServerID").SetAsGUID(server);
            q.ParamByName("ClientID").SetAsGUID(client);
            q.ExecQuery();
            q.Close();
        }
        FSentSearchButtonIndex = SentIndex(FSentSearchButtons);
        FSentFavDocIndex = SentIndex(FSentFavDocs);
        for (const auto& reply : FDownloadedSearchButtons)
            if (TSkinElement* folder = reply->EnsureRoot()->FindChildByName("TBFolder"))
                for (int i = 0; i < folder->ChildsCount(); ++i)
                    StoreSearchButtonRecord(folder->GetChild(i));
        for (const auto& reply : FDownloadedFavDocs)
            if (TSkinElement* folder = reply->EnsureRoot()->FindChildByName("TBFolder"))
                for (int i = 0; i < folder->ChildsCount(); ++i)
                    StoreFavoritiesDocumentsRecord(folder->GetChild(i));
        FDownloadedSearchButtons.clear();
        FDownloadedFavDocs.clear();
        return CompleteParentGuids();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.StoreDownloadedRows", e);
        try {
            Query().Close();
        } catch (...) {
        }
    }
    return false;
}
