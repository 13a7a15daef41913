#include "common/bookmarks/opera_hotlist_store.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/bookmarks/bookmark_snapshot.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/exchange_services.h"
#include "platform/file_utils.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace {
constexpr int kMaxHotlistDepth = 200;

QString registryText(const char* first, const char* second) {
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("Software\\Opera Software"))
            return QString();
        const QString a = reg.ReadString(first);
        return a.isEmpty() ? reg.ReadString(second) : a;
    } catch (const std::exception&) {
        return QString();
    }
}

QString hotlistIn(const QString& folder) {
    if (folder.isEmpty())
        return QString();
    for (const char* name : {"bookmarks.adr", "opera6.adr"}) {
        const QString file = QDir(folder).filePath(name);
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

// A hotlist begins with its header and holds no binary bytes.
bool looksLikeHotlist(const QByteArray& text) {
    QByteArray start = text.left(64);
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3);
    return start.startsWith("Opera Hotlist") && !text.contains('\0');
}

// A title or address on one line: line breaks become blanks.
QByteArray oneLine(const QString& s) {
    QByteArray b = s.toUtf8();
    for (char& c : b)
        if (c == '\r' || c == '\n')
            c = ' ';
    return b;
}

bool isBlankLine(const QByteArray& line) {
    for (const char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// One line of the text from pos; pos moves past the line and its line end (CR, LF or CR LF).
QByteArray nextLine(const QByteArray& text, qsizetype& pos) {
    const qsizetype start = pos;
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
        ++pos;
    const QByteArray line = text.mid(start, pos - start);
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos < text.size() && text[pos] == '\n')
        ++pos;
    return line;
}
} // namespace

// ---------------------------------------------------------------------------------------------

void TOperaBookmarkItem::SaveToStream(QByteArray& AStream) const {
    AStream.append(char(FTrash ? 1 : 0));
    TBookmarkItem::SaveToStream(AStream);
}

void TOperaBookmarkItem::LoadFromStream(TSnapshotReader& AStream) {
    if (AStream.Size() == 0)
        return;
    FTrash = AStream.ReadByte() != 0;
    TBookmarkItem::LoadFromStream(AStream);
}

TOperaBookmarkTree::TOperaBookmarkTree(const QString& Title)
    : TBookmarkTree(new TOperaBookmarkItem(), Title) {}

QString TOperaBookmarkTree::GetInstallFolder() {
    const QString dir = registryText("Last Directory3", "Last Directory");
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return IncludeTrailingPathDelimiter(dir);
    const QString pf = GetSpecialFolderPath(CSIDL_PROGRAM_FILES);
    if (!pf.isEmpty() && QFileInfo(pf + "/Opera").isDir())
        return pf + "/Opera/";
    return QString();
}

QString GetOperaProfilePath(const QString& AInstallFolder) {
    const QString install = IncludeTrailingPathDelimiter(AInstallFolder);
    QString ini = install + "operaprefs_default.ini";
    const bool v6 = !QFileInfo(ini).isFile();
    if (v6)
        ini = install + "operadef6.ini";
    if (!QFileInfo(ini).isFile())
        return install;
    const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
    if (TIniFile(ini).ReadString("System", "Multi User", "1").startsWith('1') && !appData.isEmpty())
        return IncludeTrailingPathDelimiter(appData) + "Opera/" + QDir(install).dirName() + "/" +
               (v6 ? "profile/" : "");
    return install + "profile/";
}

QString TOperaBookmarkTree::GetExePath() {
    const QString cmd = registryText("Last CommandLine", "Last CommandLine v2");
    if (cmd.isEmpty())
        return QString();
    const qsizetype cut = std::max(cmd.lastIndexOf('\\'), cmd.lastIndexOf('/'));
    return GetInstallFolder() + cmd.mid(cut + 1);
}

QString TOperaBookmarkTree::GetLoadPath() const {
    if (HasBookmarkStoreOptions()) {
        const QString file = hotlistIn(ReadBookmarkStoreOption("ImportExportPaths\\Opera"));
        if (!file.isEmpty())
            return file;
    }
    const QString install = GetInstallFolder();
    if (!install.isEmpty())
        if (const QString file = hotlistIn(GetOperaProfilePath(install)); !file.isEmpty())
            return file;
    return hotlistIn(HomeDir() + "/.opera");
}

bool TOperaBookmarkTree::CanSave() {
    return GetProcessThatLocksSaving() == 0;
}

qint64 TOperaBookmarkTree::GetProcessThatLocksSaving() {
    const QString exe = GetExePath();
    return exe.isEmpty() ? FindBrowserProcess("opera.exe") : FindBrowserProcess(exe, true);
}

bool TOperaBookmarkTree::Load(const TProgressHandler& AProgressHandler) {
    TBookmarkTree::Load(AProgressHandler);
    FLoadFailed = true;
    if (CallProgress(AProgressHandler, 0))
        return false;
    bool result = false;
    FLoadPath = GetLoadPath();
    if (FLoadPath.isEmpty()) {
        ErrorLog("TOperaBookmarkTree.Load", "No Opera hotlist was found");
    } else if (const std::optional<QByteArray> text = ReadWholeFile(FLoadPath); !text) {
        ErrorLog("TOperaBookmarkTree.Load", "Cannot read " + FLoadPath);
    } else if (!text->isEmpty()) {
        if (!looksLikeHotlist(*text))
            ErrorLog("TOperaBookmarkTree.Load", "The file is not an Opera hotlist: " + FLoadPath);
        else
            result = ParseHotlist(*text, AProgressHandler);
    }
    AfterLoad();
    FLoadFailed = !result;
    CallProgress(AProgressHandler, 100);
    return result;
}

bool TOperaBookmarkTree::ParseHotlist(const QByteArray& AText, const TProgressHandler& AProgressHandler) {
    TBookmarkItem* current = RootItem();
    int depth = 0;
    qsizetype pos = 0;
    // The header and the line end are written back as they were.
    {
        const qsizetype eol = AText.indexOf('\n');
        const qsizetype cr = AText.indexOf('\r');
        if (cr >= 0 && (eol < 0 || cr < eol))
            FLineEnd = cr + 1 < AText.size() && AText[cr + 1] == '\n' ? "\r\n" : "\r";
        else if (eol >= 0)
            FLineEnd = "\n";
    }
    FHeader.clear();
    bool inHeader = true;
    // Where the text of the last line that the writer writes back ends.
    qsizetype lastKept = -1;
    auto readProperties = [&](TOperaBookmarkItem* item) {
        // Line ends right after the item line do not end it.
        while (pos < AText.size() && (AText[pos] == '\r' || AText[pos] == '\n'))
            ++pos;
        std::vector<QByteArray> lines;
        while (pos < AText.size()) {
            const qsizetype start = pos;
            const QByteArray line = nextLine(AText, pos);
            if (isBlankLine(line))
                break;
            lastKept = start + line.size();
            lines.push_back(line);
            qsizetype k = 0;
            while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
                ++k;
            const qsizetype eq = line.indexOf('=', k);
            if (eq < 0)
                continue;
            const QByteArray key = line.mid(k, eq - k);
            const QString value = QString::fromUtf8(line.mid(eq + 1));
            if (key == "NAME")
                item->SetTitle(value);
            else if (key == "URL" && item->Kind() == bkBookmark)
                item->SetURL(value);
            else if (key == "TRASH FOLDER" && item->Kind() == bkFolder)
                item->SetTrash(value.startsWith("YES"));
        }
        item->SetPropertyLines(std::move(lines));
    };
    // A separator's own property lines (Opera gives separators an ID too) are kept, not read.
    auto keepSeparatorLines = [&](TOperaBookmarkItem* item) {
        std::vector<QByteArray> lines;
        while (pos < AText.size()) {
            qsizetype next = pos;
            const QByteArray line = nextLine(AText, next);
            if (isBlankLine(line) || line == "-" || line.startsWith('#') || !line.contains('='))
                break;
            lines.push_back(line);
            lastKept = pos + line.size();
            pos = next;
        }
        item->SetPropertyLines(std::move(lines));
    };
    while (pos < AText.size()) {
        const qsizetype lineStart = pos;
        const QByteArray line = nextLine(AText, pos);
        const bool itemLine = line == "-" || line == "#URL" || line == "#FOLDER" || line == "#SEPERATOR";
        if (inHeader && !itemLine) {
            FHeader += AText.mid(lineStart, pos - lineStart);
            continue;
        }
        inHeader = false;
        if (itemLine && (line != "-" || current != RootItem()))
            lastKept = lineStart + line.size();
        if (line == "-") {
            if (current != RootItem()) {
                current = current->Parent();
                --depth;
            }
        } else if (line == "#URL") {
            readProperties(TBookmarkItem::Create<TOperaBookmarkItem>(current, bkBookmark));
        } else if (line == "#FOLDER") {
            if (depth >= kMaxHotlistDepth) {
                ErrorLog("TOperaBookmarkTree.Load", "The hotlist nests folders too deeply: " + FLoadPath);
                return false;
            }
            auto* folder = TBookmarkItem::Create<TOperaBookmarkItem>(current, bkFolder);
            readProperties(folder);
            current = folder;
            ++depth;
        } else if (line == "#SEPERATOR") {
            keepSeparatorLines(TBookmarkItem::Create<TOperaBookmarkItem>(current, bkSeparator));
        }
        // A hotlist read in part is no hotlist to write back.
        if (AProgressHandler && CallProgress(AProgressHandler, int(qint64(pos) * 100 / AText.size())))
            return false;
    }
    // The file's end is written back as it was when only line ends follow its last item.
    FTail = lastKept >= 0 ? AText.mid(lastKept) : QByteArray();
    FTailKnown = lastKept >= 0 &&
                 std::all_of(FTail.begin(), FTail.end(), [](char c) { return c == '\r' || c == '\n'; });
    return true;
}

void TOperaBookmarkTree::AfterLoad() {
    MarkBookmarkBarFolder();
}

void TOperaBookmarkTree::MarkBookmarkBarFolder() {
    IFavoritesExchangeServices* services = FavoritesExchangeServices();
    if (!services)
        return;
    try {
        QString name = services->GetBookmarkBarFolderName();
        const QString snapshot = services->GetSynchFolder() + "Opera.sbt";
        if (QFileInfo(snapshot).isFile()) {
            TOperaBookmarkTree last;
            if (last.LoadFromFile(snapshot)) {
                const int bar = last.RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
                if (bar >= 0 && last.RootItem()->GetItem(bar)->Kind() == bkFolder)
                    name = last.RootItem()->GetItem(bar)->Title();
            }
        }
        const int i = RootItem()->FindFirstIndexByTitle(name);
        if (i >= 0)
            RootItem()->GetItem(i)->SetFolderType(ftBookmarkBar);
    } catch (const std::exception& e) {
        ErrorLog("TOperaBookmarkTree.MarkBookmarkBarFolder", e);
    }
}

QByteArray TOperaBookmarkTree::BuildHotlist(const TProgressHandler& AProgressHandler) {
    const QByteArray eol = FLineEnd;
    QByteArray out = FHeader.isEmpty() ? "Opera Hotlist version 2.0" + eol +
                                             "Options: encoding = utf8, version=3" + eol + eol
                                       : FHeader;
    const int total = RootItem()->GetCountWithStatus(AllBookmarkStatuses & ~StatusBit(bsDeleted), true);
    int counter = 0;
    // The property lines of an item: those it was read with (or those of the item it replaces),
    // with NAME and URL brought up to date; a value that did not change keeps its bytes.
    auto properties = [&](const TBookmarkItem* c, const TOperaBookmarkItem* source) {
        const auto* oc = static_cast<const TOperaBookmarkItem*>(c);
        std::vector<QByteArray> lines = source ? source->PropertyLines() : std::vector<QByteArray>();
        bool hasName = false, hasUrl = false, hasTrash = false;
        for (QByteArray& line : lines) {
            qsizetype k = 0;
            while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
                ++k;
            const qsizetype eq = line.indexOf('=', k);
            if (eq < 0)
                continue;
            const QByteArray key = line.mid(k, eq - k);
            const QByteArray value = line.mid(eq + 1);
            if (key == "NAME" && c->Kind() != bkSeparator) {
                hasName = true;
                if (QString::fromUtf8(value) != c->Title())
                    line = line.left(eq + 1) + oneLine(c->Title());
            } else if (key == "URL" && c->Kind() == bkBookmark) {
                hasUrl = true;
                if (QString::fromUtf8(value) != c->URL())
                    line = line.left(eq + 1) + oneLine(c->URL());
            } else if (key == "TRASH FOLDER" && c->Kind() == bkFolder) {
                hasTrash = true;
            }
        }
        QByteArray text;
        if (c->Kind() != bkSeparator && !hasName)
            text += "\tNAME=" + oneLine(c->Title()) + eol;
        if (c->Kind() == bkBookmark && !hasUrl)
            text += "\tURL=" + oneLine(c->URL()) + eol;
        for (const QByteArray& line : lines)
            text += line + eol;
        if (c->Kind() == bkFolder && oc->Trash() && !hasTrash)
            text += "\tTRASH FOLDER=YES" + eol;
        return text;
    };
    std::function<void(const TBookmarkItem*, const TBookmarkItem*)> write = [&](const TBookmarkItem* item,
                                                                                const TBookmarkItem* donor) {
        std::vector<const TBookmarkItem*> pool(item->Items().begin(), item->Items().end());
        if (donor)
            pool.insert(pool.end(), donor->Items().begin(), donor->Items().end());
        std::vector<const TBookmarkItem*> used;
        for (const TBookmarkItem* c : item->Items()) {
            if (c->Status() == bsDeleted)
                continue;
            const auto* oc = static_cast<const TOperaBookmarkItem*>(c);
            const TOperaBookmarkItem* source = oc;
            if (c->Status() == bsAdded && oc->PropertyLines().empty())
                if (const TBookmarkItem* replaced =
                        FindReplacedItem(c, pool, used, [](const TBookmarkItem* d) {
                            return !static_cast<const TOperaBookmarkItem*>(d)->PropertyLines().empty();
                        }))
                    source = static_cast<const TOperaBookmarkItem*>(replaced);
            switch (c->Kind()) {
            case bkFolder:
                out += "#FOLDER" + eol + properties(c, source) + eol;
                write(c, source != oc ? source : nullptr);
                out += "-" + eol + eol;
                break;
            case bkBookmark:
                out += "#URL" + eol + properties(c, source) + eol;
                break;
            case bkSeparator:
                out += "#SEPERATOR" + eol + properties(c, source) + eol;
                break;
            default:
                out += eol;
            }
            ++counter;
            if (AProgressHandler && total > 0)
                CallProgress(AProgressHandler, int(qint64(counter) * 100 / total));
        }
    };
    const qsizetype headerSize = out.size();
    write(RootItem(), nullptr);
    if (FTailKnown && out.size() > headerSize) {
        while (out.endsWith('\r') || out.endsWith('\n'))
            out.chop(1);
        out += FTail;
    }
    return out;
}

bool TOperaBookmarkTree::Save(const TProgressHandler& AProgressHandler) {
    if (CallProgress(AProgressHandler, 0))
        return false;
    if (RefuseSaveAfterFailedLoad("TOperaBookmarkTree.Save")) {
        CallProgress(AProgressHandler, 100);
        return false;
    }
    bool result = false;
    if (IFavoritesExchangeServices* services = FavoritesExchangeServices()) {
        const int bar = RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
        if (bar >= 0)
            RootItem()->GetItem(bar)->SetTitle(services->GetBookmarkBarFolderName());
    }
    const QString path = GetLoadPath();
    if (path.isEmpty()) {
        ErrorLog("TOperaBookmarkTree.Save", "No Opera hotlist was found");
    } else if (const QByteArray current = ReadWholeFile(path).value_or(QByteArray());
               !current.isEmpty() && !looksLikeHotlist(current)) {
        ErrorLog("TOperaBookmarkTree.Save",
                 "The file is not an Opera hotlist; it was left as it is: " + path);
    } else {
        const QByteArray text = BuildHotlist(AProgressHandler);
        result = WriteFileAtomically(path, text);
        if (!result)
            ErrorLog("TOperaBookmarkTree.Save", "Cannot write " + path);
    }
    CallProgress(AProgressHandler, 100);
    return result;
}
