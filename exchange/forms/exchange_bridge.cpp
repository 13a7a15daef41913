#include "exchange/forms/exchange_bridge.h"

#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_picture.h"
#include "common/db/db_session.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/browser_sync.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "exchange/forms/exchange_forms_common.h"

#include <QFileInfo>

namespace ExchangeBridge {

std::vector<TBrowserRow> BrowserRows() {
    std::vector<TBrowserRow> rows;
    for (const TBrowserInfo& r : BrowserTable())
        rows.push_back({r.Number, r.Name});
    return rows;
}

bool StoreExists(int Row) {
    try {
        const auto& table = BrowserTable();
        if (Row < 0 || Row >= int(table.size()))
            return false;
        const std::unique_ptr<TBookmarkTree> tree = table[size_t(Row)].TreeClass();
        const QString path = tree ? tree->GetLoadPath() : QString();
        return !path.isEmpty() && QFileInfo::exists(path);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ExchangeBridge.StoreExists"), e);
        return false;
    }
}

QString BarFolderName(TFavEntityController* Controller) {
    return TFavoritesExchangeServices(Controller).GetBookmarkBarFolderName();
}

TFavEntityController* ProgramController() {
    return FavEntityController();
}

int CountFavorites(TFavEntityController& Controller) {
    try {
        IDBSession s = Controller.GetDBSession();
        if (!s)
            return 0;
        TFBQuery& q = s->Query();
        q.SetSQLText(QStringLiteral(
            "select count(*) from FAVORITIES_DOCUMENTS where (DELETED is null) and (OBJECT_TYPE in (0, 1))"));
        q.ExecQuery();
        const int n = q.Eof() ? 0 : q.Field(0).AsInteger();
        q.Close();
        s->Commit(); // the connection goes back to the pool rather than being closed
        return n;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ExchangeBridge.CountFavorites"), e);
        return 0;
    }
}

void RequestDocumentCapture(const TGUID& ID) {
    RequestPageCapture(ID);
}

// ---- Import ------------------------------------------------------------------------------------

TImportTree::TImportTree() : FTree(std::make_unique<TBookmarkTree>()) {}
TImportTree::~TImportTree() = default;

bool TImportTree::Build(const std::vector<int>& Rows, const QString& BarName,
                        const std::function<bool(int)>& Progress, QStringList& Unread, bool& Stopped,
                        const TStoreFactory& Stores) {
    FTree->Clear();
    Unread.clear();
    Stopped = false;
    const auto& table = BrowserTable();
    if (Rows.empty())
        return false;
    bool found = false;
    int lower = 0;
    const int share = 100 / int(Rows.size());
    for (size_t n = 0; n < Rows.size(); ++n) {
        const int upper = lower + share;
        const TBrowserInfo& row = table.at(size_t(Rows[n]));
        std::unique_ptr<TBookmarkTree> tree = Stores ? Stores(Rows[n]) : nullptr;
        if (!tree)
            tree = row.TreeClass();
        const bool loaded = tree->Load([&](int percent, const QString&, bool& cancel) {
            if (Progress && Progress(percent * (upper - lower) / 100 + lower))
                cancel = Stopped = true;
        });
        if (Stopped)
            return false;
        if (!loaded) {
            Unread << row.Name;
            ErrorLog(QStringLiteral("TImportForm.BuildTree"),
                     QStringLiteral("The bookmarks of %1 could not be read").arg(row.Name));
        } else {
            // An empty Other or Mobile root of the browser is no folder of the user's.
            LeaveOutEmptyStoreRoots(*tree);
            found = found || tree->RootItem()->Count() > 0;
            FTree->AddTree(tree.get());
        }
        lower = upper;
    }
    const int bar = FTree->RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
    if (bar >= 0)
        FTree->RootItem()->GetItem(bar)->SetTitle(BarName);
    if (Progress)
        Progress(100);
    return found;
}

std::vector<TImportNode> TImportTree::Nodes() const {
    std::function<void(const TBookmarkItem*, std::vector<TImportNode>&)> add =
        [&](const TBookmarkItem* item, std::vector<TImportNode>& out) {
            for (TBookmarkItem* child : item->Items()) {
                TImportNode n;
                n.Item = child;
                n.Bookmark = child->Kind() == bkBookmark;
                n.Text = n.Bookmark ? child->Title() + " (" + child->URL() + ")" : child->Title();
                n.Image = child->Kind() == bkFolder ? 0 : n.Bookmark ? 1 : -1;
                if (child->Kind() < bkBookmark)
                    add(child, n.Children);
                out.push_back(std::move(n));
            }
        };
    std::vector<TImportNode> nodes;
    add(FTree->RootItem(), nodes);
    return nodes;
}

void TImportTree::Delete(void* Item) {
    auto* item = static_cast<TBookmarkItem*>(Item);
    if (item && item != FTree->RootItem() && FTree->RootItem()->IsChild(item, true))
        delete item; // leaves its parent with its subtree
}

int TImportTree::BookmarkCount() const {
    return FTree->RootItem()->GetCountWithKind(bkBookmark, true);
}

TImportResult TImportTree::Import(bool GetImages, const std::function<bool(int, const QImage&)>& Progress,
                                  TFavEntityController& Controller,
                                  const std::function<bool()>& StopAsked) const {
    const TFavsStoreResult r = ImportTreeToDatabase(
        FTree.get(), GetImages, false,
        [&](int percent, const TGPBitmap* picture, bool& cancel) {
            const QImage copy = picture && !picture->IsEmpty() ? picture->Image().copy() : QImage();
            if (Progress && Progress(percent, copy))
                cancel = true;
        },
        Controller, StopAsked);
    return r == fsrDone ? irDone : r == fsrCancelled ? irCancelled : irFailed;
}

// ---- Export and synchronization ----------------------------------------------------------------

namespace {

TBrowsersList MakeList(const std::vector<TRunChoice>& Choices, const TStoreFactory& Stores, bool& any) {
    TBrowsersList list(BrowserTable().size());
    any = false;
    for (size_t i = 0; i < list.size() && i < Choices.size(); ++i) {
        list[i].LoadFrom = Choices[i].LoadFrom;
        list[i].SaveTo = Choices[i].SaveTo;
        any = any || list[i].LoadFrom || list[i].SaveTo;
        if (Stores)
            list[i].Tree = Stores(int(i));
    }
    return list;
}

// A text of the exchange windows, by its [ImportExport] key, with its "%s" filled.
QString ShownText(int Key, const char* English, const QString& Arg = QString()) {
    return ExchangeForms::FillTemplate(
        ExchangeForms::Text(QStringLiteral("ImportExport"), Key, QString::fromUtf8(English)), {Arg});
}

// The success text only when the run was done and every chosen browser was read and written;
// otherwise what went wrong, browser by browser, in the applied language (logged in English).
// Export is true for an export, false for a synchronization.
TRunOutcome Outcome(const TBrowsersList& Browsers, TExchangeResult Result, const QString& SuccessText,
                    bool Export, const QString& Source) {
    TRunOutcome o;
    o.Cancelled = Result == exrCancelled;
    QStringList problems, logged;
    auto problem = [&](int key, const char* english, const QString& name) {
        problems << ShownText(key, english, name);
        logged << QString::fromUtf8(english).replace(QStringLiteral("%s"), name);
    };
    const auto& table = BrowserTable();
    for (size_t i = 0; i < Browsers.size() && i < table.size(); ++i) {
        const TBrowserSyncEntry& e = Browsers[i];
        if (!e.LoadFrom && !e.SaveTo)
            continue;
        const QString name = table[i].Name;
        switch (e.Outcome) {
        case boNotLoaded:
            problem(46, "%s: its bookmarks could not be read.", name);
            break;
        case boBusy:
            problem(47, "%s was running: its bookmarks were not written.", name);
            break;
        case boSaveFailed:
            problem(48, "%s: writing its bookmarks failed.", name);
            break;
        case boCancelled:
        case boNotInRun:
            if (!o.Cancelled)
                problem(49, "%s was not handled.", name);
            break;
        default:
            break;
        }
    }
    o.Ok = Result == exrDone && problems.isEmpty();
    if (o.Ok) {
        o.Text = SuccessText;
        return o;
    }
    const bool failed = Result == exrFailed;
    const char* headline =
        Export ? (failed ? "The bookmarks export failed: the favorites could not be read or stored."
                         : "The bookmarks export did not complete for every browser.")
               : (failed ? "The bookmarks synchronization failed: the favorites could not be read or stored."
                         : "The bookmarks synchronization did not complete for every browser.");
    const int headlineKey = Export ? (failed ? 42 : 43) : (failed ? 44 : 45);
    if (!o.Cancelled)
        ErrorLog(Source, (QStringList{QString::fromUtf8(headline)} + logged).join(QLatin1Char(' ')));
    QStringList lines{ShownText(headlineKey, headline)};
    lines << problems << ShownText(50, "The details are in the error log.");
    o.Text = lines.join(QLatin1Char('\n'));
    return o;
}

} // namespace

TRunOutcome RunExport(const std::vector<TRunChoice>& Choices, TWinControl* Owner,
                      const std::function<bool(int)>& Progress, TFavEntityController* Controller,
                      const TStoreFactory& Stores, const QString& SuccessText) {
    bool any = false;
    TBrowsersList list = MakeList(Choices, Stores, any);
    if (!any)
        return {};
    const TExchangeResult r = ExportFavoritesToBrowsers(
        list, true, Owner, [&](int p, bool& cancel) { cancel = Progress && Progress(p); }, Controller);
    return Outcome(list, r, SuccessText, true, QStringLiteral("TExportForm.btnExportClick"));
}

TRunOutcome RunSynchronization(const std::vector<TRunChoice>& Choices, TWinControl* Owner,
                               const std::function<bool(int)>& Progress, TFavEntityController& Controller,
                               const TStoreFactory& Stores, const QString& SuccessText) {
    bool any = false;
    TBrowsersList list = MakeList(Choices, Stores, any);
    if (!any)
        return {};
    const TExchangeResult r =
        SynchronizeWithBrowsers(list, true, Owner, Controller, {}, nullptr,
                                [&](int p, bool& cancel) { cancel = Progress && Progress(p); });
    return Outcome(list, r, SuccessText, false, QStringLiteral("TSynchroForm.btnSynchManuallyClick"));
}

} // namespace ExchangeBridge
