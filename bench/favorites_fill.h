#pragma once
// Favorites written straight into a favorites database for the benchmarks, as a large import
// leaves them: under the root folder, each with a name, a description, a link and a thumbnail of
// PictureBytes bytes, numbered from From; none of them indexed.
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"

#include <QString>

// A connection to the favorites database at Path.
inline void ConnectBenchDatabase(TFBDatabase& Db, const QString& Path) {
    Db.SetDatabaseName(Path);
    Db.SetPassword(QString::fromLatin1(DefaultDBPassword));
    Db.Connect();
}

// Adds Count favorites in one transaction (at most a few thousand at a time keep it quick).
inline void AddBenchFavorites(TFBDatabase& Db, int From, int Count, int PictureBytes) {
    TFBScript::Execute(
        Db, QStringLiteral(
                "SET TERM ^ ;\n"
                "EXECUTE BLOCK AS\n"
                "  DECLARE I INTEGER = 0;\n"
                "  DECLARE ROOT CHAR(16) CHARACTER SET NONE;\n"
                "  DECLARE PICTURE BLOB SUB_TYPE 0;\n"
                "BEGIN\n"
                "  SELECT FIRST 1 ID FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 2 INTO :ROOT;\n"
                "  WHILE (I < %3) DO BEGIN\n"
                "    PICTURE = '';\n"
                "    WHILE (OCTET_LENGTH(PICTURE) < %2) DO\n"
                "      PICTURE = PICTURE || RPAD('', MINVALUE(%2 - OCTET_LENGTH(PICTURE), 8000),\n"
                "        'picture ' || (%1 + :I));\n"
                "    INSERT INTO FAVORITIES_DOCUMENTS (ID, FID, NAME, DESCRIPTION, LINK, OBJECT_TYPE,\n"
                "        CREATED, MODIFIED, POS_NUM, THUMBNAIL)\n"
                "      VALUES (GEN_UUID(), :ROOT, 'Favorite ' || (%1 + :I) || ' about gardens and rivers',\n"
                "        'A page that describes rivers, mountains and old towns, number ' || (%1 + :I),\n"
                "        'http://example.com/pages/' || (%1 + :I) || '.html', 0, CURRENT_TIMESTAMP,\n"
                "        CURRENT_TIMESTAMP, %1 + :I, :PICTURE);\n"
                "    I = I + 1;\n"
                "  END\n"
                "END^\n"
                "SET TERM ; ^\n"
                "COMMIT;\n")
                .arg(From)
                .arg(PictureBytes)
                .arg(Count));
}
