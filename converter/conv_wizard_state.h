#pragma once
// What the converter's wizard decides without its windows: the estimates of the sites page, the
// page after the tree build, and where a later start resumes.
#include <QString>
#include <QStringList>

class TConvBookmarkTree;

// The wizard's pages in their order; StoredPage holds one of these names.
const QStringList& ConvPageNames();

// "Neccessary:" with hours and minutes for n pages at 30 s each; the bare label for n = 0.
QString ConvTimeEstimate(int N);
// "Neccessary:" with GB and MB for n pages at 155 KB each, " < 1 MB" below one megabyte.
QString ConvSpaceEstimate(int N);

// "Remaining:" with hours and minutes for n pages still to capture (the capture page's line).
QString ConvRemainingEstimate(int N);

// More than this many bookmarks in a new tree show the too-many page first.
constexpr int ConvMaxBookmarksWithoutReview = 60;
QString PageAfterBuild(int Bookmarks);

struct TConvResume {
    QString Page;  // the page to show; empty: stay on the first page
    QString Error; // shown to the user before the page (the work database is kept)
};
// A later start: loads the tree file, then goes to the stored page. A tree file that cannot be
// read, or a missing one when the stored page works on the tree, returns to the import page with
// an error instead of going on with an empty tree (which would "transfer" nothing and then delete
// the captured pages).
TConvResume ResumeConverter(const QString& StoredPage, TConvBookmarkTree& Tree, const QString& TreeFile);
