#pragma once
// The manager's favorites database (an older installation's "qrn.fdb", or a file the user
// picks) read as one more import source: the root folder's tree and the stack, as a bookmark
// tree whose items come from the source bsQN.
//
// The file is only read. Databases whose layout predates positions (version below 260) are
// ordered by their grid places, as the upgrade would number them. A damaged file cannot make the
// walk run for ever: a folder met again (a parent cycle) is skipped and logged, and the walk goes
// no deeper than MaxOlderDBDepth folders.
//
// Firebird 3 opens only files of its own on-disk structure: a file written by an older engine,
// a foreign file or a locked one cannot be opened, and the user is asked (Retry/Ignore) with a
// message that says so and gives the engine's reason.
#include "common/bookmarks/bookmark_tree.h"

#include <QString>
#include <functional>
#include <memory>

constexpr int MaxOlderDBDepth = 256;

class TQuarnFavsBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TQuarnFavsBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsQN; }
};

class TQuarnFavsBookmarkTree : public TBookmarkTree {
public:
    explicit TQuarnFavsBookmarkTree(const QString& Title = QString());
};

// Asked when the file cannot be opened; Text is the message to show. True retries, false leaves
// the source out.
using TOlderDBRetryQuestion = std::function<bool(const QString& Text)>;

// The tree, or nothing: for a missing file, a file that is not a favorites database (no
// version, no root folder) and a file that cannot be opened when the question answers Ignore (or
// there is no question). Cancelling from the progress handler returns the tree read so far.
std::unique_ptr<TQuarnFavsBookmarkTree> LoadQuarnFavsTree(const QString& Path,
                                                          const TProgressHandler& Progress,
                                                          const TOlderDBRetryQuestion& CannotOpen = {});
