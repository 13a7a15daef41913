#include "support/favdb_test_support.h"

#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>

std::unique_ptr<TFIBDatabaseShell> OpenTestShell(const QString& path) {
    auto db = std::make_unique<TFIBDatabaseShell>();
    db->SetDatabaseName(path);
    db->DBParams() << QStringLiteral("lc_ctype=UTF8") << QStringLiteral("password=plumtwine")
                   << QStringLiteral("user_name=SYSDBA");
    db->SetConnected(true);
    return db;
}

static QString AsText(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        return b.size() == 16 ? QString::fromLatin1(b.toHex()) : QString::fromLatin1(b).trimmed();
    }
    return v.toString().trimmed();
}

QStringList Column(TFIBDatabaseShell& db, const QString& sql, const QVariantList& params) {
    db.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i)
        db.Params()[i].Value = params[i];
    db.Open();
    QStringList out;
    for (; !db.Eof(); db.Next())
        out << AsText(db.FieldByIndex(0));
    db.Close();
    db.Commit();
    return out;
}

QVariant Scalar(TFIBDatabaseShell& db, const QString& sql, const QVariantList& params) {
    db.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i)
        db.Params()[i].Value = params[i];
    db.Open();
    QVariant v = db.Eof() ? QVariant() : db.FieldByIndex(0);
    db.Close();
    db.Commit();
    return v;
}

const TGUID OldRootID = TGUID::FromString("{00000001-0000-0000-0000-000000000001}");
const TGUID OldStackID = TGUID::FromString("{00000002-0000-0000-0000-000000000002}");
const TGUID OldBarID = TGUID::FromString("{00000003-0000-0000-0000-000000000003}");
const TGUID OldTopLinksID = TGUID::FromString("{00000004-0000-0000-0000-000000000004}");
const TGUID OldDocA = TGUID::FromString("{0000000A-0000-0000-0000-00000000000A}");
const TGUID OldDocB = TGUID::FromString("{0000000B-0000-0000-0000-00000000000B}");
const TGUID OldDocC = TGUID::FromString("{0000000C-0000-0000-0000-00000000000C}");
const TGUID OldDeletedDoc = TGUID::FromString("{0000000D-0000-0000-0000-00000000000D}");
const TGUID OldTopLinksChild = TGUID::FromString("{0000000E-0000-0000-0000-00000000000E}");

namespace {

QString OldSchemaScript() {
    QString s;
    for (QString st : DBSchema::CreationStatements()) {
        const QString head = st.simplified();
        if (head.startsWith("CREATE DOMAIN") || head.contains("SEARCH_BUTTONS"))
            continue;
        if (head.startsWith("CREATE TABLE FAVORITIES_DOCUMENTS")) {
            st.replace("ID QRN$GUID", "ID CHAR(16) CHARACTER SET NONE NOT NULL");
            st.replace("    POS_NUM INTEGER DEFAULT 0 NOT NULL,\n", "");
            st.replace(",\n    REPLICATED SMALLINT DEFAULT 0 NOT NULL", "");
        }
        if (head.startsWith("CREATE PROCEDURE"))
            s += "SET TERM ^ ;\n" + st + "^\nSET TERM ; ^\n";
        else
            s += st + ";\n";
    }
    return s;
}

void FillOldDatabase(TFIBDatabaseShell& db) {
    auto insert = [&](const TGUID& id, const TGUID& fid, const QString& name, int type, int x, int y,
                      bool deleted) {
        db.SetSQL(
            "insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, DESCRIPTION, OBJECT_TYPE, POS_X, POS_Y, "
            "SORTORDERNUM, CREATED, MODIFIED, DELETED) values (:ID, :FID, :NAME, :LINK, :DESCRIPTION, :T, "
            ":X, :Y, "
            ":S, :C, :C, :D)");
        auto& p = db.Params();
        p.ParamByName("ID").Value = id.ToBytes();
        p.ParamByName("FID").Value = fid.ToBytes();
        p.ParamByName("NAME").Value = name;
        p.ParamByName("LINK").Value = type == 0 ? QVariant("http://example.com/" + name) : QVariant();
        p.ParamByName("DESCRIPTION").Value = type == 0 ? QVariant("about " + name) : QVariant();
        p.ParamByName("T").Value = type;
        p.ParamByName("X").Value = x;
        p.ParamByName("Y").Value = y;
        p.ParamByName("S").Value = x;
        p.ParamByName("C").Value = 40000.5;
        p.ParamByName("D").Value = deleted ? QVariant(40001.0) : QVariant();
        db.ExecSQL();
    };
    db.StartTransaction();
    insert(OldRootID, OldRootID, "Root", 2, 0, 0, false);
    insert(OldStackID, OldStackID, "Stack", 3, 0, 0, false);
    insert(OldBarID, OldRootID, "Bar", 5, 0, 0, false);
    insert(OldTopLinksID, OldRootID, "Top Links", 1, 0, 0, false);
    insert(OldTopLinksChild, OldTopLinksID, "child", 0, 0, 0, false);
    insert(OldDocA, OldRootID, "alpha", 0, 3, 0, false);
    insert(OldDocB, OldRootID, "beta", 0, 3, 3, false);
    insert(OldDocC, OldRootID, "gamma", 0, -5, -5, false);
    insert(OldDeletedDoc, OldRootID, "deleted", 0, 7, 7, true);
    db.SetSQL("insert into SYSTEMDATA (NAME, SYSTEMVALUE) values ('Company', 'Brellwick')");
    db.ExecSQL();
    db.Commit();
}

// Builds a cached file once per schema text: under a unique name, renamed into place.
QString CachedFile(const QString& kind, const QString& schemaText,
                   const std::function<void(const QString&)>& build) {
    const QByteArray key =
        QCryptographicHash::hash((kind + schemaText).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString dir = QDir::tempPath() + "/quarn-favdb-tests";
    QDir().mkpath(dir);
    const QString cached = dir + "/" + kind + "-" + QString::fromLatin1(key) + ".fdb";
    if (QFile::exists(cached))
        return cached;
    const QString work = dir + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(work);
    const QString file = work + "/qrn.fdb";
    build(file);
    if (!QFile::rename(file, cached) && !QFile::exists(cached))
        throw std::runtime_error("cannot cache the test database");
    QDir(work).removeRecursively();
    return cached;
}

void CopyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy the test database");
    QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString SchemaFingerprint() {
    return DBSchema::CreationStatements().join("\n") + DBSchema::FullTextIndexScript() +
           DBSchema::RefreshIndexesScript() + DBSchema::LookupIndexStatements().join("\n") +
           DBSchema::PrimaryValueTriggerStatement();
}

} // namespace

void CopyFreshDatabase(const QString& path) {
    CopyFile(CachedFile("fresh", SchemaFingerprint(),
                        [](const QString& file) {
                            TDBInitializationContext ctx;
                            DBInitialization(file, ctx);
                        }),
             path);
}

void CopyOldDatabase(const QString& path) {
    const QString script = OldSchemaScript();
    CopyFile(CachedFile("old", script,
                        [&](const QString& file) {
                            TFIBDatabaseShell db;
                            db.DBParams() << "lc_ctype=UTF8"
                                          << "password=plumtwine"
                                          << "user_name=SYSDBA";
                            QString q = file;
                            q.replace("'", "''");
                            db.CreateDatabase("CREATE DATABASE '" + q +
                                              "' USER 'SYSDBA' PASSWORD 'plumtwine' PAGE_SIZE 16384 DEFAULT "
                                              "CHARACTER SET UTF8");
                            db.ExecuteScript(script);
                            FillOldDatabase(db);
                            db.SetConnected(false);
                        }),
             path);
}

void UseFreshDatabase(TConnectionManager& manager, const QString& path) {
    CopyFreshDatabase(path);
    manager.SetDBPath(path);
    manager.SetConnectAttempts(3);
}
