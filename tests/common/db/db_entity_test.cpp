// Entity fields, entities, statement builders, sessions, connection managers and controllers
// against real database files.
#include "common/base/logger.h"
#include "common/db/db_controller.h"
#include "db_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

const char* kSchema = R"(
create domain QRN$GUID as char(16) character set none;
create table THINGS (
  ID QRN$GUID not null primary key,
  FID QRN$GUID,
  NAME varchar(300) not null,
  KIND integer default 7,
  FLAG smallint,
  WEIGHT double precision,
  MODIFIED timestamp,
  DELETED timestamp,
  PICTURE blob sub_type 0,
  ICON blob sub_type 0,
  DESCRIPTION blob sub_type 1
);
create table SYSTEMDATA (NAME varchar(40) not null, SYSTEMVALUE varchar(100));
)";

class TThing : public TAbstractEntity {
public:
    explicit TThing(const TGUID& id) : TAbstractEntity(id) {
        FParent = new TEntityGUIDField(this);
        FParent->SetFieldName("FID");
        FParent->SetStatus({fesForeign, fesNotNull});
        FName = new TEntityWideStringField(this);
        FName->SetFieldName("NAME");
        FName->SetStatus({fesNotNull});
        FName->SetMaxSize(255);
        FKind = new TEntityIntegerField(this);
        FKind->SetFieldName("KIND");
        FFlag = new TEntityBooleanField(this);
        FFlag->SetFieldName("FLAG");
        FWeight = new TEntityDoubleField(this);
        FWeight->SetFieldName("WEIGHT");
        FModified = new TEntityDateTimeField(this);
        FModified->SetFieldName("MODIFIED");
        FPicture = new TEntityGPBitmapField(this);
        FPicture->SetFieldName("PICTURE");
        FIcon = new TEntityIconField(this);
        FIcon->SetFieldName("ICON");
        FDescription = new TEntityWideStringField(this);
        FDescription->SetFieldName("DESCRIPTION");
        FDescription->SetDeferredLoading(true);
        FTableName = "THINGS";
    }
    TEntityGUIDField* FParent;
    TEntityWideStringField* FName;
    TEntityIntegerField* FKind;
    TEntityBooleanField* FFlag;
    TEntityDoubleField* FWeight;
    TEntityDateTimeField* FModified;
    TEntityGPBitmapField* FPicture;
    TEntityIconField* FIcon;
    TEntityWideStringField* FDescription;
};

// A controller of THINGS in the way the concrete controllers work.
class TThingController : public TAbstractEntityController {
public:
    using TAbstractEntityController::TAbstractEntityController;
    int SkipKind = -1; // rows of this kind give no entity

    TAbstractEntity* CreateEntityFromQuery(TFBQuery& q) override {
        if (q.FieldByName("KIND").AsInteger() == SkipKind)
            return nullptr;
        return new TThing(q.FieldByName("ID").AsGUID());
    }
    bool LoadEntityFromQuery(TFBQuery& q, TAbstractEntity& e, bool ignoreDeferred) override {
        if (q.Eof())
            return false;
        LoadFields(q, e, ignoreDeferred);
        return true;
    }
    void PrepareSelectByFieldQuery(TFBQuery& q, const QString& fieldName, TAbstractEntityField* value,
                                   const QString& where, const TStringSet& order, bool ignoreDeferred,
                                   bool showDeleted) override {
        q.SQL.clear();
        q.SQL << QStringLiteral("select ID, FID, NAME, KIND, FLAG, WEIGHT, MODIFIED, PICTURE, ICON") +
                     (ignoreDeferred ? QStringLiteral(", DESCRIPTION") : QString())
              << "from THINGS"
              << "where " + fieldName + " = :" + fieldName + " " + where +
                     (showDeleted ? QString() : QStringLiteral(" and DELETED is null"));
        if (!order.isEmpty())
            q.SQL << "order by " + order.join(",");
        value->SetValueToQueryAsParam(q, fieldName);
    }
    std::unique_ptr<TAbstractEntityController> Clone() const override {
        return std::make_unique<TThingController>(FConnectionManager, FMsgProvider);
    }
    void Store(TAbstractEntity& e, bool = false) override {
        try {
            IDBSession s = FConnectionManager->GetDBSession(true);
            TFBQuery& q = s->Query();
            q.SetSQLText("select count(*) from THINGS where ID = :ID");
            q.ParamByName("ID").SetAsGUID(e.ID());
            q.ExecQuery();
            const bool exists = q.Field(0).AsInteger() > 0;
            q.Close();
            if (exists) {
                s->UpdateHelper().Clear();
                s->UpdateHelper().FillUpdateListByEntity(e);
                if (s->UpdateHelper().PrepareQuery())
                    q.ExecQuery();
            } else {
                s->InsertHelper().FillInsertListByEntity(e);
                if (s->InsertHelper().PrepareQuery())
                    q.ExecQuery();
            }
            if (s->Commit())
                e.ClearChangedFlags();
        } catch (const std::exception& ex) {
            ErrorLog("TThingController.Store", ex.what());
        }
    }
};

QByteArray EncodedImage(const char* format, QColor color, int w = 8, int h = 6) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

class EntityDbTest : public DbTest {
protected:
    void SetUp() override {
        SetGlobalLogger(new TLogger(Home.file("debug.log"), Home.file("error.log")));
        TFBDatabase db;
        CreateDb(db, kSchema);
        db.Disconnect();
        Manager.SetDBPath(DbPath());
        Continuous.SetDBPath(DbPath());
    }
    void TearDown() override { SetGlobalLogger(nullptr); }
    QString ErrorLogText() const {
        QFile f(Home.file("error.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    TConnectionManager Manager;
    TContinuousConnectionManager Continuous;
};

} // namespace

TEST(EntityFields, NewEntityHasIdFirstWithPrimaryStatusOnly) {
    const TGUID id = TGUID::Create();
    TThing t(id);
    ASSERT_EQ(t.Fields().size(), 10u);
    EXPECT_EQ(t.Fields()[0], t.IDField());
    EXPECT_EQ(t.IDField()->FieldName(), "ID");
    EXPECT_TRUE(t.IDField()->Status() == TEntityFieldStatusSet({fesPrimary}));
    EXPECT_EQ(t.ID(), id);

    t.FName->SetWideString("x");
    t.FDescription->SetWideString("");
    t.ClearChangedFlags();
    for (auto* f : t.Fields())
        EXPECT_FALSE(f->Status().Contains(fesChanged)) << f->FieldName().toStdString();
    t.MarkFieldsChanged();
    for (auto* f : t.Fields()) {
        const bool emptyText = f == t.FDescription;
        EXPECT_EQ(f->Status().Contains(fesChanged), !emptyText) << f->FieldName().toStdString();
    }

    // Fields leave and join lists keeping the others' order.
    TThing other(TGUID::Create());
    t.FKind->SetEntity(&other);
    EXPECT_EQ(t.IndexOfField(t.FKind), -1);
    EXPECT_EQ(other.IndexOfField(t.FKind), 10);
    EXPECT_EQ(t.IndexOfField(t.FFlag), 3);
    delete t.FFlag;
    EXPECT_EQ(t.IndexOfField(t.FWeight), 3);
    t.RegisterField(t.FName);
    EXPECT_EQ(t.Fields().size(), 8u);
}

TEST(EntityFields, TypedAccessAndLimits) {
    TEntityWideStringField text;
    try {
        (void)text.AsInteger();
        FAIL();
    } catch (const ETypedAccessError& e) {
        EXPECT_EQ(e.Message(), "GetInteger in TAbstractEntityField must be defined in child classes");
    }
    TEntityGUIDField g;
    EXPECT_THROW(g.SetWideString("x"), ETypedAccessError);
    text.SetMaxSize(255);
    text.SetWideString(QString(300, QChar(u'a')));
    EXPECT_EQ(text.AsWideString().size(), 255);
    EXPECT_TRUE(text.Status().Contains(fesChanged));
    // A character outside the basic plane that straddles the limit is left out whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    text.SetWideString(QString(254, QChar(u'a')) + emoji + "b");
    EXPECT_EQ(text.AsWideString(), QString(254, QChar(u'a')));
    text.SetWideString(QString(253, QChar(u'a')) + emoji + "b");
    EXPECT_EQ(text.AsWideString(), QString(253, QChar(u'a')) + emoji);
}

TEST(EntityFields, StatementTextsOfTheHelpers) {
    TFBQuery q(nullptr);
    TThing t(TGUID::Create());
    t.ClearChangedFlags();
    t.FParent->SetStatus({});
    t.FName->SetStatus({});
    t.FName->SetWideString("n");
    TEntityInsertHelper ins(&q);
    ins.FillInsertListByEntity(t);
    ASSERT_TRUE(ins.PrepareQuery());
    EXPECT_EQ(q.SQL, QStringList({"insert into THINGS(ID,NAME)", "values(:ID,:NAME);"}));

    t.FModified->SetDateTime(1);
    TEntityUpdateHelper upd(&q);
    upd.FillUpdateListByEntity(t);
    ASSERT_TRUE(upd.PrepareQuery());
    EXPECT_EQ(q.SQL,
              QStringList({"update THINGS set ", "NAME= :NAME,MODIFIED= :MODIFIED", "where (ID= :ID) ;"}));
    TEntityNullField deleted(&t);
    deleted.SetFieldName("DELETED");
    deleted.SetStatus({fesChanged});
    upd.Clear();
    upd.FillUpdateListByEntity(t);
    ASSERT_TRUE(upd.PrepareQuery());
    EXPECT_EQ(q.SQL[1], "NAME= :NAME,MODIFIED= :MODIFIED,DELETED= NULL");

    TThing unchanged(TGUID::Create());
    upd.Clear();
    upd.FillUpdateListByEntity(unchanged);
    EXPECT_FALSE(upd.PrepareQuery());
    TEntityInsertHelper none(&q);
    EXPECT_FALSE(none.PrepareQuery());
}

TEST(EntityFields, SetValueToQueryAsParamRestoresTheName) {
    TFBQuery q(nullptr);
    q.SetSQLText("select 1 from RDB$DATABASE where 1 = :OTHER");
    TEntityIntegerField f;
    f.SetFieldName("KIND");
    f.SetInteger(3);
    f.SetValueToQueryAsParam(q, "OTHER");
    EXPECT_EQ(f.FieldName(), "KIND");
    EXPECT_EQ(q.ParamByName("OTHER").Kind(), TFBParam::TKind::pkInteger);
    EXPECT_THROW(f.SetValueToQueryAsParam(q, "MISSING"), EFBError);
    EXPECT_EQ(f.FieldName(), "KIND");
}

TEST(EntityFields, FilterConditionsOwnFieldsAndGiveEachItsParameter) {
    TFilterConditions c(ctOr);
    auto* a = new TEntityIntegerField();
    a->SetFieldName("KIND");
    a->SetInteger(1);
    auto* b = new TEntityIntegerField();
    b->SetFieldName("KIND");
    b->SetInteger(9);
    c.AddFilterCondition(a, cGreaterOrEqual);
    c.AddFilterCondition(b, cNotEqual);
    EXPECT_EQ(c.ConditionText(), "((KIND>= :KIND_0) or (KIND<> :KIND_1))");
    EXPECT_EQ(c.GetFilterCondition(c.Count()).EntityField, nullptr);
    EXPECT_EQ(c.GetFilterCondition(-1).EntityField, nullptr);
    EXPECT_EQ(c.GetFilterCondition(1).EntityField, b);
    EXPECT_EQ(GetConditionString(cNotEqual), "<>");
    EXPECT_EQ(GetConditionString(99), "");
    TFBQuery q(nullptr);
    q.SetSQLText("select 1 from THINGS where " + c.ConditionText());
    c.BindParams(q);
    EXPECT_EQ(q.ParamCount(), 2);
}

TEST_F(EntityDbTest, EveryFieldTypeRoundTripsThroughTheController) {
    TThingController ctl(&Manager, nullptr);
    const TGUID id = TGUID::Create();
    const TGUID parent = TGUID::FromString("{AABBCCDD-0000-1111-2222-000000000020}");
    const QByteArray jpeg = EncodedImage("JPEG", Qt::red, 16, 16);
    const QByteArray icon("\x00\x01\x00ICO\x00", 7);
    {
        TThing t(id);
        t.FParent->SetGUID(parent);
        t.FName->SetWideString(QString::fromUtf8("Имя ") + QString(300, QChar(u'z')));
        t.FKind->SetInteger(-5);
        t.FFlag->SetBoolean(true);
        t.FWeight->SetDouble(2.5);
        t.FModified->SetDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5, 6));
        t.FPicture->SetUseRawBitmapFormat(true);
        const TGPBitmap pic = TGPBitmap::FromEncoded(jpeg);
        t.FPicture->SetGPBitmap(&pic);
        EXPECT_EQ(t.FPicture->ImageFormat(), ImageFormatJPEG);
        t.FIcon->SetIconStream(&icon);
        t.FDescription->SetWideString("long text");
        ctl.Store(t);
        EXPECT_FALSE(t.FName->Status().Contains(fesChanged));
    }
    std::unique_ptr<TAbstractEntity> e = ctl.FindById(id, true);
    ASSERT_TRUE(e);
    auto* t = static_cast<TThing*>(e.get());
    EXPECT_EQ(t->FParent->AsGUID(), parent);
    EXPECT_EQ(t->FName->AsWideString(), QString::fromUtf8("Имя ") + QString(251, QChar(u'z')));
    EXPECT_EQ(t->FKind->AsInteger(), -5);
    EXPECT_TRUE(t->FFlag->AsBoolean());
    EXPECT_DOUBLE_EQ(t->FWeight->AsDouble(), 2.5);
    EXPECT_NEAR(t->FModified->AsDateTime(), EncodeDateTime(2020, 1, 2, 3, 4, 5, 6), 1e-9);
    EXPECT_EQ(t->FPicture->AsGPBitmap().EncodedBytes(), jpeg); // the JPEG's own bytes
    EXPECT_EQ(t->FPicture->AsGPBitmap().Width(), 16);
    ASSERT_TRUE(t->FIcon->AsIconStream());
    EXPECT_EQ(*t->FIcon->AsIconStream(), icon);
    EXPECT_EQ(t->FDescription->AsWideString(), "long text");
    for (auto* f : t->Fields())
        EXPECT_FALSE(f->Status().Contains(fesChanged));

    // Deferred fields stay unread unless asked for; an update writes only what changed.
    e = ctl.FindById(id);
    t = static_cast<TThing*>(e.get());
    EXPECT_EQ(t->FDescription->AsWideString(), "");
    t->FKind->SetInteger(8);
    t->FPicture->SetGPBitmap(nullptr);
    t->FIcon->SetIconStream(nullptr);
    ctl.Store(*t);
    e = ctl.FindById(id, true);
    t = static_cast<TThing*>(e.get());
    EXPECT_EQ(t->FKind->AsInteger(), 8);
    EXPECT_EQ(t->FDescription->AsWideString(), "long text");
    EXPECT_TRUE(t->FPicture->AsGPBitmap().IsEmpty());
    EXPECT_EQ(t->FIcon->AsIconStream(), nullptr);

    IDBSession s = Manager.GetDBSession(true);
    s->Query().SetSQLText("select PICTURE, ICON, FLAG, KIND from THINGS where ID = :ID");
    s->Query().ParamByName("ID").SetAsGUID(id);
    s->Query().ExecQuery();
    EXPECT_TRUE(s->Query().FieldByName("PICTURE").IsNull()); // empty picture and icon are NULL
    EXPECT_TRUE(s->Query().FieldByName("ICON").IsNull());
    EXPECT_EQ(s->Query().FieldByName("FLAG").AsInteger(), 1);
}

TEST_F(EntityDbTest, BooleansDatesAndPicturesReadAsTheLayerDefines) {
    IDBSession s = Manager.GetDBSession(true);
    TFBQuery& q = s->Query();
    q.SetSQLText("insert into THINGS(ID, NAME, FLAG, MODIFIED, PICTURE) values(:ID, 'n', :FLAG, null, :PIC)");
    const TGUID two = TGUID::Create(), null = TGUID::Create();
    q.ParamByName("ID").SetAsGUID(two);
    q.ParamByName("FLAG").SetAsInteger(2);
    q.ParamByName("PIC").LoadFromBytes(QByteArray()); // a BLOB of zero bytes
    q.ExecQuery();
    q.ParamByName("ID").SetAsGUID(null);
    q.ParamByName("FLAG").SetNull();
    q.ParamByName("PIC").LoadFromBytes("not a picture");
    q.ExecQuery();
    ASSERT_TRUE(s->Commit());
    TThingController ctl(&Manager, nullptr);
    for (const TGUID& id : {two, null}) {
        auto e = ctl.FindById(id);
        ASSERT_TRUE(e);
        auto* t = static_cast<TThing*>(e.get());
        EXPECT_FALSE(t->FFlag->AsBoolean());
        EXPECT_EQ(t->FModified->AsDateTime(), 0);
        EXPECT_TRUE(t->FPicture->AsGPBitmap().IsEmpty());
    }

    // A zero date is written as 30 December 1899 (or NULL when the field asks for it); a picture
    // made in memory has no encoder for its own format, so with the raw format it is written as
    // PNG rather than as an empty BLOB.
    TThing t(TGUID::Create());
    t.FName->SetWideString("z");
    t.FModified->SetDateTime(0);
    t.FPicture->SetUseRawBitmapFormat(true);
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    const TGPBitmap mem = TGPBitmap::FromImage(img);
    t.FPicture->SetGPBitmap(&mem);
    EXPECT_EQ(t.FPicture->ImageFormat(), ImageFormatMemoryBMP);
    ctl.Store(t);
    IDBSession r = Manager.GetDBSession(true);
    r->Query().SetSQLText("select MODIFIED, PICTURE from THINGS where ID = :ID");
    r->Query().ParamByName("ID").SetAsGUID(t.ID());
    r->Query().ExecQuery();
    ASSERT_FALSE(r->Query().Eof());
    EXPECT_EQ(r->Query().FieldByName("MODIFIED").AsString(), "1899-12-30 00:00:00.000");
    const TGPBitmap stored = TGPBitmap::FromEncoded(r->Query().FieldByName("PICTURE").AsBytes());
    EXPECT_EQ(stored.RawFormat(), ImageFormatPNG);
    EXPECT_EQ(stored.Image().size(), QSize(4, 4));
    EXPECT_EQ(stored.Image().pixelColor(1, 1), QColor(Qt::blue));
    r->Query().Close();
    r->Commit();

    // A picture made in memory is written as PNG by default.
    TThing p(TGUID::Create());
    p.FName->SetWideString("p");
    p.FPicture->SetGPBitmap(&mem);
    ctl.Store(p);
    auto back = ctl.FindById(p.ID());
    ASSERT_TRUE(back);
    const TGPBitmap& pic = static_cast<TThing*>(back.get())->FPicture->AsGPBitmap();
    EXPECT_EQ(pic.RawFormat(), ImageFormatPNG);
    EXPECT_EQ(pic.Image().pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(EntityDbTest, FindByFieldKeepsRowOrderSkipsAndFailsWhole) {
    TThingController ctl(&Manager, nullptr);
    const TGUID parent = TGUID::Create();
    for (int k : {3, 1, 2, 5}) {
        TThing t(TGUID::Create());
        t.FParent->SetGUID(parent);
        t.FName->SetWideString(QString::number(k));
        t.FKind->SetInteger(k);
        ctl.Store(t);
    }
    TEntityGUIDField value;
    value.SetGUID(parent);
    ctl.SkipKind = 2;
    TEntitySet set = ctl.FindByField("FID", &value, "and KIND < 5", {"KIND"});
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(static_cast<TThing*>(set[0].get())->FKind->AsInteger(), 1);
    EXPECT_EQ(static_cast<TThing*>(set[1].get())->FKind->AsInteger(), 3);

    // A failure on a later row gives no partial result: KIND 5 divides by zero.
    TEntitySet failed = ctl.FindByField("FID", &value, "and 1 / (5 - KIND) is not null", {"KIND"});
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(ErrorLogText().contains("TAbstractEntityController.FindByField"));
    EXPECT_EQ(ctl.FindById(TGUID::Create()), nullptr);
    TAbstractEntityController bare(&Manager, nullptr);
    EXPECT_EQ(bare.FindById(TGUID::Create()), nullptr);
}

TEST_F(EntityDbTest, SessionsAndTheirTransactions) {
    {
        IDBSession s = Manager.GetDBSession(false);
        EXPECT_FALSE(s->Commit()); // never started
        EXPECT_FALSE(s->Rollback());
        EXPECT_TRUE(s->Start());
        EXPECT_TRUE(s->Start()); // already active: nothing started
        EXPECT_TRUE(s->Database()->Connected());
        EXPECT_TRUE(s->Rollback());
    }
    // The continuous manager keeps its connection; a second request commits the first one's work.
    IDBSession first = Continuous.GetDBSession(true);
    TFBDatabase* kept = first->Database();
    first->Query().SetSQLText("insert into SYSTEMDATA values ('Version', '260')");
    first->Query().ExecQuery();
    first.reset();
    EXPECT_TRUE(Continuous.HasConnection());
    IDBSession second = Continuous.GetDBSession(true);
    EXPECT_EQ(second->Database(), kept);
    EXPECT_EQ(Manager.GetDBVersion(), 260); // committed, seen by another connection
    second->Query().SetSQLText("update SYSTEMDATA set SYSTEMVALUE = 'abc'");
    second->Query().ExecQuery();
    EXPECT_TRUE(second->Commit());
    EXPECT_EQ(Manager.GetDBVersion(), 200);
    IDBSession third = Continuous.GetDBSession(true);
    third->Query().SetSQLText("delete from SYSTEMDATA");
    third->Query().ExecQuery();
    third->Commit();
    EXPECT_EQ(Manager.GetDBVersion(), -1);
}

TEST_F(EntityDbTest, PerOperationConnectionsAreReusedOnlyWhenSafe) {
    // A session that ended cleanly leaves its connection for the next one.
    TFBDatabase* first;
    {
        IDBSession s = Manager.GetDBSession(true);
        first = s->Database();
        s->Query().SetSQLText("insert into SYSTEMDATA values ('Version', '261')");
        s->Query().ExecQuery();
        EXPECT_TRUE(s->Commit());
    }
    EXPECT_EQ(Manager.IdleConnectionCount(), 1);
    {
        IDBSession s = Manager.GetDBSession(true);
        EXPECT_EQ(s->Database(), first);
        EXPECT_TRUE(s->Database()->DefaultTransaction()->Active());
        EXPECT_EQ(Manager.IdleConnectionCount(), 0);
        // Two sessions at once never share a connection.
        IDBSession other = Manager.GetDBSession(true);
        EXPECT_NE(other->Database(), s->Database());
        other->Commit();
        s->Commit();
    }
    EXPECT_EQ(Manager.IdleConnectionCount(), 2);

    // A session left with its transaction open is rolled back and its connection closed.
    {
        IDBSession s = Manager.GetDBSession(true);
        s->Query().SetSQLText("update SYSTEMDATA set SYSTEMVALUE = '999'");
        s->Query().ExecQuery();
    }
    EXPECT_EQ(Manager.IdleConnectionCount(), 1);
    EXPECT_EQ(Manager.GetDBVersion(), 261);

    // A file replaced under the same name is opened anew, never read through an old connection.
    const QString copy = Home.file("copy.fdb");
    ASSERT_TRUE(QFile::copy(DbPath(), copy));
    {
        TConnectionManager other;
        other.SetDBPath(copy);
        IDBSession s = other.GetDBSession(true);
        s->Query().SetSQLText("update SYSTEMDATA set SYSTEMVALUE = '262'");
        s->Query().ExecQuery();
        ASSERT_TRUE(s->Commit());
    }
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(DbPath()).constData()), 0);
    EXPECT_EQ(Manager.GetDBVersion(), 262);

    // A new path or reuse turned off closes the idle connections; a session outliving its manager
    // closes its own.
    Manager.SetDBPath(DbPath());
    EXPECT_EQ(Manager.IdleConnectionCount(), 0);
    auto shortLived = std::make_unique<TConnectionManager>();
    shortLived->SetDBPath(DbPath());
    IDBSession orphan = shortLived->GetDBSession(true);
    shortLived.reset();
    EXPECT_TRUE(orphan->Commit());
    orphan.reset();
    Manager.SetMaxIdleConnections(0);
    Manager.GetDBVersion();
    EXPECT_EQ(Manager.IdleConnectionCount(), 0);
}

TEST_F(EntityDbTest, AFailedCommitIsReportedAsAFailure) {
    TFBDatabase db;
    db.SetDatabaseName(DbPath());
    db.Connect();
    TFBScript::Execute(db, R"(
create exception E_REFUSED 'commit refused';
SET TERM ^ ;
create trigger REFUSE_COMMIT on transaction commit as
begin
  if (exists(select * from SYSTEMDATA where NAME = 'refuse')) then exception E_REFUSED;
end^
SET TERM ; ^
)");
    db.Disconnect();
    IDBSession s = Manager.GetDBSession(true);
    s->Query().SetSQLText("insert into SYSTEMDATA(NAME) values ('refuse')");
    s->Query().ExecQuery();
    EXPECT_FALSE(s->Commit());
    EXPECT_FALSE(s->Database()->DefaultTransaction()->Active()); // rolled back
    EXPECT_TRUE(ErrorLogText().contains("TDBSession.Commit"));
    EXPECT_EQ(Manager.GetDBVersion(), -1);

    // A store whose commit fails leaves the entity's changes marked.
    TThingController ctl(&Manager, nullptr);
    IDBSession setup = Manager.GetDBSession(true);
    setup->Query().SetSQLText("insert into SYSTEMDATA(NAME) values ('other')");
    setup->Query().ExecQuery();
    setup->Commit();
    TThing t(TGUID::Create());
    t.FName->SetWideString("refuse");
    IDBSession arm = Manager.GetDBSession(true);
    arm->Query().SetSQLText("create trigger ARM for THINGS after insert as begin insert into "
                            "SYSTEMDATA(NAME) values ('refuse'); end");
    arm->Query().ExecQuery();
    arm->Commit();
    ctl.Store(t);
    EXPECT_TRUE(t.FName->Status().Contains(fesChanged));
    EXPECT_EQ(ctl.FindById(t.ID()), nullptr);
}

TEST_F(EntityDbTest, AFileThatCannotBeOpenedFailsAndTheNextRequestTriesAgain) {
    const QString later = Home.file("later.fdb");
    Continuous.SetDBPath(later);
    Continuous.SetConnectAttempts(3);
    EXPECT_THROW(Continuous.GetDBSession(true), EFBError);
    EXPECT_FALSE(Continuous.HasConnection());
    EXPECT_EQ(ErrorLogText().count("TContinuousConnectionManager.CreateAndGetInitializedConnection"), 3);
    ASSERT_TRUE(QFile::copy(DbPath(), later));
    IDBSession s = Continuous.GetDBSession(true);
    EXPECT_TRUE(s->Database()->Connected());
    TConnectionManager missing;
    missing.SetDBPath(Home.file("none.fdb"));
    missing.SetConnectAttempts(2);
    EXPECT_THROW(missing.GetDBSession(true), EFBError);
    TThingController ctl(&missing, nullptr);
    EXPECT_EQ(ctl.FindById(TGUID::Create()), nullptr); // logged, not raised
    EXPECT_FALSE(ErrorLogText().contains("plumtwine"));
}
