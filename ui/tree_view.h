#pragma once
// A tree view with images from an image list and a value of the caller's on every item, and the
// image list itself.
#include "ui/controls.h"

#include <QImage>

class QTreeWidget;
class QTreeWidgetItem;

// Images of one size, addressed by index.
class TImageList {
public:
    TImageList(int width = 16, int height = 16) : FWidth(width), FHeight(height) {}
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }
    // Adds an image (scaled to the list's size when it differs) and returns its index.
    int Add(const QImage& image);
    QImage Get(int index) const; // a null image for an index out of range
    void Clear() { FImages.clear(); }
    void Draw(TCanvas& canvas, int x, int y, int index) const;
    std::function<void()> OnChange;

private:
    int FWidth, FHeight;
    std::vector<QImage> FImages;
};

class TTreeView : public TWinControl {
public:
    using TNode = QTreeWidgetItem*;
    explicit TTreeView(TWinControl* AParent = nullptr);
    ~TTreeView() override;
    QTreeWidget* Tree() const;

    // Images of the items (not owned; may be null). ImageIndex shows normally, SelectedIndex while
    // the item is selected; -1 shows none.
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);

    TNode AddChild(TNode parent, const QString& text, intptr_t data = 0); // parent nullptr: top level
    void Delete(TNode node);
    void Clear();
    int Count() const; // all items
    int ChildCount(TNode node) const;
    TNode Child(TNode node, int index) const; // node nullptr: top-level items
    TNode Parent(TNode node) const;
    QString Text(TNode node) const;
    void SetText(TNode node, const QString& text);
    intptr_t Data(TNode node) const;
    void SetData(TNode node, intptr_t data);
    int ImageIndex(TNode node) const;
    void SetImageIndex(TNode node, int index);
    int SelectedIndex(TNode node) const;
    void SetSelectedIndex(TNode node, int index);
    void SetExpanded(TNode node, bool expanded);
    bool Expanded(TNode node) const;
    TNode Selected() const;
    void SetSelected(TNode node);
    TNode FindData(intptr_t data) const; // the first item, depth first, with the value

    std::function<void(TTreeView*, TNode)> OnChange; // the selection moved to another item

private:
    void UpdateIcon(TNode node) const;
    void UpdateIcons(TNode node) const;
    TImageList* FImages = nullptr;
    TNode FLastSelected = nullptr;
};
