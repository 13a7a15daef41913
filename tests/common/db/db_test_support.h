#pragma once
// A temporary HOME with a database folder inside it, for tests that use real database files.
#include "common/db/db_firebird.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

class DbTest : public ::testing::Test {
protected:
    // A path for a new database file below the temporary HOME.
    QString DbPath(const QString& name = QStringLiteral("test.fdb")) const { return Home.file(name); }

    // A new database file with the given script run in it, left connected in db.
    void CreateDb(TFBDatabase& db, const QString& script = {},
                  const QString& name = QStringLiteral("test.fdb")) {
        db.SetDatabaseName(DbPath(name));
        db.CreateDatabase();
        if (!script.isEmpty())
            TFBScript::Execute(db, script);
    }

    TempHome Home;
};
