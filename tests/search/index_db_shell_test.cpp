// The index's database shell against a real file, side by side with the entity layer's wrapper:
// both must write and read the same bytes and the same times.
#include "common/db/db_firebird.h"
#include "search/index_db_shell.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

class IndexDbShell : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("shell.fdb");
        fb.SetDatabaseName(path);
        fb.CreateDatabase();
        TFBScript::Execute(fb, "create table C (N integer, CN char(16) character set none, "
                               "CO char(16) character set octets, CU char(16), W timestamp);");
        fb.Disconnect();
        shell.SetDatabaseName(path);
        shell.DBParams() << QStringLiteral("lc_ctype=UTF8") << QStringLiteral("user_name=SYSDBA");
        shell.SetConnected(true);
    }

    TempHome home;
    QString path;
    TFBDatabase fb;
    TFIBDatabaseShell shell;
};

TEST_F(IndexDbShell, GuidsAndRawTextAreTheSameBytesInBothWrappers) {
    const TGUID guid = TGUID::FromString("{00112233-4455-6677-8899-AABBCC002020}");
    const QByteArray raw("x\0y ", 4);
    shell.SetSQL("insert into C (N, CN, CO, CU) values (:N, :G, :G, :T)");
    shell.Params().ParamByName("N").Value = 1;
    shell.Params().ParamByName("G").Type = TShellParamType::ptGUID;
    shell.Params().ParamByName("G").Value = guid.ToString();
    shell.Params().ParamByName("T").Value = QStringLiteral("text  ");
    shell.ExecSQL();
    shell.SetSQL("insert into C (N, CN, CO) values (2, :R, :R)");
    shell.Params().ParamByName("R").Value = raw;
    shell.ExecSQL();

    const QByteArray windowsOrder =
        QByteArray::fromHex("33221100554477668899AABBCC002020"); // Data1..Data3 little-endian, then Data4
    fb.Connect();
    fb.DefaultTransaction()->StartTransaction();
    TFBQuery q(&fb);
    q.SetSQLText("select CN, CO, CU from C where N = :N");
    q.ParamByName("N").SetAsInteger(1);
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("CN").AsBytes(), windowsOrder);
    EXPECT_EQ(q.FieldByName("CO").AsGUID().ToString(), guid.ToString());
    EXPECT_EQ(q.FieldByName("CU").AsString(), "text");
    q.ParamByName("N").SetAsInteger(2);
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("CN").AsBytes(), raw + QByteArray(12, ' '));
    EXPECT_EQ(q.FieldByName("CO").AsBytes(), raw + QByteArray(12, '\0'));
    q.Close();
    fb.DefaultTransaction()->Commit();

    shell.SetSQL("select CN, CO, CU from C where N = :N");
    shell.Params().ParamByName("N").Value = 1;
    shell.Open();
    ASSERT_FALSE(shell.Eof());
    EXPECT_EQ(shell.FieldByName("CN").toByteArray(), windowsOrder);
    EXPECT_EQ(shell.FieldAsGUID("CO"), guid);
    EXPECT_EQ(shell.FieldByName("CU").toString(), "text");
    shell.SetSQL("select CN, CO from C where N = 2");
    shell.Open();
    ASSERT_FALSE(shell.Eof());
    EXPECT_EQ(shell.FieldByName("CN").toByteArray(), raw + QByteArray(12, ' '));
    EXPECT_EQ(shell.FieldByName("CO").toByteArray(), raw + QByteArray(12, '\0'));
    shell.Close();
    shell.Commit();
}

TEST_F(IndexDbShell, TimesBeforeAndAfterTheEpochAreStoredAsTheOtherWrapperReadsThem) {
    const struct {
        TDateTime value;
        const char* text;
    } cases[] = {{0, "1899-12-30 00:00:00.0000"},
                 {-1.25, "1899-12-29 06:00:00.0000"},
                 {EncodeDateTime(2001, 9, 9, 1, 46, 40), "2001-09-09 01:46:40.0000"}};
    int n = 10;
    for (const auto& c : cases) {
        shell.SetSQL("insert into C (N, W) values (:N, :W)");
        shell.Params().ParamByName("N").Value = ++n;
        shell.Params().ParamByName("W").Value = QDateTimeFromDateTime(c.value, Qt::UTC);
        shell.ExecSQL();
        shell.SetSQL("select W, cast(W as varchar(30)) TXT from C where N = :N");
        shell.Params().ParamByName("N").Value = n;
        shell.Open();
        ASSERT_FALSE(shell.Eof());
        EXPECT_EQ(shell.FieldAsString("TXT"), QString::fromLatin1(c.text));
        EXPECT_NEAR(shell.FieldAsDateTime("W"), c.value, 1e-8);
        shell.Close();
        shell.Commit();
    }
}

TEST_F(IndexDbShell, ScriptsSkipIsqlCommandsAndCommentsAndHonourSetTermAfterAComment) {
    shell.ExecuteScript("SET SQL DIALECT 3;\n"
                        "-- a procedure follows\n"
                        "SET TERM ^ ;\n"
                        "create procedure ADD_ROW (V integer) as begin insert into C (N) values (:V); end^\n"
                        "SET TERM ; ^\n"
                        "execute procedure ADD_ROW(7);\n"
                        "-- done\n");
    shell.SetSQL("select count(*) from C where N = 7");
    shell.Open();
    EXPECT_EQ(shell.FieldByIndex(0).toInt(), 1);
    shell.Close();
    shell.Commit();
}

TEST_F(IndexDbShell, AValueThatDoesNotFitIsRefusedWithTheParametersName) {
    shell.SetSQL("insert into C (N, CN) values (:N, :LONG_VALUE)");
    shell.Params().ParamByName("N").Value = 1;
    shell.Params().ParamByName("LONG_VALUE").Value = QByteArray(17, 'x');
    try {
        shell.ExecSQL();
        FAIL() << "no error";
    } catch (const EDBShellError& e) {
        EXPECT_TRUE(e.Message().contains("LONG_VALUE")) << e.Message().toStdString();
    }
    shell.SetSQL("insert into C (N) values (:N)");
    shell.Params().ParamByName("N").Value = 70000.0 * 70000.0;
    EXPECT_THROW(shell.ExecSQL(), EDBShellError);
    shell.SetSQL("select count(*) from C");
    shell.Open();
    EXPECT_EQ(shell.FieldByIndex(0).toInt(), 0);
    shell.Close();
    shell.Commit();
}

TEST_F(IndexDbShell, AStatementSetAgainStartsWithoutValuesAndATableChangeStillRuns) {
    // The shell keeps statements prepared by their text: a text set again must not keep the
    // values of its last use, and changing a table those statements used must still work.
    for (int n = 1; n <= 3; ++n) {
        shell.SetSQL("insert into C (N, CU) values (:N, :T)");
        shell.Params().ParamByName("N").Value = n;
        if (n != 2)
            shell.Params().ParamByName("T").Value = QStringLiteral("row %1").arg(n);
        shell.ExecSQL();
        shell.SetSQL("select count(*) from C where N <= :N");
        shell.Params().ParamByName("N").Value = n;
        shell.Open();
        EXPECT_EQ(shell.FieldByIndex(0).toInt(), n);
        shell.Close();
        shell.Commit();
    }
    shell.SetSQL("select N, CU from C order by N");
    shell.Open();
    QStringList rows;
    for (; !shell.Eof(); shell.Next())
        rows << QString::number(shell.FieldAsInteger("N")) + u'=' +
                    (shell.FieldIsNull("CU") ? QStringLiteral("null") : shell.FieldAsString("CU"));
    shell.Close();
    shell.Commit();
    EXPECT_EQ(rows, QStringList({"1=row 1", "2=null", "3=row 3"}));

    shell.ExecuteScript("drop table C;\ncreate table C (N integer, CU varchar(20), EXTRA integer);");
    shell.SetSQL("insert into C (N, CU) values (:N, :T)");
    shell.Params().ParamByName("N").Value = 9;
    shell.ExecSQL();
    shell.SetSQL("select count(*) from C where N <= :N");
    shell.Params().ParamByName("N").Value = 9;
    shell.Open();
    EXPECT_EQ(shell.FieldByIndex(0).toInt(), 1);
    shell.Close();
    shell.Commit();
}

} // namespace

// Another thread cancels the statement under way (an exit that stops the index's background
// work): a statement that would run for hours ends with an error soon after, and the shell's
// connection can be rolled back, used again and let go.
TEST_F(IndexDbShell, AStatementUnderWayIsCancelledFromAnotherThread) {
    // Nothing runs: a cancel changes nothing.
    shell.CancelOperation();
    shell.SetSQL("select count(*) from RDB$DATABASE");
    shell.Open();
    EXPECT_EQ(shell.FieldAsInteger("COUNT"), 1);
    shell.Close();

    std::atomic<int> ended{0}; // 1: cancelled with an error, 2: it ran to its end
    QString error;
    std::thread running([&] {
        try {
            shell.StartTransaction();
            shell.SetSQL("select count(*) from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d");
            shell.Open();
            ended = 2;
        } catch (const EDBShellError& e) {
            error = e.Message();
            ended = 1;
        }
    });
    // Sent until the statement has ended: the first may come before it starts.
    const bool done = WaitFor(
        [&] {
            shell.CancelOperation();
            return ended != 0;
        },
        60000);
    if (!done) {
        ADD_FAILURE() << "the statement was not cancelled";
        std::fflush(nullptr);
        std::_Exit(1); // it would hold the test for hours
    }
    running.join();
    EXPECT_EQ(ended, 1) << "the statement ran to its end";
    EXPECT_TRUE(error.contains("cancelled", Qt::CaseInsensitive)) << error.toStdString();
    shell.Rollback();
    shell.SetSQL("select count(*) from RDB$DATABASE");
    shell.Open();
    EXPECT_EQ(shell.FieldAsInteger("COUNT"), 1);
    shell.Close();
    shell.SetConnected(false);
    EXPECT_FALSE(shell.Connected());
}
