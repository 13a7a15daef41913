#include "converter/conv_db.h"

#include "common/db/db_firebird.h"
#include "common/db/db_open_guard.h"
#include "converter/conv_wizard_engine.h"
#include "platform/file_utils.h"
#include "support/bookmark_test_util.h"
#include "support/damaged_db_fixtures.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

struct THookReset {
    ~THookReset() { SetConvDBCreationHookForTests(nullptr); }
};

QStringList ReadColumn(const QString& path, const QString& sql) {
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect();
    TFBTransaction tr(&db);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText(sql);
    q.ExecQuery();
    QStringList values;
    while (!q.Eof()) {
        values << q.Field(0).AsString().trimmed();
        q.Next();
    }
    q.Close();
    tr.Commit();
    return values;
}

void Execute(const QString& path, const QString& sql) {
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect();
    TFBTransaction tr(&db);
    tr.StartTransaction();
    db.ExecuteImmediate(sql, &tr);
    tr.Commit();
}

QByteArray Png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A new work database in a temporary home, and a controller on it.
struct TWorkDB {
    TempHome Home;
    QString Path = Home.file("conv.fdb");
    bool Made = ConvDBInitialization(Path);
    TConnectionManager Manager;
    TConvFavEntityController Controller{&Manager};
    TWorkDB() {
        Manager.SetDBPath(Path);
        Manager.SetPassword(ConvDBPassword());
    }
};

} // namespace

TEST(WorkDatabase, IsCreatedCompleteUnderItsExactNameWithTheSchemaAndRows) {
    TempHome home;
    const QString folder = home.file(QString::fromUtf8("Bob's Arbeitsmappe \xC3\xA4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/conv.fdb";
    ASSERT_TRUE(ConvDBInitialization(path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(ConvDBCreationPath(path)));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"conv.fdb", "conv.fdb.lock"}));
    EXPECT_EQ(ReadColumn(path, "select MON$PAGE_SIZE from MON$DATABASE"), QStringList{"16384"});
    EXPECT_EQ(ReadColumn(path, "select RDB$CHARACTER_SET_NAME from RDB$DATABASE"), QStringList{"UTF8"});
    EXPECT_EQ(ReadColumn(path, "select NAME || '=' || SYSTEMVALUE from SYSTEMDATA order by NAME"),
              (QStringList{"Company=Brellwick", "Version=100"}));
    EXPECT_EQ(ReadColumn(path, "select count(*) from CONV_BOOKMARKS"), QStringList{"0"});
}

// A creation that stops part-way (an error, or the program ending) never leaves a "conv.fdb"
// behind, and the next start builds the file anew.
TEST(WorkDatabase, AnInterruptedCreationLeavesNoFileAndIsRepeated) {
    TempHome home;
    THookReset reset;
    const QString path = home.file("conv.fdb");
    for (int failAt : {1, 3, 6}) {
        SCOPED_TRACE(failAt);
        SetConvDBCreationHookForTests([failAt](int step) {
            if (step == failAt)
                throw std::runtime_error("interrupted");
        });
        EXPECT_THROW(ConvDBInitialization(path), EConvDBCreateDatabase);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(ConvDBCreationPath(path)));
    }
    // What a crash leaves: the unfinished file under the temporary name.
    {
        QFile stale(ConvDBCreationPath(path));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("half a database");
    }
    SetConvDBCreationHookForTests(nullptr);
    ASSERT_TRUE(ConvDBInitialization(path));
    EXPECT_FALSE(QFile::exists(ConvDBCreationPath(path)));
    EXPECT_EQ(ReadColumn(path, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'"),
              QStringList{"100"});
    // An existing file is used as it is, not made anew.
    Execute(path, "insert into SYSTEMDATA(NAME, SYSTEMVALUE) values ('Kept', 'yes')");
    ASSERT_TRUE(ConvDBInitialization(path));
    EXPECT_EQ(ReadColumn(path, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Kept'"), QStringList{"yes"});
}

TEST(WorkDatabase, StoresUpdatesOnlyChangedFieldsRefreshesAndDeletes) {
    TWorkDB db;
    ASSERT_TRUE(db.Made);
    TConvFavEntityController& controller = db.Controller;

    const TGUID id = CreateEntityGUID();
    const QString name = QString(300, u'n');
    const QByteArray icon("\x00\x00\x01\x00 icon bytes", 16);
    const TGPBitmap thumb = TGPBitmap::FromEncoded(Png(41, 30, Qt::red));
    TConvFavEntity entity(id);
    entity.SetName(name);
    entity.SetLink("https://example.org/" + QString(4000, u'x'));
    entity.SetDescription("first");
    entity.SetThumb(&thumb);
    entity.SetIconStream(&icon);
    controller.Store(entity);

    // A column changed behind the entity's back survives an update of another field.
    Execute(db.Path, "update CONV_BOOKMARKS set LINK = 'https://changed.example/'");
    entity.SetDescription("second");
    controller.Store(entity);

    std::unique_ptr<TAbstractEntity> found = controller.FindById(id, true);
    ASSERT_TRUE(found);
    auto* stored = dynamic_cast<TConvFavEntity*>(found.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Name(), QString(255, u'n'));
    EXPECT_EQ(stored->Description(), "second");
    EXPECT_EQ(stored->Link(), "https://changed.example/");
    EXPECT_EQ(stored->Thumb().Width(), 41);
    EXPECT_EQ(stored->Thumb().Height(), 30);
    ASSERT_TRUE(stored->IconStream());
    EXPECT_EQ(*stored->IconStream(), icon);
    std::unique_ptr<TAbstractEntity> withoutDeferred = controller.FindById(id, false);
    ASSERT_TRUE(withoutDeferred);
    EXPECT_EQ(static_cast<TConvFavEntity*>(withoutDeferred.get())->Description(), "");

    // Refresh reads the row again; a row that was never stored leaves the entity as it was.
    std::unique_ptr<TAbstractEntity> again = std::make_unique<TConvFavEntity>(id);
    controller.Refresh(again);
    EXPECT_EQ(static_cast<TConvFavEntity*>(again.get())->Description(), "second");
    auto unknown = std::make_unique<TConvFavEntity>(CreateEntityGUID());
    unknown->SetName("kept");
    std::unique_ptr<TAbstractEntity> unknownEntity = std::move(unknown);
    controller.Refresh(unknownEntity);
    EXPECT_EQ(static_cast<TConvFavEntity*>(unknownEntity.get())->Name(), "kept");

    controller.DeleteByID(id);
    EXPECT_FALSE(controller.FindById(id));
    TConvFavEntity other(CreateEntityGUID());
    other.SetName("other");
    controller.Store(other);
    controller.DeleteAll();
    EXPECT_EQ(ReadColumn(db.Path, "select count(*) from CONV_BOOKMARKS"), QStringList{"0"});
}

// The paged select and the integer aggregate over the work table: the filter's values are bound
// as parameters (a value that looks like SQL is only a value), the order and the page hold.
TEST(WorkDatabase, SelectsAndCountsRowsForConditionsWithBoundValues) {
    TWorkDB db;
    ASSERT_TRUE(db.Made);
    TConvFavEntityController& controller = db.Controller;
    const QString tricky = QStringLiteral("x') or (1=1); delete from CONV_BOOKMARKS; --");
    for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie"),
                                QStringLiteral("delta"), tricky}) {
        TConvFavEntity e(CreateEntityGUID());
        e.SetName(name);
        e.SetLink("https://" + name.left(5) + ".example/");
        e.SetDescription("about " + name);
        controller.Store(e);
    }
    const auto nameIs = [](const QString& value, TCondition condition) {
        auto filter = std::make_unique<TFilterConditions>(ctAnd);
        auto* field = new TEntityWideStringField;
        field->SetFieldName(QStringLiteral("NAME"));
        field->SetWideString(value);
        filter->AddFilterCondition(field, condition);
        return filter;
    };
    const auto names = [](const TEntitySet& set) {
        QStringList list;
        for (const auto& e : set)
            list << static_cast<TConvFavEntity*>(e.get())->Name();
        return list;
    };

    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nullptr, QString()), 5);
    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nameIs(tricky, cEqual).get(), QString()), 1);
    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nameIs("bravo", cGreater).get(),
                                                  "and (LINK is not null)"),
              3);
    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nullptr, "and (NAME starting with 'a')"), 1);
    EXPECT_EQ(controller.GetIntValueForConditions("max(NO_SUCH_COLUMN)", nullptr, QString()), -1);

    TFilterConditions none;
    EXPECT_EQ(names(controller.SelectEntitiesForConditions(nullptr, none, QString(), {"NAME"}, false, -1, -1,
                                                           false)),
              (QStringList{"alpha", "bravo", "charlie", "delta", tricky}));
    // Rows 1 to 2 (zero-based) of the names in descending order; the deferred description only
    // when asked for.
    const TEntitySet page =
        controller.SelectEntitiesForConditions(nullptr, none, QString(), {"NAME"}, true, 1, 2, false);
    EXPECT_EQ(names(page), (QStringList{"delta", "charlie"}));
    EXPECT_EQ(static_cast<TConvFavEntity*>(page.front().get())->Description(), "");
    const TEntitySet first = controller.SelectEntitiesForConditions(
        nullptr, *nameIs("charlie", cNotEqual), "and (NAME <> 'alpha')", {"NAME"}, false, -1, 1, true);
    EXPECT_EQ(names(first), (QStringList{"bravo", "delta"}));
    EXPECT_EQ(static_cast<TConvFavEntity*>(first.front().get())->Description(), "about bravo");
    // An order field that is no column name is refused (logged, nothing read).
    EXPECT_TRUE(controller
                    .SelectEntitiesForConditions(nullptr, none, QString(),
                                                 {"NAME; delete from CONV_BOOKMARKS"}, false, -1, -1, false)
                    .empty());
    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nullptr, QString()), 5);
}

// Order fields that name their direction keep it; Descending turns only the others. Anything
// but a column name with an optional direction is refused (logged, nothing read, nothing changed),
// in the paged select and in the select by field alike.
TEST(WorkDatabase, OrderFieldsKeepTheirOwnDirection) {
    TWorkDB db;
    ASSERT_TRUE(db.Made);
    TConvFavEntityController& controller = db.Controller;
    const std::pair<const char*, const char*> rows[] = {
        {"a", "https://2/"}, {"b", "https://1/"}, {"c", "https://1/"}, {"d", "https://2/"}};
    for (const auto& [name, link] : rows) {
        TConvFavEntity e(CreateEntityGUID());
        e.SetName(name);
        e.SetLink(link);
        controller.Store(e);
    }
    const auto names = [](const TEntitySet& set) {
        QString list;
        for (const auto& e : set)
            list += static_cast<TConvFavEntity*>(e.get())->Name();
        return list;
    };
    struct TCase {
        QStringList Order;
        bool Descending;
        QString Names; // empty: refused
    };
    const TCase cases[] = {
        {{"NAME"}, false, "abcd"},
        {{"NAME"}, true, "dcba"},
        {{"NAME desc"}, true, "dcba"},
        {{"NAME DESC"}, false, "dcba"},
        {{"NAME asc"}, true, "abcd"},
        {{"name Asc"}, true, "abcd"},
        {{"LINK", "NAME desc"}, true, "dacb"},
        {{"LINK asc", "NAME"}, true, "cbda"},
        {{"link DESC", "name asc"}, false, "adbc"},
        {{" LINK\tasc ", "NAME  DESC"}, false, "cbda"},
        {{"LINK", "NAME"}, true, "dacb"},
        {{"NAME desc desc"}, true, ""},
        {{"NAME descending"}, false, ""},
        {{"NAME; delete from CONV_BOOKMARKS"}, false, ""},
        {{"LINK", "NAME) union select * from CONV_BOOKMARKS --"}, false, ""},
        {{"NAME collate UNICODE"}, false, ""},
        {{"1"}, false, ""},
        {{""}, true, ""},
    };
    TFilterConditions none;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Order.join(" | ").toStdString() + (c.Descending ? " descending" : ""));
        EXPECT_EQ(names(controller.SelectEntitiesForConditions(nullptr, none, QString(), c.Order,
                                                               c.Descending, -1, -1, false)),
                  c.Names);
        if (c.Descending)
            continue;
        // The select by field orders in the same way, among the rows of one link.
        TEntityWideStringField link;
        link.SetWideString("https://2/");
        QString expected = c.Names;
        expected.remove(u'b').remove(u'c');
        EXPECT_EQ(names(controller.FindByField("LINK", &link, QString(), c.Order)), expected);
    }
    EXPECT_EQ(controller.GetIntValueForConditions("count(*)", nullptr, QString()), 4);
    // Nor is a field name to select by anything but a column name, the whole of the text (a line
    // feed after the name included).
    TEntityWideStringField value;
    value.SetWideString("a");
    EXPECT_EQ(names(controller.FindByField("NAME", &value)), "a");
    for (const char* field : {"NAME = NAME or NAME", "NAME\n"}) {
        SCOPED_TRACE(QString(field).replace('\n', "\\n").toStdString());
        bmtest::LogCapture log;
        EXPECT_EQ(names(controller.FindByField(field, &value)), "");
        EXPECT_TRUE(log.ErrorText().contains(QStringLiteral("Not a column to select by: ") + field))
            << log.ErrorText().toStdString();
    }
}

TEST(WorkDatabase, ADamagedFileIsReportedAndKeptWithTheConverterAlive) {
    for (const QString& name : DamagedDatabaseFixtures()) {
        SCOPED_TRACE(name.toStdString());
        TempHome home;
        const QString folder = home.file("work/");
        ASSERT_TRUE(QDir().mkpath(folder));
        TConvWizardEngine engine(folder);
        ASSERT_TRUE(ExtractDamagedDatabase(name, engine.DBPath()));
        const std::optional<QByteArray> bytes = ReadWholeFile(engine.DBPath());
        ASSERT_TRUE(bytes);
        EXPECT_THROW(ConvDBInitialization(engine.DBPath()), EDBDamaged);
        // The wizard's open reports it as its failure.
        const QString failure = engine.OpenWorkDatabase();
        EXPECT_TRUE(failure.contains(QStringLiteral("is damaged"))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(engine.DBPath())) << failure.toStdString();
        EXPECT_EQ(ReadWholeFile(engine.DBPath()), bytes); // kept as it was, and still found damaged above
    }
}
