// db_insert_bench [rows] [rounds]: inserts rows (100,000 by default) small entities in one transaction,
// once through the entity layer (a session's insert helper, as a controller's store does) and once
// through Firebird's OO API directly with one prepared statement (the floor), each into a fresh
// database file in a temporary folder, and prints both times and the ratio. With several rounds
// the two take turns and the best time of each counts (the machine may be shared).
#include "common/db/db_session.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* kSchema = "create table SMALL_ENTITIES (ID char(16) character set none not null primary key,"
                      " FID char(16) character set none, NAME varchar(100) not null, KIND integer,"
                      " MODIFIED timestamp);";

class TSmall : public TAbstractEntity {
public:
    explicit TSmall(const TGUID& id) : TAbstractEntity(id) {
        FParent = new TEntityGUIDField(this);
        FParent->SetFieldName("FID");
        FParent->SetStatus({fesForeign, fesNotNull});
        FName = new TEntityWideStringField(this);
        FName->SetFieldName("NAME");
        FName->SetStatus({fesNotNull});
        FKind = new TEntityIntegerField(this);
        FKind->SetFieldName("KIND");
        FModified = new TEntityDateTimeField(this);
        FModified->SetFieldName("MODIFIED");
        FTableName = "SMALL_ENTITIES";
    }
    TEntityGUIDField* FParent;
    TEntityWideStringField* FName;
    TEntityIntegerField* FKind;
    TEntityDateTimeField* FModified;
};

QString MakeDb(const QString& path) {
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.CreateDatabase();
    TFBScript::Execute(db, kSchema);
    return path;
}

double EntityLayer(const QString& path, int rows) {
    TConnectionManager manager;
    manager.SetDBPath(path);
    const TGUID parent = TGUID::Create();
    QElapsedTimer t;
    t.start();
    IDBSession s = manager.GetDBSession(true);
    for (int i = 0; i < rows; ++i) {
        TSmall e(TGUID::Create());
        e.FParent->SetGUID(parent);
        e.FName->SetWideString(QStringLiteral("Favorite %1").arg(i));
        e.FKind->SetInteger(i % 7);
        e.FModified->SetDateTime(45000.5 + i * 1e-5);
        s->InsertHelper().FillInsertListByEntity(e);
        s->InsertHelper().PrepareQuery();
        s->Query().ExecQuery();
        e.ClearChangedFlags();
    }
    if (!s->Commit())
        std::fprintf(stderr, "commit failed\n");
    s.reset();
    return double(t.nsecsElapsed()) / 1e9;
}

double Floor(const QString& path, int rows) {
    using namespace Firebird;
    // Same connection set-up as the layer (environment, DPB), then raw API calls.
    PrepareFirebirdEnvironment();
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IProvider* prov = master->getDispatcher();
    IUtil* util = master->getUtilInterface();
    const TGUID parent = TGUID::Create();
    QElapsedTimer t;
    t.start();
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    const QByteArray name = path.toUtf8();
    IAttachment* att =
        prov->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    const char* sql = "insert into SMALL_ENTITIES(ID,FID,NAME,KIND,MODIFIED) values(?,?,?,?,?)";
    IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getInputMetadata(&st);
    std::vector<unsigned char> buf(meta->getMessageLength(&st), 0);
    unsigned off[5], nul[5];
    for (unsigned i = 0; i < 5; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
        std::memset(buf.data() + nul[i], 0, 2);
    }
    const QByteArray pid = parent.ToBytes();
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = TGUID::Create().ToBytes();
        std::memcpy(buf.data() + off[0], id.constData(), 16);
        std::memcpy(buf.data() + off[1], pid.constData(), 16);
        const QByteArray n = QStringLiteral("Favorite %1").arg(i).toUtf8();
        const uint16_t len = uint16_t(n.size());
        std::memcpy(buf.data() + off[2], &len, 2);
        std::memcpy(buf.data() + off[2] + 2, n.constData(), size_t(n.size()));
        const int32_t kind = i % 7;
        std::memcpy(buf.data() + off[3], &kind, 4);
        const double dt = 45000.5 + i * 1e-5;
        ISC_TIMESTAMP ts;
        ts.timestamp_date = ISC_DATE(int(dt) + 15018);
        ts.timestamp_time = ISC_TIME((dt - int(dt)) * 864000000.0 + 0.5);
        std::memcpy(buf.data() + off[4], &ts, sizeof ts);
        stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
    }
    tra->commit(&st);
    meta->release();
    stmt->free(&st);
    att->detach(&st);
    st.dispose();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    try {
        // Warm the engine (first attachment, caches) so neither side pays for it.
        {
            TFBDatabase warm;
            warm.SetDatabaseName(dir.filePath("warm.fdb"));
            warm.CreateDatabase();
        }
        const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
        double floor = 1e300, layer = 1e300;
        for (int r = 0; r < rounds; ++r) {
            const QString a = MakeDb(dir.filePath(QStringLiteral("floor%1.fdb").arg(r)));
            const QString b = MakeDb(dir.filePath(QStringLiteral("layer%1.fdb").arg(r)));
            floor = std::min(floor, Floor(a, rows));
            layer = std::min(layer, EntityLayer(b, rows));
        }
        std::printf(
            "rows: %d\nFirebird API directly: %.3f s (%.2f us/row)\nentity layer: %.3f s (%.2f us/row)\n"
            "ratio: %.2f\n",
            rows, floor, floor * 1e6 / rows, layer, layer * 1e6 / rows, layer / floor);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    } catch (const Firebird::FbException&) {
        std::fprintf(stderr, "failed: Firebird error\n");
        return 1;
    }
    return 0;
}
