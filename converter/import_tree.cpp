#include "converter/import_tree.h"

#include "common/base/logger.h"
#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/ie_favorites_store.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "converter/conv_texts.h"
#include "converter/yahoo_bookmarks.h"
#include "platform/file_utils.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <optional>

const TGUID ConvRootFolderID = TGUID::FromString(QStringLiteral("{19BF0537-EA2C-49C0-BD34-0856C7934459}"));
const TGUID ConvBookmarksBarID = TGUID::FromString(QStringLiteral("{D4966FC4-D180-487A-9781-394B7B0F5986}"));
const TGUID ConvStackFolderID = TGUID::FromString(QStringLiteral("{3825FE40-48F7-4285-98AD-8AEC15E30CB3}"));

namespace {

int RoundEven(double v) {
    return int(std::nearbyint(v)); // the default rounding mode: halves to even
}

void AppendInt32(QByteArray& s, int32_t v) {
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        s.append(char((u >> (8 * i)) & 0xFF));
}

// Every item below Item without an ID gets a new one (folders are sent by their IDs).
void FillMissingIDs(TBookmarkItem* Item) {
    for (TBookmarkItem* child : Item->Items()) {
        if (child->ID().IsNull())
            child->SetID(TGUID::Create());
        FillMissingIDs(child);
    }
}

} // namespace

// ---- Items ----------------------------------------------------------------------------------

void TConvBookmarkItem::SaveToStream(QByteArray& AStream) const {
    AStream.append(char(FSource));
    AppendInt32(AStream, FHitCount);
    AStream.append(char(Checked ? 1 : 0));
    AStream.append(char(Rendered ? 1 : 0));
    AStream.append(char(Sent ? 1 : 0));
    TBookmarkItem::SaveToStream(AStream);
}

void TConvBookmarkItem::LoadFromStream(TSnapshotReader& AStream) {
    // Every saved list holds at least its root's record: no bytes is a damaged list, not an empty
    // one (reading on fails with the reader's error).
    const uint8_t source = AStream.ReadByte();
    if (source > bsYahoo)
        throw EBookmarkStreamError("The snapshot holds an unknown bookmark source.");
    FSource = TBookmarkSource(source);
    FHitCount = AStream.ReadInt32();
    Checked = AStream.ReadByte() != 0;
    Rendered = AStream.ReadByte() != 0;
    Sent = AStream.ReadByte() != 0;
    TBookmarkItem::LoadFromStream(AStream);
}

qint64 TConvBookmarkItem::GetStreamSize() const {
    return TBookmarkItem::GetStreamSize() + 8; // the children's own sizes come with their prefixes
}

void TConvBookmarkItem::CopyTo(TBookmarkItem* ADestItem) const {
    TBookmarkItem::CopyTo(ADestItem);
    if (auto* dest = dynamic_cast<TConvBookmarkItem*>(ADestItem)) {
        dest->Checked = Checked;
        dest->Rendered = Rendered;
        dest->Sent = Sent;
    }
}

int TConvBookmarkItem::GetCountWithConditions(bool ABookmarksOnly, bool AUseChecked, bool AUseRendered,
                                              bool AUseSent, bool AUseExcludingSource, bool AChecked,
                                              bool ARendered, bool ASent, TBookmarkSource AExcludingSource,
                                              bool ARecurse) const {
    int n = 0;
    for (const TBookmarkItem* item : Items()) {
        const auto* child = dynamic_cast<const TConvBookmarkItem*>(item);
        if (!child)
            continue;
        if ((!ABookmarksOnly || child->Kind() == bkBookmark) &&
            (!AUseChecked || child->Checked == AChecked) && (!AUseRendered || child->Rendered == ARendered) &&
            (!AUseSent || child->Sent == ASent) &&
            (!AUseExcludingSource || child->Source() != AExcludingSource))
            ++n;
        if (ARecurse)
            n += child->GetCountWithConditions(ABookmarksOnly, AUseChecked, AUseRendered, AUseSent,
                                               AUseExcludingSource, AChecked, ARendered, ASent,
                                               AExcludingSource, ARecurse);
    }
    return n;
}

TConvBookmarkTree::TConvBookmarkTree(const QString& Title) : TBookmarkTree(new TConvBookmarkItem(), Title) {}

int CountToCapture(const TBookmarkItem* Item) {
    const auto* i = dynamic_cast<const TConvBookmarkItem*>(Item);
    return i ? i->GetCountWithConditions(true, true, true, false, false, true, false, false, bsUnknown, true)
             : 0;
}

int CountCaptured(const TBookmarkItem* Item) {
    const auto* i = dynamic_cast<const TConvBookmarkItem*>(Item);
    return i ? i->GetCountWithConditions(true, true, true, false, false, true, true, false, bsUnknown, true)
             : 0;
}

int CountToSend(const TBookmarkItem* Item) {
    const auto* i = dynamic_cast<const TConvBookmarkItem*>(Item);
    return i ? i->GetCountWithConditions(false, true, false, true, false, true, false, false, bsUnknown, true)
             : 0;
}

// ---- Sources --------------------------------------------------------------------------------

const std::vector<TSourceInfo>& ImportSources() {
    static const std::vector<TSourceInfo> rows = {
        {1, QStringLiteral("IE"), [] { return std::make_unique<TIEBookmarkTree>(); }, bsIE},
        {2, QStringLiteral("FireFox"), [] { return std::make_unique<TFirefoxBookmarkTree>(); }, bsFF},
        {3, QStringLiteral("Opera"), [] { return std::make_unique<TOperaBookmarkTree>(); }, bsOpera},
        {4, QStringLiteral("Google Chrome"), [] { return std::make_unique<TChromeBookmarkTree>(); },
         bsChrome},
        {5, QStringLiteral("Yahoo Bookmarks"), [] { return std::make_unique<TYahooBookmarkTree>(); },
         bsYahoo},
    };
    return rows;
}

QString GetSourceName(TBookmarkSource Source) {
    for (const TSourceInfo& row : ImportSources())
        if (row.SourceId == Source)
            return row.Name;
    return QString();
}

// ---- Progress -------------------------------------------------------------------------------

TProgressObject::TProgressObject(TConvProgressHandler Handler)
    : FExternalProgressHandler(std::move(Handler)) {}

void TProgressObject::SetStage(int N) {
    if (FProgressStages <= 0) {
        FCurrentProgressStage = 0;
        FProgressStageMin = 0;
        FProgressStageMax = 100;
        return;
    }
    FCurrentProgressStage = std::clamp(N, 0, FProgressStages - 1);
    FProgressStageMin = RoundEven(FCurrentProgressStage * 100.0 / FProgressStages);
    FProgressStageMax = RoundEven((FCurrentProgressStage * 100.0 + 100) / FProgressStages);
}

void TProgressObject::NextStage() {
    if (FProgressStages > 0)
        SetStage(std::min(FCurrentProgressStage + 1, FProgressStages - 1));
}

void TProgressObject::DoProgress(int AProgress, const QString& AProgressText, bool& ACancel) {
    if (!FExternalProgressHandler)
        return;
    QString text = ConvCaption(30);
    if (!FSourceName.isEmpty())
        text += QStringLiteral(" (") + FSourceName + QStringLiteral(") ");
    else if (!AProgressText.isEmpty())
        text += u' ';
    if (!AProgressText.isEmpty())
        text += ConvCaption(31) + u' ' + AProgressText;
    FExternalProgressHandler(FProgressStageMin +
                                 RoundEven(AProgress * double(FProgressStageMax - FProgressStageMin) / 100),
                             text, ACancel);
    FCancel = ACancel;
}

TProgressHandler TProgressObject::Handler() {
    return [this](int p, const QString& text, bool& cancel) { DoProgress(p, text, cancel); };
}

// ---- Build ----------------------------------------------------------------------------------

void AddPanelHitCounts(TBookmarkItem* Folder) {
    const int bonus = Folder->ID() == ConvBookmarksBarID ? 150 : Folder->ID() == ConvRootFolderID ? 100 : 0;
    for (TBookmarkItem* child : Folder->Items()) {
        if (child->Kind() == bkBookmark)
            child->SetHitCount(child->HitCount() + bonus);
        else
            AddPanelHitCounts(child);
    }
}

TBookmarkItem* FindFirstVisitedBookmark(TBookmarkItem* Folder) {
    for (TBookmarkItem* child : Folder->Items()) {
        if (child->HitCount() > 0)
            return child;
        if (TBookmarkItem* found = FindFirstVisitedBookmark(child))
            return found;
    }
    return nullptr;
}

TBookmarkItem* FindFirstBookmark(TBookmarkItem* Folder) {
    for (TBookmarkItem* child : Folder->Items())
        if (child->Kind() == bkBookmark)
            return child;
    for (TBookmarkItem* child : Folder->Items())
        if (child->Kind() != bkBookmark)
            if (TBookmarkItem* found = FindFirstBookmark(child))
                return found;
    return nullptr;
}

bool BuildImportTree(TSourcesList& Sources, bool UseOldDatabase, const QString& OldDatabasePath,
                     const TConvProgressHandler& ProgressHandler, TConvBookmarkTree& Tree,
                     const TOlderDBRetryQuestion& CannotOpen) {
    Tree.Clear();
    Tree.RootItem()->SetID(ConvRootFolderID);
    TProgressObject progress(ProgressHandler);
    bool cancel = false;
    progress.DoProgress(0, QString(), cancel);
    const int stages = (UseOldDatabase ? 1 : 0) + int(Sources.size());
    if (stages <= 0)
        return false;
    progress.SetStages(stages);
    progress.SetStage(0);
    bool result = false;
    if (UseOldDatabase) {
        progress.SetSourceName(QStringLiteral("Quarn Favorites"));
        // The reader reports its own percentages and texts to the caller's handler.
        bool cancelled = false;
        const TProgressHandler own = [&](int p, const QString& text, bool& c) {
            if (ProgressHandler)
                ProgressHandler(p, text, c);
            cancelled = cancelled || c;
        };
        if (std::unique_ptr<TQuarnFavsBookmarkTree> old =
                LoadQuarnFavsTree(OldDatabasePath, own, CannotOpen)) {
            Tree.AddTree(old.get());
            result = true;
        }
        progress.SetSourceName(QString());
        progress.NextStage();
        if (cancelled)
            return result;
    }
    for (TSourceData& source : Sources) {
        progress.SetSourceName(source.Info.Name);
        if (!source.Tree && source.Info.TreeClass)
            source.Tree = source.Info.TreeClass();
        source.Loaded = false;
        if (source.Tree) {
            try {
                source.Loaded = source.Tree->Load(progress.Handler());
            } catch (...) {
                ErrorLog(QStringLiteral("BuildImportTree"), std::current_exception());
            }
            if (source.Loaded) {
                // An empty Other or Mobile root of a browser is no folder of the user's.
                LeaveOutEmptyStoreRoots(*source.Tree);
                Tree.AddTree(source.Tree.get());
                result = true;
            }
        }
        progress.SetSourceName(QString());
        progress.NextStage();
        if (progress.Cancel())
            return result;
    }
    FillMissingIDs(Tree.RootItem());
    AddPanelHitCounts(Tree.RootItem());
    if (!FindFirstVisitedBookmark(Tree.RootItem()))
        if (TBookmarkItem* first = FindFirstBookmark(Tree.RootItem()))
            first->SetHitCount(1);
    return result;
}

bool SaveImportTree(const TConvBookmarkTree& Tree, const QString& FileName) {
    return Tree.SaveToFile(FileName);
}

bool LoadImportTree(TConvBookmarkTree& Tree, const QString& FileName) {
    if (!QFile::exists(FileName))
        return true;
    Tree.Clear();
    const auto fail = [&](const QString& why) {
        Tree.Clear();
        ErrorLog(QStringLiteral("TMainForm.LoadImportTree"),
                 QStringLiteral("The import list %1 is damaged: %2").arg(FileName, why));
        return false;
    };
    const std::optional<QByteArray> data = ReadWholeFile(FileName);
    if (!data)
        return fail(QStringLiteral("it cannot be read"));
    // A saved list always holds its root's record, and nothing after the last record: an empty
    // file, one cut off while written or one with bytes after the tree is damaged, never a list
    // with nothing (or less) to do.
    if (data->isEmpty())
        return fail(QStringLiteral("the file is empty"));
    try {
        TSnapshotReader reader(*data);
        Tree.RootItem()->LoadFromStream(reader);
        if (reader.Remaining() != 0)
            return fail(QStringLiteral("%1 bytes follow the list").arg(reader.Remaining()));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return true;
}
