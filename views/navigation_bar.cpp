#include "views/navigation_bar.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "skin/skin_drawing.h"

#include <QPainter>
#include <set>

namespace {

const QString kFavoritiesSet = QStringLiteral("Favorities");

// The favorite with that ID through a controller, or nothing (no controller, not found, failed).
std::unique_ptr<TFavEntity> LoadFavorite(TFavEntityController* controller, const TGUID& id) {
    if (!controller)
        return nullptr;
    std::unique_ptr<TAbstractEntity> loaded = controller->FindById(id);
    if (auto* fav = dynamic_cast<TFavEntity*>(loaded.get())) {
        loaded.release();
        return std::unique_ptr<TFavEntity>(fav);
    }
    return nullptr;
}

} // namespace

TNavigationBar::TNavigationBar(TWinControl* AParent) : TNavigationBarLook(AParent) {
    DoubleBuffered = true;
    InitDefaults();
    FListener = std::make_unique<TEntityListenerEntitySet>(kFavoritiesSet);
    FListener->OnEntityNotify = [this](TEntityListener* s, TEntityMessage* m) { EntityNotification(s, m); };
    FListener->SetEntityProvider(MsgProvider());
}

TNavigationBar::~TNavigationBar() {
    FListener->SetEntityProvider(nullptr);
    FListener.reset();
}

void TNavigationBar::InitDefaults() {
    DefScale = 16;
    NavButtonsOffset = 4;
    PathButtonsOffset = 4;
    NavBtnSize = QSize(16, 16);
    PathBtnHeight = 16;
    PathImagesInterDepth = 0;
    TextRect = TRect(0, 0, 0, 0);
    XBitmapTextOffsset = 4;
    PathBtnImageSize = QSize(12, 12);
    FPathImages = {};
    FPathMargins = {};
}

void TNavigationBar::AssignSkin() {
    InitDefaults();
    TNavigationBarLook::AssignSkin();
}

void TNavigationBar::SkinAssigned() {
    TNavigationBarLook::SkinAssigned();
    TSkinElementsHelper* e = ElementsHelper();
    if (!e)
        return;
    e->AssignFont(&Font());
    DefScale = e->GetDefScale(DefScale);
    auto prop = [&](const char* name, const TSkinPropertyClassInfo* type) -> TSkinProperty* {
        TSkinProperty* p = e->FindProperty(QLatin1String(name));
        return p && p->InheritsFrom(type) ? p : nullptr;
    };
    auto integer = [&](const char* name, int& v) {
        if (TSkinProperty* p = prop(name, &TSkinIntegerProperty::ClassInfo))
            v = p->GetAsInteger();
    };
    auto size = [&](const char* name, QSize& v) {
        if (TSkinProperty* p = prop(name, &TSkinSizeProperty::ClassInfo))
            v = p->GetAsSize();
    };
    auto rect = [&](const char* name, TRect& v) {
        if (TSkinProperty* p = prop(name, &TSkinRectProperty::ClassInfo)) {
            const TSkinRect r = p->GetAsRect();
            v = TRect(r.Left, r.Top, r.Right, r.Bottom);
        }
    };
    integer("NavButtonsOffset", NavButtonsOffset);
    integer("PathButtonsOffset", PathButtonsOffset);
    size("NavBtnSize", NavBtnSize);
    integer("PathBtnHeight", PathBtnHeight);
    integer("PathImagesInterDepth", PathImagesInterDepth);
    rect("TextRect", TextRect);
    integer("XBitmapTextOffsset", XBitmapTextOffsset);
    size("PathBtnImageSize", PathBtnImageSize);
    const char* images[4] = {"ImageNormPathSingle", "ImageNormPathLeft", "ImageNormPathCenter",
                             "ImageNormPathRight"};
    const char* margins[4] = {"ImagePathSingleMargins", "ImagePathLeftMargins", "ImagePathCenterMargins",
                              "ImagePathRightMargins"};
    for (int i = 0; i < 4; ++i) {
        FPathImages[size_t(i)] = QImage();
        if (auto* bp = dynamic_cast<TSkinBitmapProperty*>(prop(images[i], &TSkinBitmapProperty::ClassInfo))) {
            const QImage img = bp->GetAsCreateBitmap();
            if (!img.isNull()) {
                TBitmap b;
                b.LoadFromImage(img.convertToFormat(QImage::Format_RGB32));
                if (bp->TransparentMode == TSkinTransparentMode::tmFixed)
                    b.SetTransparentColor(bp->TransparentColor);
                else
                    b.SetTransparentMode(tmAuto);
                b.SetTransparent(bp->Transparent);
                FPathImages[size_t(i)] = b.ToKeyedImage();
            }
        }
        rect(margins[i], FPathMargins[size_t(i)]);
    }
    SetHeight(e->GetDefaultSize(QSize(200, 20)).height());
    CalcLayout();
}

void TNavigationBar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TNavigationBarLook::SetBounds(ALeft, ATop, AWidth, AHeight);
    CalcLayout();
    Invalidate();
}

void TNavigationBar::SetScaleValue(int32_t Value) {
    TNavigationBarLook::SetScaleValue(Value);
    CalcLayout();
    Invalidate();
}

double TNavigationBar::ScaleFactor() const {
    if (ScaleValue() < 1 || DefScale < 1)
        return 1.0;
    return double(ScaleValue()) / DefScale;
}

// ---- path and history

std::vector<TGUID> TNavigationBar::PathIDs() {
    QMutexLocker lock(&FPathLock);
    std::vector<TGUID> ids;
    for (const auto& item : PathItems)
        ids.push_back(item->ID);
    return ids;
}

void TNavigationBar::SetFolder(const TGUID& FolderID) {
    QMutexLocker lock(&FPathLock);
    const bool toHistory = PathItems.empty() || PathItems.back()->ID != FolderID;
    FListener->SetActive(false);
    try {
        PathItems.clear();
        TFavEntityController* controller = ContinuousFavEntityController();
        std::set<TGUID> seen;
        TGUID id = FolderID;
        while (!id.IsNull()) {
            if (int(seen.size()) >= MaxPathDepth || !seen.insert(id).second) {
                ErrorLog(QStringLiteral("TNavigationBar.SetFolder"),
                         QStringLiteral("The parents of %1 do not end at the root").arg(FolderID.ToString()));
                break;
            }
            std::unique_ptr<TFavEntity> fav = LoadFavorite(controller, id);
            if (!fav)
                break;
            auto item = std::make_unique<TPathItem>();
            item->ID = fav->ID();
            item->Caption = fav->Name();
            item->ShowText = !item->Caption.isEmpty();
            PathItems.insert(PathItems.begin(), std::move(item));
            if (fav->ParentID() == fav->ID())
                break;
            id = fav->ParentID();
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TNavigationBar.SetFolder"), std::current_exception());
    }
    FListener->SetActive(true);
    if (toHistory && !FNavigating)
        AddToHistory(FolderID);
    CalcLayout();
    Invalidate();
}

void TNavigationBar::AddToHistory(const TGUID& FolderID) {
    if (FHistoryIndex + 1 < int(FHistory.size()))
        FHistory.erase(FHistory.begin() + (FHistoryIndex + 1), FHistory.end());
    while (int(FHistory.size()) >= MaxHistory)
        FHistory.erase(FHistory.begin());
    FHistory.push_back(FolderID);
    FHistoryIndex = int(FHistory.size()) - 1;
    UpdateNavButtons();
}

void TNavigationBar::UpdateNavButtons() {
    if (FHistory.size() < 2) {
        BackEnabled = ForwardEnabled = false;
        return;
    }
    BackEnabled = FHistoryIndex > 0;
    ForwardEnabled = FHistoryIndex < int(FHistory.size()) - 1;
}

void TNavigationBar::RemoveFolder(const TGUID& FolderID) {
    QMutexLocker lock(&FPathLock);
    bool historyChanged = false;
    for (int i = int(FHistory.size()) - 1; i >= 0; --i) {
        if (FHistory[size_t(i)] != FolderID)
            continue;
        FHistory.erase(FHistory.begin() + i);
        if (i <= FHistoryIndex)
            --FHistoryIndex;
        historyChanged = true;
    }
    for (const auto& item : PathItems)
        if (item->ID == FolderID) {
            PathItems.clear();
            Invalidate();
            break;
        }
    if (historyChanged) {
        UpdateNavButtons();
        Invalidate();
    }
}

void TNavigationBar::SelectFolder(const TGUID& FolderID) {
    const TGUID id = FolderID; // the caller's may live in a path item that the handler frees
    QMutexLocker lock(&FPathLock);
    if (PathItems.empty() || PathItems.back()->ID == id)
        return;
    if (OnFolderSelected)
        OnFolderSelected(this, id);
}

void TNavigationBar::Navigate(int Step) {
    const int target = FHistoryIndex + Step;
    if (target < 0 || target >= int(FHistory.size()))
        return;
    FHistoryIndex = target;
    UpdateNavButtons();
    const std::weak_ptr<bool> alive = Alive();
    const TGUID id = FHistory[size_t(target)];
    FNavigating = true;
    try {
        SelectFolder(id);
    } catch (...) {
        if (!alive.expired())
            FNavigating = false;
        throw;
    }
    if (alive.expired())
        return;
    FNavigating = false;
    Invalidate();
}

void TNavigationBar::GoBack() {
    Navigate(-1);
}

void TNavigationBar::GoForward() {
    Navigate(+1);
}

void TNavigationBar::EntityNotification(TEntityListener*, TEntityMessage* Message) {
    if (!Message)
        return;
    try {
        QMutexLocker lock(&FPathLock);
        TPathItem* found = nullptr;
        for (const auto& item : PathItems)
            if (item->ID == Message->EntityID()) {
                found = item.get();
                break;
            }
        if (!found)
            return;
        std::unique_ptr<TFavEntity> fav = LoadFavorite(FavEntityController(), Message->EntityID());
        if (!fav || fav->Name() == found->Caption)
            return;
        found->Caption = fav->Name();
        found->ShowText = !found->Caption.isEmpty();
        CalcLayout();
        Invalidate();
    } catch (...) {
        ErrorLog(QStringLiteral("TNavigationBar.EntityNotification"), std::current_exception());
    }
}

// ---- layout

int TNavigationBar::CaptionWidth(const QString& Caption) {
    if (TextMeasurer)
        return TextMeasurer(Caption);
    TUnicodeControlCanvas& c = Canvas();
    c.Font().Assign(Font());
    c.Font().SetSize(ScaleFontSize(Font().Size(), ScaleFactor()));
    return c.UnicodeTextWidth(Caption);
}

QImage TNavigationBar::PathButtonBitmap(TPathPart Part, QSize Size) const {
    const QImage& source = FPathImages[size_t(Part)];
    if (source.isNull() || Size.isEmpty())
        return QImage();
    QImage out(Size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const TRect margins = ScaleRect(FPathMargins[size_t(Part)], ScaleFactor());
    for (const TNinePiece& piece :
         NinePartPieces(source.size(), margins, TRect(0, 0, Size.width(), Size.height())))
        p.drawImage(piece.Dest.ToQRect(), source, piece.Source.ToQRect());
    return out;
}

void TNavigationBar::CalcLayout() {
    QMutexLocker lock(&FPathLock);
    const double s = ScaleFactor();
    const int navW = int(NavBtnSize.width() * s), navH = int(NavBtnSize.height() * s);
    const int backLeft = int(NavButtonsOffset * s);
    const int navTop = (Height() - navH) / 2;
    BackRect = Bounds(backLeft, navTop, navW, navH);
    ForwardRect = Bounds(BackRect.Right, navTop, navW, navH);
    const int pathH = int(PathBtnHeight * s);
    const int top = (Height() - pathH) / 2;
    const int bottom = top + pathH;
    int x = ForwardRect.Right + int(PathButtonsOffset * s);
    const int textLeft = int(TextRect.Left * s), textRight = int(TextRect.Right * s);
    const int n = int(PathItems.size());
    for (int i = 0; i < n; ++i) {
        TPathItem& item = *PathItems[size_t(i)];
        const int w = item.ShowText ? CaptionWidth(item.Caption) : 0;
        item.ButtonRect = TRect(x, top, x + textLeft + w + textRight, bottom);
        item.TextRect = item.ShowText ? item.ButtonRect : TRect();
        item.ImageRect = TRect();
        const TPathPart part = n == 1 ? ppSingle : i == 0 ? ppLeft : i == n - 1 ? ppRight : ppCenter;
        item.Bitmap = PathButtonBitmap(part, QSize(item.ButtonRect.Width(), item.ButtonRect.Height()));
        x = item.ButtonRect.Right - int(PathImagesInterDepth * s);
    }
}

TPathItem* TNavigationBar::PathItemAt(int X, int Y) {
    QMutexLocker lock(&FPathLock);
    for (const auto& item : PathItems) {
        if (!item->ButtonRect.Contains(X, Y))
            continue;
        const QPoint local(X - item->ButtonRect.Left, Y - item->ButtonRect.Top);
        if (!item->Bitmap.isNull() && item->Bitmap.valid(local) && qAlpha(item->Bitmap.pixel(local)) == 0)
            continue;
        return item.get();
    }
    return nullptr;
}

TPathItem* TNavigationBar::ItemAt(QPoint P) {
    return P.x() < 0 && P.y() < 0 ? nullptr : PathItemAt(P.x(), P.y());
}

// ---- mouse

void TNavigationBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    const std::weak_ptr<bool> alive = Alive();
    try {
        TNavigationBarLook::MouseDown(Button, Shift, X, Y);
        if (alive.expired())
            return;
        bool changed = false;
        if (BackRect.Contains(X, Y)) {
            if (BackEnabled && !BackPressed)
                changed = BackPressed = true;
        } else if (ForwardRect.Contains(X, Y)) {
            if (ForwardEnabled && !ForwardPressed)
                changed = ForwardPressed = true;
        } else if (TPathItem* item = PathItemAt(X, Y); item && !item->Pressed) {
            changed = item->Pressed = true;
        }
        if (changed) {
            FPressPoint = QPoint(X, Y);
            Invalidate();
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TNavigationBar.MouseDown"), std::current_exception());
    }
}

void TNavigationBar::MouseMove(TShiftState Shift, int X, int Y) {
    const std::weak_ptr<bool> alive = Alive();
    try {
        TNavigationBarLook::MouseMove(Shift, X, Y);
        if (alive.expired() || (FPressPoint.x() < 0 && FPressPoint.y() < 0))
            return;
        const int px = FPressPoint.x(), py = FPressPoint.y();
        const bool back = BackRect.Contains(X, Y) && BackRect.Contains(px, py);
        if (back != BackPressed) {
            BackPressed = back;
            Invalidate();
            return;
        }
        const bool forward = ForwardRect.Contains(X, Y) && ForwardRect.Contains(px, py);
        if (forward != ForwardPressed) {
            ForwardPressed = forward;
            Invalidate();
            return;
        }
        if (TPathItem* pressedItem = ItemAt(FPressPoint)) {
            const bool down = PathItemAt(X, Y) == pressedItem;
            if (down != pressedItem->Pressed) {
                pressedItem->Pressed = down;
                Invalidate();
            }
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TNavigationBar.MouseMove"), std::current_exception());
    }
}

void TNavigationBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    const std::weak_ptr<bool> alive = Alive();
    try {
        TNavigationBarLook::MouseUp(Button, Shift, X, Y);
        if (alive.expired())
            return;
        const QPoint press = FPressPoint;
        const bool pressed = press.x() >= 0 || press.y() >= 0;
        if (pressed && BackRect.Contains(X, Y) && BackRect.Contains(press.x(), press.y())) {
            BackPressed = false;
            Repaint();
            GoBack();
        } else if (pressed && ForwardRect.Contains(X, Y) && ForwardRect.Contains(press.x(), press.y())) {
            ForwardPressed = false;
            Repaint();
            GoForward();
        } else if (TPathItem* item = pressed ? PathItemAt(X, Y) : nullptr; item && item == ItemAt(press)) {
            item->Pressed = false;
            const TGUID id = item->ID;
            Repaint();
            SelectFolder(id);
        }
        if (alive.expired())
            return;
        bool any = BackPressed || ForwardPressed;
        BackPressed = ForwardPressed = false;
        {
            QMutexLocker lock(&FPathLock);
            for (const auto& item : PathItems) {
                any = any || item->Pressed;
                item->Pressed = false;
            }
        }
        if (any)
            Invalidate();
        FPressPoint = QPoint(-1, -1);
    } catch (...) {
        if (!alive.expired())
            FPressPoint = QPoint(-1, -1);
        ErrorLog(QStringLiteral("TNavigationBar.MouseUp"), std::current_exception());
    }
}
