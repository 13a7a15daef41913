#pragma once
// Internet Explorer's favorites: a folder tree of Internet shortcut files (".url", ini format, the
// address in [InternetShortcut] URL=). On Linux the favorites folder is a configurable folder
// (the special folder CSIDL_FAVORITES of platform/paths.h, or the option "ImportExportPaths\IE").
//
// Each item keeps, beside its title, the file-system name it has or will have on disk (its saved
// title): the title without the characters file names refuse, made unique among its siblings with
// "(1)", "(2)", ...; a title that would name no file of its own ("", ".", "..", "///") gets a
// harmless name, so nothing is ever written or deleted outside its folder. Saving writes added
// and changed bookmarks, creates added folders, and moves deleted ones to the trash; items left
// unchanged stay as they are on disk. Every failed write or removal makes Save return false.
#include "common/bookmarks/bookmark_tree.h"

class TIEBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TIEBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsIE; }
    // Title without a trailing "(n)"; saved title from the full value, made unique and safe.
    void SetTitle(const QString& Value) override;
};

class TIEBookmarkTree : public TBookmarkTree {
public:
    explicit TIEBookmarkTree(const QString& Title = QString());

    QString GetLoadPath() const override;
    bool Load(const TProgressHandler& AProgressHandler = {}) override;
    bool Save(const TProgressHandler& AProgressHandler = {}) override;

    QString DefBookmarkBarName() const { return FDefBookmarkBarName; }

private:
    struct TWalk;
    void LoadFolder(const QString& AFolder, TBookmarkItem* AParent, TWalk& AWalk);
    void WriteIEFolder(TBookmarkItem* AItem, const QString& AFolder, TWalk& AWalk);

    QString FDefBookmarkBarName;
};

// The text without a trailing "(" integer ")" group: "Google(2)" gives "Google".
QString RemoveNumberSuffix(const QString& AText);
// The number of ".url" files in the folder, and for every sub-folder one plus its own count.
int CountUrlFiles(const QString& AFolder);
// Internet Explorer's name of its links folder (the bookmarks bar): "Links" unless the registry
// names another.
QString IELinksFolderName();
