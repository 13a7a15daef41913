#pragma once
// What the converter's wizard works on, without its windows: the import tree and its file, the
// tree build, the work database with the connection the wizard keeps open, and the capture and
// transfer operations. The window reaches the tree only through this class (items are opaque
// handles), so the window's code never mixes the bookmark types with the control layer.
#include "converter/conv_wizard_state.h"
#include "platform/guid.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TConvBookmarkTree;
class TContinuousConnectionManager;
class TRenderManager;
class TTransferManager;

class TConvWizardEngine {
public:
    using TItem = const void*;
    // status, progress, remaining count, text, picture (may be null); on the main thread.
    using TProgress = std::function<void(int AStatus, int AProgress, int ARemains, const QString& AText,
                                         const QImage* AImage)>;
    using TComplete = std::function<void(int AStatus)>;

    explicit TConvWizardEngine(const QString& WorkFolder);
    // Stops the operations (joining their threads) and closes the kept connection.
    ~TConvWizardEngine();

    QString WorkFolder() const { return FWorkFolder; }
    QString TreeFile() const { return FWorkFolder + QStringLiteral("ImportTree.sbt"); }
    QString DBPath() const { return FWorkFolder + QStringLiteral("conv.fdb"); }

    // The import sources: number and name, in the table's order.
    static std::vector<std::pair<int, QString>> Sources();
    // The login question of the online bookmark source (the window's login window; false
    // cancels), asked by every tree of that source made from now on. Null: none is asked.
    static void SetOnlineBookmarkLogin(std::function<bool(QString& User, QString& Password)> Question);

    // The tree file: written through a temporary file (a failure is logged, false); a later
    // start's resume (see ResumeConverter).
    bool SaveTree();
    TConvResume Resume(const QString& StoredPage);

    struct TBuildChoice {
        std::vector<int> Sources; // the checked source numbers
        bool OldDB = false;
        QString OldDBPath;
    };
    // Builds the tree on the calling thread; true when at least one source was merged. Progress
    // answers true to stop the build at the end of the source being read.
    bool BuildTree(const TBuildChoice& Choice, const std::function<bool(int, const QString&)>& Progress,
                   const std::function<bool(const QString&)>& RetryQuestion);
    // Bookmarks of the whole tree, and those checked and not yet captured.
    int BookmarkCount() const;
    int ToCapture() const;

    // The tree's items below the root, parents before their children.
    struct TNode {
        TItem Item = nullptr;
        TItem Parent = nullptr; // null: directly below the root
        QString Text;           // the address of a bookmark, the title of anything else
        bool Checked = false;
        int Source = 0;
    };
    void ForEachItem(const std::function<void(const TNode&)>& Visit) const;
    void SetChecked(TItem Item, bool Checked);
    // The first item with this title (null when none); its flags.
    TItem FindItem(const QString& Title) const;
    bool Checked(TItem Item) const;
    bool Rendered(TItem Item) const;
    bool Sent(TItem Item) const;

    // Creates the work database when its file is missing and opens the connection the wizard keeps
    // while it works. An empty string, or the reason it failed (logged).
    QString OpenWorkDatabase();
    // Closes every attachment to the work database (the kept connection, the operations' threads)
    // and deletes the file, only when the service has accepted every checked item (none is left
    // unsent). False when it is still there.
    bool DeleteWorkDatabase();

    bool StartCapture(TProgress Progress, TComplete Complete);
    bool CaptureRunning() const;
    void StopCapture();
    void PauseCapture(bool Pause);

    bool StartTransfer(const QString& Host, const TGUID& Session, TProgress Progress, TComplete Complete);
    bool TransferRunning() const;
    void StopTransfer();
    // From a failure report: the item is sent again.
    void RepeatTransferItem();

private:
    QString FWorkFolder;
    std::shared_ptr<TConvBookmarkTree> FTree;
    std::unique_ptr<TContinuousConnectionManager> FDummyConnectionManager;
    std::unique_ptr<TRenderManager> FRenderManager;
    std::unique_ptr<TTransferManager> FTransferManager;
};
