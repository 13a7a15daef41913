#pragma once
// The navigation bar above the folder tabs of the favorites window: back and forward buttons and
// the path of the shown folder from the root down, one skinned button per folder. Clicking a path
// button asks the window to show that folder; back and forward walk the last 20 folders shown. The
// bar follows renames of its folders through the "Favorities" notices.
//
//   auto* bar = new TNavigationBar(form);
//   bar->SetSkinElement(DefaultSkinElement::NavigationBar);
//   bar->SetSkinStorage(storage);
//   bar->OnFolderSelected = [&](TNavigationBar*, const TGUID& id) { tabs->ShowFolder(id); };
//   ... tabs report the shown folder: bar->SetFolder(id); a folder removed: bar->RemoveFolder(id);
//
// The walk up the parents stops at the root (its own parent), at a null parent, at a folder that
// cannot be loaded, at an ID met before (rows written by synchronization can form a cycle) and
// after MaxPathDepth folders.
#include "skin/view_controls.h"

#include <QRecursiveMutex>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TEntityListenerEntitySet;
class TEntityMessage;
class TEntityListener;

class TNavigationBar : public TNavigationBarLook {
public:
    static constexpr int MaxHistory = 20;
    static constexpr int MaxPathDepth = 256;

    explicit TNavigationBar(TWinControl* AParent = nullptr);
    ~TNavigationBar() override;

    void AssignSkin() override;
    void SkinAssigned() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetScaleValue(int32_t Value) override;

    void SetFolder(const TGUID& FolderID);
    void RemoveFolder(const TGUID& FolderID);
    // Asks for the folder unless it is the one shown now (the last path item).
    void SelectFolder(const TGUID& FolderID);
    void GoBack();
    void GoForward();
    // The path item under the point: its button holds the point and its background is not
    // transparent there (a shaped button's corners belong to its neighbour); nullptr otherwise.
    TPathItem* PathItemAt(int X, int Y);
    void CalcLayout();
    void EntityNotification(TEntityListener* Sender, TEntityMessage* Message);

    const std::vector<TGUID>& History() const { return FHistory; }
    int HistoryIndex() const { return FHistoryIndex; }
    bool Navigating() const { return FNavigating; }
    // The IDs of the path, root first.
    std::vector<TGUID> PathIDs();

    std::function<void(TNavigationBar*, const TGUID&)> OnFolderSelected;
    // How a caption is measured in the bar's font (the canvas when unset).
    std::function<int(const QString&)> TextMeasurer;

    // Skin values (defaults before a skin is read), in skin units of DefScale.
    int DefScale = 16;
    int NavButtonsOffset = 4;
    int PathButtonsOffset = 4;
    QSize NavBtnSize{16, 16};
    int PathBtnHeight = 16;
    int PathImagesInterDepth = 0;
    TRect TextRect{0, 0, 0, 0};
    int XBitmapTextOffsset = 4;
    QSize PathBtnImageSize{12, 12};

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    enum TPathPart { ppSingle, ppLeft, ppCenter, ppRight };
    void InitDefaults();
    void AddToHistory(const TGUID& FolderID);
    void UpdateNavButtons();
    void Navigate(int Step);
    double ScaleFactor() const;
    int CaptionWidth(const QString& Caption);
    QImage PathButtonBitmap(TPathPart Part, QSize Size) const;
    TPathItem* ItemAt(QPoint P);

    std::unique_ptr<TEntityListenerEntitySet> FListener;
    QRecursiveMutex FPathLock;
    std::vector<TGUID> FHistory;
    int FHistoryIndex = -1;
    bool FNavigating = false;
    QPoint FPressPoint{-1, -1};
    // The path buttons' backgrounds (keyed ARGB) and their nine-part margins.
    std::array<QImage, 4> FPathImages;
    std::array<TRect, 4> FPathMargins;
};
