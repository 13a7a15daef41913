#pragma once
// The exchange windows' way to the bookmark trees and the browser operations, in plain types. The
// window code never sees the bookmark-tree types (their enumerators share names with the window
// layer's), so everything it needs of them passes through here.
#include "platform/guid.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TBookmarkTree;
class TFavEntityController;
class TWinControl;

namespace ExchangeBridge {

// The browser table: number (the forms' check box tag and option key suffix) and name, in order.
struct TBrowserRow {
    int Number;
    QString Name;
};
std::vector<TBrowserRow> BrowserRows();
// Whether the store of the row exists on this computer.
bool StoreExists(int Row);
// The title a bookmarks panel folder gets.
QString BarFolderName(TFavEntityController* Controller);

// Asks the page capture pool for a new picture of a favorite (nothing without a pool).
void RequestDocumentCapture(const TGUID& ID);

// The program's favorites controller (null until the program made it).
TFavEntityController* ProgramController();
// Live favorites and folders in the database (0 when it cannot be read; logged).
int CountFavorites(TFavEntityController& Controller);

// The store object of a row for a run (tests give stores of their own; null: the row's class).
using TStoreFactory = std::function<std::unique_ptr<TBookmarkTree>(int Row)>;

enum TImportResult { irDone, irCancelled, irFailed };

// A node of the import tree as the tree view shows it.
struct TImportNode {
    void* Item = nullptr; // identifies the item for Delete
    QString Text;         // the title; for a bookmark "title (URL)"
    int Image = -1;       // 0 folder, 1 bookmark, -1 none
    bool Bookmark = false;
    std::vector<TImportNode> Children;
};

// The merged tree of the chosen browsers that the import wizard prunes and imports.
class TImportTree {
public:
    TImportTree();
    ~TImportTree();
    TImportTree(const TImportTree&) = delete;
    TImportTree& operator=(const TImportTree&) = delete;

    // Reads the rows' stores (in table order) into one tree: the first is taken whole, later ones
    // add what is not there yet, bookmark bars merge into one folder titled BarName. Progress gets
    // the overall percentage and returns true to stop. Unread gets the names of the browsers whose
    // store could not be read. True when any store had items at its top level.
    bool Build(const std::vector<int>& Rows, const QString& BarName, const std::function<bool(int)>& Progress,
               QStringList& Unread, bool& Stopped, const TStoreFactory& Stores = {});
    std::vector<TImportNode> Nodes() const;
    // Removes the item with its subtree.
    void Delete(void* Item);
    int BookmarkCount() const;
    TBookmarkTree* Tree() const { return FTree.get(); }

    // Imports the tree into the favorites (any thread; the tree must not change meanwhile).
    // Progress gets the percentage and the page picture just captured (or a null image) and
    // returns true to stop. StopAsked: asked while the stored bookmarks' last documents are
    // written; true leaves them to the index's background worker (ImportTreeToDatabase).
    TImportResult Import(bool GetImages, const std::function<bool(int, const QImage&)>& Progress,
                         TFavEntityController& Controller, const std::function<bool()>& StopAsked = {}) const;

private:
    std::unique_ptr<TBookmarkTree> FTree;
};

// What an export or synchronization run chose per browser row, and how it ended.
struct TRunChoice {
    bool LoadFrom = false;
    bool SaveTo = false;
};
struct TRunOutcome {
    bool Ok = false;        // every chosen browser was read and written
    bool Cancelled = false; // the progress handler stopped it
    QString Text;           // the final page's text: SuccessText when Ok, else what went wrong
};

TRunOutcome RunExport(const std::vector<TRunChoice>& Choices, TWinControl* Owner,
                      const std::function<bool(int)>& Progress, TFavEntityController* Controller,
                      const TStoreFactory& Stores, const QString& SuccessText);
TRunOutcome RunSynchronization(const std::vector<TRunChoice>& Choices, TWinControl* Owner,
                               const std::function<bool(int)>& Progress, TFavEntityController& Controller,
                               const TStoreFactory& Stores, const QString& SuccessText);

} // namespace ExchangeBridge
