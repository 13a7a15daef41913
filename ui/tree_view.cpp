#include "ui/tree_view.h"

#include <QHeaderView>
#include <QPixmap>
#include <QTreeWidget>

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;
} // namespace

// ---- TImageList

int TImageList::Add(const QImage& image) {
    QImage img = image;
    if (!img.isNull() && img.size() != QSize(FWidth, FHeight))
        img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(img);
    if (OnChange)
        OnChange();
    return Count() - 1;
}

QImage TImageList::Get(int index) const {
    return index >= 0 && index < Count() ? FImages[size_t(index)] : QImage();
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const {
    const QImage img = Get(index);
    if (!img.isNull())
        canvas.DrawImage(Bounds(x, y, FWidth, FHeight), img);
}

// ---- TTreeView

TTreeView::TTreeView(TWinControl* AParent) : TWinControl(nullptr, new QTreeWidget) {
    ControlStyle = 0;
    Tree()->setHeaderHidden(true);
    Tree()->setColumnCount(1);
    Tree()->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(Tree(), &QTreeWidget::currentItemChanged, Tree(),
                     [this](QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
                         // The selected image follows the selection.
                         if (prev)
                             UpdateIcon(prev);
                         if (cur)
                             UpdateIcon(cur);
                         if (cur != FLastSelected) {
                             FLastSelected = cur;
                             if (OnChange)
                                 OnChange(this, cur);
                         }
                     });
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
    if (AParent)
        SetParent(AParent);
}

TTreeView::~TTreeView() {
    if (Tree())
        QObject::disconnect(Tree(), &QTreeWidget::currentItemChanged, nullptr, nullptr);
}

QTreeWidget* TTreeView::Tree() const {
    return static_cast<QTreeWidget*>(Widget());
}

void TTreeView::SetImages(TImageList* images) {
    FImages = images;
    if (Tree()) {
        if (images)
            Tree()->setIconSize(QSize(images->Width(), images->Height()));
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            UpdateIcons(Tree()->topLevelItem(i));
    }
}

TTreeView::TNode TTreeView::AddChild(TNode parent, const QString& text, intptr_t data) {
    if (!Tree())
        return nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree());
    item->setText(0, text);
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    item->setData(0, kImageRole, -1);
    item->setData(0, kSelectedImageRole, -1);
    return item;
}

void TTreeView::Delete(TNode node) {
    if (!node || !Tree())
        return;
    // The selection leaves the branch first, so nothing reads an item while it is freed.
    for (TNode n = Tree()->currentItem(); n; n = n->parent())
        if (n == node) {
            Tree()->setCurrentItem(nullptr);
            break;
        }
    delete node;
}

void TTreeView::Clear() {
    if (!Tree())
        return;
    Tree()->setCurrentItem(nullptr);
    FLastSelected = nullptr;
    Tree()->clear();
}

int TTreeView::Count() const {
    if (!Tree())
        return 0;
    int n = 0;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
        ++n;
    return n;
}

int TTreeView::ChildCount(TNode node) const {
    if (!node)
        return Tree() ? Tree()->topLevelItemCount() : 0;
    return node->childCount();
}

TTreeView::TNode TTreeView::Child(TNode node, int index) const {
    if (!node)
        return Tree() ? Tree()->topLevelItem(index) : nullptr;
    return node->child(index);
}

TTreeView::TNode TTreeView::Parent(TNode node) const {
    return node ? node->parent() : nullptr;
}

QString TTreeView::Text(TNode node) const {
    return node ? node->text(0) : QString();
}

void TTreeView::SetText(TNode node, const QString& text) {
    if (node)
        node->setText(0, text);
}

intptr_t TTreeView::Data(TNode node) const {
    return node ? static_cast<intptr_t>(node->data(0, kDataRole).toLongLong()) : 0;
}

void TTreeView::SetData(TNode node, intptr_t data) {
    if (node)
        node->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
}

int TTreeView::ImageIndex(TNode node) const {
    return node ? node->data(0, kImageRole).toInt() : -1;
}

void TTreeView::SetImageIndex(TNode node, int index) {
    if (!node)
        return;
    node->setData(0, kImageRole, index);
    UpdateIcon(node);
}

int TTreeView::SelectedIndex(TNode node) const {
    return node ? node->data(0, kSelectedImageRole).toInt() : -1;
}

void TTreeView::SetSelectedIndex(TNode node, int index) {
    if (!node)
        return;
    node->setData(0, kSelectedImageRole, index);
    UpdateIcon(node);
}

void TTreeView::SetExpanded(TNode node, bool expanded) {
    if (node)
        node->setExpanded(expanded);
}

bool TTreeView::Expanded(TNode node) const {
    return node && node->isExpanded();
}

TTreeView::TNode TTreeView::Selected() const {
    return Tree() ? Tree()->currentItem() : nullptr;
}

void TTreeView::SetSelected(TNode node) {
    if (Tree())
        Tree()->setCurrentItem(node);
}

TTreeView::TNode TTreeView::FindData(intptr_t data) const {
    if (!Tree())
        return nullptr;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
        if (Data(*it) == data)
            return *it;
    return nullptr;
}

void TTreeView::UpdateIcon(TNode node) const {
    if (!node)
        return;
    int index = ImageIndex(node);
    if (Tree() && Tree()->currentItem() == node && SelectedIndex(node) >= 0)
        index = SelectedIndex(node);
    const QImage img = FImages ? FImages->Get(index) : QImage();
    node->setIcon(0, img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img)));
}

void TTreeView::UpdateIcons(TNode node) const {
    UpdateIcon(node);
    for (int i = 0; i < node->childCount(); ++i)
        UpdateIcons(node->child(i));
}
