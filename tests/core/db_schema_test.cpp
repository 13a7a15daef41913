// A fresh database against the schema's lists: tables, columns, generators, procedures, triggers,
// indexes, seed rows; the subtree procedure; creation under a path with a quote.
#include "core/db_upgrade.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class FreshDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file(QStringLiteral("data/qrn.fdb"));
        QDir().mkpath(home.file(QStringLiteral("data")));
        CopyFreshDatabase(path);
        db = OpenTestShell(path);
    }
    TempHome home;
    QString path;
    std::unique_ptr<TFIBDatabaseShell> db;
};

TEST_F(FreshDatabase, HoldsEveryObjectOfTheSchema) {
    EXPECT_EQ(Column(*db, "select rdb$relation_name from rdb$relations where rdb$system_flag = 0 and "
                          "rdb$view_source is null order by 1"),
              QStringList({"DOCUMENT", "DOCUMENTFIELD", "DOCUMENTTERMPOSITION", "FAVORITIES_DOCUMENTS",
                           "HISTORY_LINKS", "HISTORY_OBJECTS", "SEARCH_BUTTONS", "SEARCH_ENGINES",
                           "SYSTEMDATA", "TERM", "WORKSPACE"}));
    EXPECT_EQ(
        Column(*db, "select rdb$generator_name from rdb$generators where rdb$system_flag = 0 order by 1"),
        QStringList({"GEN_DOCUMENTFIELD_ID", "GEN_DOCUMENT_ID", "GEN_TERM_ID", "GEN_WORKSPACE_ID"}));
    EXPECT_EQ(
        Column(*db, "select rdb$procedure_name from rdb$procedures where rdb$system_flag = 0 order by 1"),
        QStringList({"SELECTFAVTREE", "SP_GEN_DOCUMENTFIELD_ID", "SP_GEN_DOCUMENT_ID", "SP_GEN_TERM_ID",
                     "SP_GEN_WORKSPACE_ID", "SP_REFRESHINDEXES"}));
    EXPECT_EQ(Column(*db, "select rdb$trigger_name from rdb$triggers where rdb$system_flag = 0 order by 1"),
              QStringList({"DOCUMENTFIELD_BI", "DOCUMENT_BI", "TERM_BI", "WORKSPACE_BI"}));
    EXPECT_EQ(Column(*db, "select rdb$exception_name from rdb$exceptions where rdb$system_flag = 0"),
              QStringList({"DUBLICATEPRIMARIDOCUMEFIELD"}));
    EXPECT_EQ(
        Column(*db, "select rdb$message from rdb$exceptions where rdb$system_flag = 0"),
        QStringList({"Key field value is duplicated! Workspace contains already such key field value!"}));
    // Named constraints and indexes (the unnamed key of HISTORY_LINKS gets an engine name).
    EXPECT_EQ(Column(*db, "select rdb$index_name from rdb$indices where rdb$system_flag = 0 and "
                          "rdb$index_name not starting with 'RDB$' order by 1"),
              QStringList({"DOCUMENTFIELD_ISPRIMARY_IDX",
                           "DOCUMENTFIELD_Name_IDX",
                           "DOCUMENTFIELD_PRIMARYVALUE",
                           "DOCUMENTTERMPOSITION_DT",
                           "FAVORITIES_DOCUMENTS_DELETED",
                           "FAVORITIES_DOCUMENTS_LASTPOS",
                           "FAVORITIES_DOCUMENTS_PICTURE",
                           "FAVORITIES_DOCUMENTS_RS",
                           "FK_DOCUMENTFIELD_DOC",
                           "FK_DOCUMENTTERMPOSITION_FIELD",
                           "FK_DOCUMENTTERMPOSITION_TERM",
                           "FK_DOCUMENT_WORKSPACE",
                           "FK_FAVORITIES_SELF",
                           "FK_HISTORY_LINKS_CHILD",
                           "FK_HISTORY_LINKS_PARENT",
                           "PK_DOCUMENT",
                           "PK_DOCUMENTFIELD",
                           "PK_FAVORITIES_DOCUMENTS",
                           "PK_HISTORY_OBJECTS",
                           "PK_SEARCH_BUTTONS",
                           "PK_SEARCH_ENGINES",
                           "PK_SYSTEMDATA",
                           "PK_TERM",
                           "PK_WORKSPACE",
                           "TERM_IDX",
                           "WORKSPACEKEY_IDX"}));
    EXPECT_EQ(Column(*db, "select rdb$constraint_name from rdb$relation_constraints where "
                          "rdb$relation_name = 'HISTORY_LINKS' and rdb$constraint_type = 'PRIMARY KEY'")
                  .value(0)
                  .left(6),
              "INTEG_");
    EXPECT_EQ(Column(*db, "select rdb$field_name from rdb$relation_fields where rdb$relation_name = "
                          "'FAVORITIES_DOCUMENTS' order by rdb$field_position"),
              QStringList({"ID",
                           "FID",
                           "NAME",
                           "DESCRIPTION",
                           "LINK",
                           "POS_X",
                           "POS_Y",
                           "WIDTH",
                           "HEIGHT",
                           "ICON",
                           "THUMBNAIL",
                           "ORIGINALPICTURE",
                           "THUMB_SCALE",
                           "THUMB_X",
                           "THUMB_Y",
                           "THUMB_WIDTH",
                           "THUMB_HEIGHT",
                           "SHOWPICTURE",
                           "SHOWLINK",
                           "SHOWNAME",
                           "REFRESHSITE",
                           "SORTORDERNUM",
                           "POS_NUM",
                           "USECUSTOMPICTURE",
                           "CUSTOMPICTUREPATH",
                           "USECUSTOMNAME",
                           "CUSTOMNAME",
                           "REFRESHTYPE",
                           "REFRESHINTERVAL",
                           "REFRESHTIMEUNITS",
                           "OBJECT_TYPE",
                           "ENCRYPTED",
                           "DELETED",
                           "CREATED",
                           "MODIFIED",
                           "LAST_USER_ACCESS",
                           "USER_ACCESS_COUNT",
                           "REPLICATED"}));
    EXPECT_EQ(Column(*db, "select rdb$field_source from rdb$relation_fields where rdb$relation_name = "
                          "'FAVORITIES_DOCUMENTS' and rdb$field_name in ('ID', 'FID')"),
              QStringList({"QRN$GUID", "QRN$GUID"}));
    EXPECT_EQ(Column(*db, "select rdb$field_name from rdb$relation_fields where rdb$relation_name = "
                          "'SEARCH_BUTTONS' order by rdb$field_position"),
              QStringList({"ID", "NAME", "LINK", "SORTORDERNUM", "MODIFIED", "DELETED", "REPLICATED"}));
    // Generators start at 1; the identifier procedures hand out the next value.
    EXPECT_EQ(Scalar(*db, "select gen_id(GEN_TERM_ID, 0) from rdb$database").toInt(), 1);
    EXPECT_EQ(Scalar(*db, "select id from sp_gen_Term_id").toInt(), 2);
    // The statistics procedure runs over every user index.
    EXPECT_NO_THROW(db->ExecuteImmediate("EXECUTE PROCEDURE SP_REFRESHINDEXES"));
    EXPECT_FALSE(QFileInfo::exists(home.file("data/Backup")));
    EXPECT_FALSE(QFileInfo::exists(path + ".creating"));
}

TEST_F(FreshDatabase, HoldsTheSeedRows) {
    EXPECT_EQ(
        Column(*db, "select NAME || '=' || SYSTEMVALUE from SYSTEMDATA where NAME <> 'DB_ID' order by NAME"),
        QStringList({"Company=Brellwick", "Replica_Last=0", "Version=260"}));
    const QString dbId = Scalar(*db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'DB_ID'").toString();
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                    .match(dbId)
                    .hasMatch())
        << dbId.toStdString();

    db->SetSQL("select ID, FID, NAME, OBJECT_TYPE, CREATED, MODIFIED, POS_NUM, REPLICATED, DELETED from "
               "FAVORITIES_DOCUMENTS order by OBJECT_TYPE");
    db->Open();
    ASSERT_EQ(db->RecordCount(), 2);
    EXPECT_EQ(db->FieldAsGUID("ID").ToString(), "{19BF0537-EA2C-49C0-BD34-0856C7934459}");
    EXPECT_EQ(db->FieldAsGUID("FID"), db->FieldAsGUID("ID"));
    EXPECT_EQ(db->FieldAsString("NAME"), "All Favorites");
    EXPECT_EQ(db->FieldAsInteger("OBJECT_TYPE"), 2);
    EXPECT_EQ(db->FieldAsDateTime("CREATED"), db->FieldAsDateTime("MODIFIED"));
    EXPECT_TRUE(db->FieldIsNull("DELETED"));
    db->Next();
    EXPECT_EQ(db->FieldAsGUID("ID").ToString(), "{3825FE40-48F7-4285-98AD-8AEC15E30CB3}");
    EXPECT_EQ(db->FieldAsGUID("FID"), db->FieldAsGUID("ID"));
    EXPECT_EQ(db->FieldAsString("NAME"), "TemporalRoot");
    EXPECT_EQ(db->FieldAsInteger("OBJECT_TYPE"), 3);
    db->Close();

    db->SetSQL(
        "select ID, NAME, LINK, SORTORDERNUM, DELETED, REPLICATED from SEARCH_BUTTONS order by SORTORDERNUM");
    db->Open();
    const char* expected[][2] = {{"{78CBAE73-6848-42A9-BC5F-E355F9DDBFB0}", "Google"},
                                 {"{B0F0DD81-3ED8-4891-ACD9-FBE4C3C49EFF}", "Images"},
                                 {"{F3D72B28-E151-4E43-A9EF-03F089DFE59F}", "Wiki"}};
    ASSERT_EQ(db->RecordCount(), 3);
    for (int i = 0; i < 3; ++i, db->Next()) {
        EXPECT_EQ(db->FieldAsGUID("ID").ToString(), expected[i][0]);
        EXPECT_EQ(db->FieldAsString("NAME"), expected[i][1]);
        EXPECT_EQ(db->FieldAsInteger("SORTORDERNUM"), i + 1);
        EXPECT_TRUE(db->FieldAsString("LINK").startsWith("http://"));
        EXPECT_TRUE(db->FieldAsString("LINK").contains("<search>"));
        EXPECT_EQ(db->FieldAsInteger("REPLICATED"), 0);
    }
    db->Close();
    db->Commit();
}

TEST_F(FreshDatabase, SubtreeProcedureIncludesDeletedRowsAndNeverLoopsOnTheRoot) {
    const QByteArray root = TGUID::FromString("{19BF0537-EA2C-49C0-BD34-0856C7934459}").ToBytes();
    const TGUID folder = TGUID::Create(), child = TGUID::Create(), grandChild = TGUID::Create();
    auto insert = [&](const TGUID& id, const QByteArray& fid, bool deleted) {
        db->SetSQL("insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, CREATED, MODIFIED, DELETED) values "
                   "(:ID, :FID, 'x', current_timestamp, current_timestamp, :DELETED)");
        db->Params().ParamByName("ID").Value = id.ToBytes();
        db->Params().ParamByName("FID").Value = fid;
        db->Params().ParamByName("DELETED").Value = deleted ? QVariant(45000.0) : QVariant();
        db->ExecSQL();
    };
    insert(folder, root, false);
    insert(child, folder.ToBytes(), true);
    insert(grandChild, child.ToBytes(), false);
    const QString hex = [](const TGUID& g) { return QString::fromLatin1(g.ToBytes().toHex()); }(folder);
    EXPECT_EQ(Column(*db, "select ID from SELECTFAVTREE(:ID, 1)", {folder.ToBytes()}),
              QStringList({hex, QString::fromLatin1(child.ToBytes().toHex()),
                           QString::fromLatin1(grandChild.ToBytes().toHex())}));
    const QStringList fromRoot = Column(*db, "select ID from SELECTFAVTREE(:ID, 0)", {root});
    EXPECT_EQ(fromRoot.size(), 3);
    EXPECT_FALSE(fromRoot.contains(QString::fromLatin1(root.toHex())));
}

// Real creation (the other tests copy a created file): a quote in the path, a left-over
// unfinished file from an interrupted creation, and a 255-character name of any script.
TEST(DatabaseCreation, CreatesUnderQuotedPathDespiteLeftOverUnfinishedFile) {
    TempHome home;
    QDir().mkpath(home.file("it's here"));
    const QString path = home.file("it's here/qrn.fdb");
    {
        QFile f(path + ".creating");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a database");
    }
    TDBInitializationContext ctx;
    ASSERT_TRUE(DBInitialization(path, ctx));
    EXPECT_FALSE(QFileInfo::exists(path + ".creating"));
    auto db = OpenTestShell(path);
    EXPECT_EQ(Scalar(*db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString(), "260");
    const QString name = QString(255, QChar(0x0416)); // 255 Cyrillic letters, 510 bytes in UTF-8
    db->SetSQL("update FAVORITIES_DOCUMENTS set NAME = :N where OBJECT_TYPE = 2");
    db->Params().ParamByName("N").Value = name;
    EXPECT_NO_THROW(db->ExecSQL());
    EXPECT_EQ(Scalar(*db, "select NAME from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 2").toString(), name);
}

TEST(DatabaseCreation, FailureIsRaisedAndLeavesNoFile) {
    TempHome home;
    const QString path = home.file("missing-folder/qrn.fdb");
    TDBInitializationContext ctx;
    EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionCreateDatabase);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
