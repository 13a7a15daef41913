// The Firebird wrapper against real embedded database files.
#include "db_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

const char* kFirebirdSchema = R"(
create table T (
  ID char(16) character set octets not null primary key,
  GN char(16) character set none,
  NAME varchar(300),
  NUM integer,
  AMOUNT numeric(15,2),
  RATIO double precision,
  WHEN_AT timestamp,
  PIC blob sub_type 0,
  NOTE blob sub_type 1
);
)";

TGUID Guid(const char* text) {
    return TGUID::FromString(QString::fromLatin1(text));
}

} // namespace

TEST_F(DbTest, GuidsRoundTripByteExactInOctetsAndNoneColumns) {
    TFBDatabase db;
    CreateDb(db, kFirebirdSchema);
    db.DefaultTransaction()->StartTransaction();
    // Windows memory order puts Data4 last, so these end in 0x00 and 0x20 (blank) bytes.
    const QList<TGUID> ids = {
        Guid("{01020304-0506-0708-090A-0B0C0D0E0F00}"), Guid("{01020304-0506-0708-090A-0B0C0D0E2020}"),
        Guid("{00000000-0000-0000-0000-000000000000}"), Guid("{20202020-2020-2020-0000-200020002000}")};
    TFBQuery ins(&db);
    ins.SetSQLText("insert into T(ID, GN) values(:ID, :GN)");
    for (const TGUID& g : ids) {
        ins.ParamByName("id").SetAsGUID(g);
        ins.ParamByName("GN").SetAsGUID(g);
        ins.ExecQuery();
        EXPECT_EQ(ins.RowsAffected(), 1);
    }
    TFBQuery sel(&db);
    sel.SetSQLText("select ID, GN, octet_length(GN) L from T where ID = :ID");
    for (const TGUID& g : ids) {
        sel.ParamByName("ID").SetAsGUID(g);
        sel.ExecQuery();
        ASSERT_FALSE(sel.Eof()) << g.ToString().toStdString();
        EXPECT_EQ(sel.FieldByName("ID").AsBytes(), g.ToBytes());
        EXPECT_EQ(sel.FieldByName("GN").AsBytes(), g.ToBytes());
        EXPECT_EQ(sel.FieldByName("GN").AsGUID().ToString(), g.ToString());
        EXPECT_EQ(sel.FieldByName("L").AsInteger(), 16);
        sel.Next();
        EXPECT_TRUE(sel.Eof());
    }
    // The stored bytes are Data1..Data3 little-endian, then Data4: compare with a literal.
    TFBQuery lit(&db);
    lit.SetSQLText("select count(*) from T where ID = x'04030201060508070900000000000000' or "
                   "ID = x'0403020106050807090A0B0C0D0E0F00'");
    lit.ExecQuery();
    EXPECT_EQ(lit.Field(0).AsInteger(), 1);
    db.DefaultTransaction()->Commit();
}

TEST_F(DbTest, ParametersByNameValuesAndNulls) {
    TFBDatabase db;
    CreateDb(db, kFirebirdSchema);
    TFBTransaction* tr = db.DefaultTransaction();
    tr->StartTransaction();
    TFBQuery q(&db);
    q.SQL << "insert into T(ID, NAME, NUM, AMOUNT, RATIO, WHEN_AT)"
          << "values(:ID, :NAME, :NUM, :AMOUNT, :RATIO, :WHEN_AT)";
    const TDateTime when = EncodeDateTime(2024, 2, 29, 23, 59, 58, 123);
    q.ParamByName("ID").SetAsGUID(Guid("{11111111-2222-3333-4444-555555555555}"));
    q.ParamByName("NAME").SetAsString(QString::fromUtf8("Ünïcødé ':NOTAPARAM' текст"));
    q.ParamByName("NUM").SetAsInteger(-42);
    q.ParamByName("AMOUNT").SetAsDouble(12.345);
    q.ParamByName("RATIO").SetAsDouble(0.125);
    q.ParamByName("WHEN_AT").SetAsDateTime(when);
    q.ExecQuery();
    q.ParamByName("ID").SetAsGUID(Guid("{11111111-2222-3333-4444-666666666666}"));
    for (const char* n : {"NAME", "NUM", "AMOUNT", "RATIO", "WHEN_AT"})
        q.ParamByName(n).SetNull();
    q.ExecQuery();
    EXPECT_THROW(q.ParamByName("MISSING"), EFBError);

    // One name used twice binds both places; a name inside quotes or a comment is text.
    TFBQuery s(&db);
    s.SetSQLText("select NAME, NUM, AMOUNT, RATIO, WHEN_AT, ':X' Q from T -- :Y\n"
                 "where (NUM = :V or :V is null) and NAME is not distinct from NAME order by NUM");
    EXPECT_EQ(s.ParamCount(), 1);
    s.ParamByName("v").SetAsInteger(-42);
    s.ExecQuery();
    ASSERT_FALSE(s.Eof());
    EXPECT_EQ(s.FieldByName("name").AsString(), QString::fromUtf8("Ünïcødé ':NOTAPARAM' текст"));
    EXPECT_EQ(s.FieldByName("NUM").AsInteger(), -42);
    EXPECT_DOUBLE_EQ(s.FieldByName("AMOUNT").AsDouble(), 12.35);
    EXPECT_DOUBLE_EQ(s.FieldByName("RATIO").AsDouble(), 0.125);
    EXPECT_NEAR(s.FieldByName("WHEN_AT").AsDateTime(), when, 1e-9);
    EXPECT_EQ(s.FieldByName("Q").AsString(), ":X");
    s.Next();
    EXPECT_TRUE(s.Eof());
    s.ParamByName("V").SetNull();
    s.ExecQuery();
    int rows = 0;
    for (; !s.Eof(); s.Next()) {
        if (rows++ == 0) { // NULLs sort first
            EXPECT_TRUE(s.FieldByName("NUM").IsNull());
            EXPECT_EQ(s.FieldByName("NUM").AsInteger(), 0);
            EXPECT_EQ(s.FieldByName("NAME").AsString(), QString());
            EXPECT_EQ(s.FieldByName("WHEN_AT").AsDateTime(), 0);
        }
    }
    EXPECT_EQ(rows, 2);
    EXPECT_THROW(s.FieldByName("NOPE"), EFBError);
    tr->Commit();
}

TEST_F(DbTest, TextLongerThanColumnIsRejected) {
    TFBDatabase db;
    CreateDb(db, kFirebirdSchema);
    db.DefaultTransaction()->StartTransaction();
    TFBQuery q(&db);
    q.SetSQLText("insert into T(ID, NAME) values(:ID, :NAME)");
    q.ParamByName("ID").SetAsGUID(TGUID::Create());
    q.ParamByName("NAME").SetAsString(QString(301, QChar(u'x')));
    EXPECT_THROW(q.ExecQuery(), EFBError);
    q.ParamByName("ID").SetAsBytes(QByteArray(17, 'a')); // not 16 bytes
    q.ParamByName("NAME").SetAsString("ok");
    EXPECT_THROW(q.ExecQuery(), EFBError);
}

TEST_F(DbTest, DateTimesBeforeAndAfterTheEpochRoundTrip) {
    TFBDatabase db;
    CreateDb(db, kFirebirdSchema);
    db.DefaultTransaction()->StartTransaction();
    TFBQuery ins(&db);
    ins.SetSQLText("insert into T(ID, WHEN_AT) values(:ID, :W)");
    TFBQuery sel(&db);
    sel.SetSQLText("select WHEN_AT, cast(WHEN_AT as varchar(30)) TXT from T where ID = :ID");
    struct Case {
        TDateTime value;
        const char* text;
    };
    const Case cases[] = {{0, "1899-12-30 00:00:00.0000"},
                          {EncodeDateTime(2001, 9, 9, 1, 46, 40), "2001-09-09 01:46:40.0000"},
                          {-1.25, "1899-12-29 06:00:00.0000"}};
    for (const Case& c : cases) {
        const TGUID id = TGUID::Create();
        ins.ParamByName("ID").SetAsGUID(id);
        ins.ParamByName("W").SetAsDateTime(c.value);
        ins.ExecQuery();
        sel.ParamByName("ID").SetAsGUID(id);
        sel.ExecQuery();
        EXPECT_NEAR(sel.FieldByName("WHEN_AT").AsDateTime(), c.value, 1e-9);
        EXPECT_EQ(sel.FieldByName("TXT").AsString(), QString::fromLatin1(c.text));
    }
}

TEST_F(DbTest, BlobsKeepEveryByte) {
    TFBDatabase db;
    CreateDb(db, kFirebirdSchema);
    db.DefaultTransaction()->StartTransaction();
    QByteArray bin;
    for (int i = 0; i < 200000; ++i)
        bin.append(char(i * 7 % 256));
    bin[0] = 0;
    const QString text = QString::fromUtf8("строка ") + QString(70000, QChar(u'ж'));
    TFBQuery q(&db);
    q.SetSQLText("insert into T(ID, PIC, NOTE) values(:ID, :PIC, :NOTE)");
    const TGUID a = TGUID::Create(), b = TGUID::Create();
    q.ParamByName("ID").SetAsGUID(a);
    q.ParamByName("PIC").LoadFromBytes(bin);
    q.ParamByName("NOTE").SetAsString(text);
    q.ExecQuery();
    q.ParamByName("ID").SetAsGUID(b);
    q.ParamByName("PIC").LoadFromBytes(QByteArray());
    q.ParamByName("NOTE").SetNull();
    q.ExecQuery();
    TFBQuery s(&db);
    s.SetSQLText("select PIC, NOTE from T where ID = :ID");
    s.ParamByName("ID").SetAsGUID(a);
    s.ExecQuery();
    EXPECT_EQ(s.FieldByName("PIC").AsBytes(), bin);
    EXPECT_EQ(s.FieldByName("NOTE").AsString(), text);
    s.ParamByName("ID").SetAsGUID(b);
    s.ExecQuery();
    EXPECT_FALSE(s.FieldByName("PIC").IsNull());
    EXPECT_TRUE(s.FieldByName("PIC").AsBytes().isEmpty());
    EXPECT_TRUE(s.FieldByName("NOTE").IsNull());
    db.DefaultTransaction()->Commit();
}

TEST_F(DbTest, ScriptsHonourSetTermCommentsAndQuotes) {
    const QString script = R"(
SET SQL DIALECT 3;
/* a comment; with a semicolon */
create table LOG_ROWS (N integer, S varchar(40));
-- another; comment
insert into LOG_ROWS values (1, 'semi;colon');
SET TERM ^ ;
create procedure ADD_ROWS (CNT integer)
as
declare variable I integer = 0;
begin
  while (I < CNT) do
  begin
    insert into LOG_ROWS values (:I + 100, 'p;' || :I);
    I = I + 1;
  end
end^
SET TERM ; ^
commit;
execute procedure ADD_ROWS(3);
)";
    EXPECT_EQ(TFBScript::Split(script).size(), 6);
    TFBDatabase db;
    CreateDb(db, script);
    EXPECT_FALSE(db.DefaultTransaction()->Active());
    db.DefaultTransaction()->StartTransaction();
    TFBQuery q(&db);
    q.SetSQLText("select count(*) C, max(S) M from LOG_ROWS");
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("C").AsInteger(), 4);
    EXPECT_EQ(q.FieldByName("M").AsString(), "semi;colon");
    q.Close();
    db.DefaultTransaction()->Commit();

    try {
        TFBScript::Execute(db, "insert into LOG_ROWS values (5, 'x');\ninsert into NO_TABLE values (1);");
        FAIL() << "no error";
    } catch (const EFBError& e) {
        EXPECT_TRUE(e.Message().contains("NO_TABLE")) << e.Message().toStdString();
    }
    db.DefaultTransaction()->StartTransaction();
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("C").AsInteger(), 4); // the failed script's work was rolled back
}

TEST_F(DbTest, FailedCommitRaisesAndKeepsTheTransaction) {
    TFBDatabase db;
    CreateDb(db, R"(
create table FLAGS (N integer);
create exception E_REFUSED 'commit refused';
SET TERM ^ ;
create trigger REFUSE_COMMIT on transaction commit as
begin
  if (exists(select * from FLAGS where N = 13)) then exception E_REFUSED;
end^
SET TERM ; ^
)");
    TFBTransaction* tr = db.DefaultTransaction();
    tr->StartTransaction();
    db.ExecuteImmediate("insert into FLAGS values (13)");
    EXPECT_THROW(tr->Commit(), EFBError);
    EXPECT_TRUE(tr->Active());
    tr->Rollback();
    EXPECT_FALSE(tr->Active());
}

TEST_F(DbTest, OpeningAMissingFileOrCreatingAnExistingOneRaises) {
    TFBDatabase db;
    db.SetDatabaseName(DbPath("missing.fdb"));
    EXPECT_THROW(db.Connect(), EFBError);
    EXPECT_FALSE(db.Connected());
    TFBDatabase made;
    CreateDb(made);
    made.Disconnect();
    EXPECT_THROW(made.CreateDatabase(), EFBError);
    made.Connect();
    EXPECT_TRUE(made.Connected());
}

// Child side of the two-process test: runs only when the parent passes a file name.
TEST(DbChildProcess, WritesARowAndWaitsForTheParentsRow) {
    const QByteArray path = qgetenv("QUARN_DB_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by DbTest.TwoProcessesShareOneFile";
    TFBDatabase db;
    db.SetDatabaseName(QString::fromUtf8(path));
    db.Connect();
    TFBTransaction tr(&db, TFBTransactionKind::tkReadCommitted);
    tr.StartTransaction();
    db.ExecuteImmediate("insert into SHARED_ROWS values ('child')", &tr);
    tr.Commit();
    // The parent keeps its attachment open and adds its own row once it has seen ours.
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText("select count(*) from SHARED_ROWS where WHO = 'parent-after'");
    for (int i = 0; i < 500; ++i) {
        q.ExecQuery();
        if (q.Field(0).AsInteger() == 1)
            return;
        q.Close();
        QThread::msleep(10);
    }
    FAIL() << "the parent's row never appeared";
}

TEST_F(DbTest, TwoProcessesShareOneFile) {
    TFBDatabase db;
    CreateDb(db, "create table SHARED_ROWS (WHO varchar(20));");
    TFBTransaction tr(&db, TFBTransactionKind::tkReadCommitted);
    tr.StartTransaction();
    db.ExecuteImmediate("insert into SHARED_ROWS values ('parent')", &tr);
    tr.Commit();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUARN_DB_CHILD_FILE", DbPath());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DbChildProcess.WritesARowAndWaitsForTheParentsRow"});
    ASSERT_TRUE(child.waitForStarted(10000));

    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText("select count(*) from SHARED_ROWS where WHO = 'child'");
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        q.ExecQuery();
        seen = q.Field(0).AsInteger() == 1;
        q.Close();
        if (!seen)
            QThread::msleep(10);
    }
    EXPECT_TRUE(seen) << child.readAll().toStdString();
    db.ExecuteImmediate("insert into SHARED_ROWS values ('parent-after')", &tr);
    tr.Commit();
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAll();
    // The child's verdict is its test result; its exit status also carries sanitizer reports of
    // the engine's shutdown, which are not what this test is about.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(DbTest, IsqlOpensTheFileWhileTheProgramHasItOpen) {
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty())
        GTEST_SKIP() << "isql-fb is not installed";
    TFBDatabase db;
    CreateDb(db, "create table SHARED_ROWS (WHO varchar(20)); insert into SHARED_ROWS values ('program');");
    QProcess p; // inherits FIREBIRD and FIREBIRD_LOCK, which the program set
    p.start(isql, {"-q", "-u", "SYSDBA", DbPath()});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write("insert into SHARED_ROWS values ('isql'); commit;\n"
            "select 'rows=' || count(*) from SHARED_ROWS;\nquit;\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_TRUE(out.contains("rows=2")) << out.toStdString();
    TFBTransaction tr(&db, TFBTransactionKind::tkReadCommitted);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText("select count(*) from SHARED_ROWS where WHO = 'isql'");
    q.ExecQuery();
    EXPECT_EQ(q.Field(0).AsInteger(), 1);
}
