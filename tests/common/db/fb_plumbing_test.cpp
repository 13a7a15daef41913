// The Firebird plumbing shared by both database wrappers: :NAME translation, script splitting and
// statement kinds, the timestamp codec and the rule for NONE/OCTETS values.
#include "common/db/fb_plumbing.h"
#include "db_test_support.h"

#include <gtest/gtest.h>

using namespace FbPlumbing;

TEST(FbPlumbing, NamedParametersOutsideQuotesAndCommentsBecomeMarkers) {
    struct Case {
        const char* sql;
        const char* text;
        QStringList names;
    };
    const Case cases[] = {
        {"select :A from T where B = :b and C = :A",
         "select ? from T where B = ? and C = ?",
         {"A", "b", "A"}},
        {"select ':X' from T where N = :N", "select ':X' from T where N = ?", {"N"}},
        {"select 'it''s :X' || :Y from T", "select 'it''s :X' || ? from T", {"Y"}},
        {"select \"a:X\" from T where :_z$1 = 1", "select \"a:X\" from T where ? = 1", {"_z$1"}},
        {"select 1 -- :X\n, :Y from T", "select 1 -- :X\n, ? from T", {"Y"}},
        {"select /* :X; */ :Y from T ;\n", "select /* :X; */ ? from T", {"Y"}},
        {"select x from T where a = ':' and b = :1", "select x from T where a = ':' and b = :1", {}},
        {"select 'open :X", "select 'open :X", {}},
        {"update T set A= :A, B= :B where (ID= :ID) ;",
         "update T set A= ?, B= ? where (ID= ?)",
         {"A", "B", "ID"}},
    };
    for (const Case& c : cases) {
        const TTranslatedSql t = TranslateNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(t.Text, QString::fromUtf8(c.text)) << c.sql;
        EXPECT_EQ(t.Names, c.names) << c.sql;
    }
}

TEST(FbPlumbing, ScriptsSplitOnTheCurrentTerminator) {
    struct Case {
        const char* script;
        QStringList statements;
    };
    const Case cases[] = {
        {"a; b;", {"a", "b"}},
        {";; a ;;", {"a"}},
        {"insert into T values ('x;y', 'it''s; ok'); b", {"insert into T values ('x;y', 'it''s; ok')", "b"}},
        {"a /* ; */ -- ;\n; b", {"a /* ; */ -- ;", "b"}},
        {"a;\n-- the end; nothing follows\n", {"a"}},
        {"a;\n/* only a comment */", {"a"}},
        {"SET TERM ^ ;\ncreate procedure P as begin x = 1; y = 2; end^\nSET TERM ; ^\nc;",
         {"create procedure P as begin x = 1; y = 2; end", "c"}},
        {"-- a note\nSET TERM !! ;\nbody; more!!\nset term ; !!\nd;", {"body; more", "d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitScript(QString::fromUtf8(c.script)), c.statements) << c.script;
}

TEST(FbPlumbing, ScriptStatementKinds) {
    using K = TScriptStatementKind;
    const std::pair<const char*, K> cases[] = {
        {"COMMIT", K::skCommit},
        {"commit work", K::skCommit},
        {"ROLLBACK", K::skRollback},
        {"rollback work", K::skRollback},
        {"rollback to savepoint S1", K::skStatement},
        {"SET AUTODDL OFF", K::skAutoDDLOff},
        {"set autoddl on", K::skAutoDDLOn},
        {"SET SQL DIALECT 3", K::skSkipped},
        {"set names UTF8", K::skSkipped},
        {"SET GENERATOR G TO 5", K::skStatement},
        {"SET STATISTICS INDEX I", K::skStatement},
        {"/* first */ create table T (A integer)", K::skDDL},
        {"-- why\nDROP TABLE T", K::skDDL},
        {"insert into T values (1)", K::skStatement},
        {"execute procedure P", K::skStatement},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(int(ClassifyScriptStatement(QString::fromUtf8(text))), int(kind)) << text;
}

TEST(FbPlumbing, TimestampsAtTheEdges) {
    constexpr int64_t day = kTicksPerDay;
    struct Case {
        TDateTime value;
        int date;
        int64_t ticks;
    };
    const Case cases[] = {
        {0, kDateShift, 0},                             // 30 December 1899
        {1.5, kDateShift + 1, day / 2},                 // 31 December 1899 12:00
        {-1.25, kDateShift - 1, day / 4},               // 29 December 1899 06:00
        {-kDateShift, 0, 0},                            // 17 November 1858, the engine's day 0
        {-700000.75, kDateShift - 700000, day * 3 / 4}, // before the engine's day 0
        {2958465 + (day - 10.0) / day, kDateShift + 2958465, day - 10}, // 31 December 9999 23:59:59.999
    };
    for (const Case& c : cases) {
        int date = -1;
        int64_t ticks = -1;
        EncodeTimestamp(c.value, date, ticks);
        EXPECT_EQ(date, c.date) << c.value;
        EXPECT_EQ(ticks, c.ticks) << c.value;
        EXPECT_NEAR(DecodeTimestamp(c.date, c.ticks), c.value, 1e-9) << c.value;
    }
    // A fraction that rounds to a whole day moves to the next day instead of giving 24:00.
    int date = 0;
    int64_t ticks = -1;
    EncodeTimestamp(2 - 1e-12, date, ticks);
    EXPECT_EQ(date, kDateShift + 2);
    EXPECT_EQ(ticks, 0);
    EncodeTimestamp(-2 - (1 - 1e-12), date, ticks);
    EXPECT_EQ(date, kDateShift - 3);
    EXPECT_EQ(ticks, 0);
}

TEST(FbPlumbing, NoneAndOctetsKeepEveryByteOtherCharsetsLoseTrailingBlanks) {
    const QByteArray stored("a\0b \0  ", 7);
    const auto* data = reinterpret_cast<const unsigned char*>(stored.constData());
    constexpr int utf8 = 4;
    EXPECT_EQ(CharBytes(data, 7, kCharsetNone), stored);
    EXPECT_EQ(CharBytes(data, 7, kCharsetOctets), stored);
    EXPECT_EQ(CharBytes(data, 7, utf8), QByteArray("a\0b \0", 5));
    EXPECT_EQ(BytesToText(QByteArray("\xff\0x", 3), kCharsetOctets), QString::fromUcs4(U"\u00ff\0x", 3));
    EXPECT_EQ(BytesToText(QByteArray("\xd0\xb6\0", 3), kCharsetNone), QString::fromUcs4(U"\u0436\0", 2));
}

// The same values through a real statement: NONE and OCTETS come back byte for byte, UTF8 text
// without its padding, and a value longer than the column is refused before the statement runs.
TEST_F(DbTest, CharValuesOfEachCharacterSetReadBackByTheirRule) {
    TFBDatabase db;
    CreateDb(db, "create table C (N integer, CN char(8) character set none, CO char(8) character set octets, "
                 "CU char(8) character set utf8, VN varchar(8) character set none);");
    db.DefaultTransaction()->StartTransaction();
    const QByteArray value("a\0b  ", 5);
    TFBQuery ins(&db);
    ins.SetSQLText("insert into C values (1, :V, :V, :V, :V)");
    ins.ParamByName("V").SetAsBytes(value);
    ins.ExecQuery();
    TFBQuery sel(&db);
    sel.SetSQLText("select CN, CO, CU, VN from C where N = 1");
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.FieldByName("CN").AsBytes(), value + QByteArray(3, ' '));
    EXPECT_EQ(sel.FieldByName("CO").AsBytes(), value + QByteArray(3, '\0'));
    EXPECT_EQ(sel.FieldByName("CU").AsString(), QString::fromUtf8(QByteArray("a\0b", 3)));
    EXPECT_EQ(sel.FieldByName("VN").AsBytes(), value);
    EXPECT_EQ(sel.FieldByName("CN").AsString().size(), 8);
    sel.Close();
    ins.ParamByName("V").SetAsBytes(QByteArray(9, 'x'));
    try {
        ins.ExecQuery();
        FAIL() << "no error";
    } catch (const EFBError& e) {
        EXPECT_TRUE(e.Message().contains("\"V\"")) << e.Message().toStdString();
    }
    db.DefaultTransaction()->Rollback();
}
