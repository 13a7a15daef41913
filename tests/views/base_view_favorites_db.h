#pragma once
// A favorites database in a temporary folder with the real favorites controller, behind a header
// that names no database type (the views' control headers and the database headers do not meet in
// one file).
#include "platform/guid.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

class TFolderTestDb {
public:
    explicit TFolderTestDb(const QString& folder); // a fresh database file in this folder
    ~TFolderTestDb();
    TFolderTestDb(const TFolderTestDb&) = delete;
    TFolderTestDb& operator=(const TFolderTestDb&) = delete;

    TGUID Root() const;
    TGUID AddFolder(const TGUID& parent, const QString& name);
    TGUID AddDoc(const TGUID& parent, const QString& name);
    bool Delete(const TGUID& id);
    // The live favorites of a folder in their order (ID and name); false when the read failed.
    // Any thread: each read opens its own database session.
    bool Children(const TGUID& folder, std::vector<std::pair<TGUID, QString>>& out) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
