#pragma once
// The state of the favorites views that the view renders read: the thumbnail tile, the stack, the
// separator line and the navigation bar. The views (their layout, input and data) fill it; the
// renders only read it. Names follow the views' own (docs/skin.md maps the renders' names).
#include "skin/skin_controls.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

// The thumbnail tile of one favorite.
class TBaseThumbnailControl : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    bool GetShowName() const { return ShowName; }
    QString GetName() const { return Name; }
    static bool IsImageValid(const QImage* Image) {
        return Image && Image->width() > 0 && Image->height() > 0;
    }

    bool ShowName = false;
    QString Name;
    bool OptionButtonsShown = false;
    bool PaintingDragImage = false;
};

class TThumbnailControl : public TBaseThumbnailControl {
public:
    using TBaseThumbnailControl::TBaseThumbnailControl;
    bool GetShowLink() const { return ShowLink; }
    bool GetShowPicture() const { return ShowPicture; }
    bool GetRefreshSite() const { return RefreshSite; }
    const QImage* GetThumbnail() const { return Thumbnail.isNull() ? nullptr : &Thumbnail; }
    const QByteArray* GetIconStream() const { return Icon.isEmpty() ? nullptr : &Icon; }
    const QImage* GetDisplayBitmap() const { return DisplayBitmap.isNull() ? nullptr : &DisplayBitmap; }
    // The link without its scheme ("https://" or else "http://") and without one trailing "/".
    static QString LinkTextOf(const QString& Link);
    QString LinkText() const { return LinkTextOf(Link); }

    bool ShowLink = false, ShowPicture = false, RefreshSite = false;
    QString Link;
    QImage Thumbnail, DisplayBitmap;
    QByteArray Icon;
    // Client rectangles kept by the tile's layout: the picture, its frame, the page icon, the link
    // line, the name line; and where the display bitmap is drawn.
    TRect ImageRect, ImageBorderRect, IconRect, LinkRect, NameRect;
    QPoint ImageOrigin;
};

// The stack of recently added pages: the insertion mark of a favorites drag over it.
class TThumbnailStack : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    bool DropPlaceShown = false;
    TRect DropPlaceRect;
};

// A separator line: 0 horizontal, 1 vertical.
class TThumbLine : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    int Orientation = 0;
};

// One folder of the navigation bar's path.
struct TPathItem {
    QString Caption;
    QImage Picture;
    bool ShowPicture = false, ShowText = true;
    TRect ButtonRect, ImageRect, TextRect;
    bool Pressed = false;
};

// The breadcrumb bar: back and forward buttons and the path from the root to the current folder.
class TNavigationBar : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    TRect BackRect, ForwardRect;
    bool BackEnabled = false, ForwardEnabled = false, BackPressed = false, ForwardPressed = false;
    std::vector<std::unique_ptr<TPathItem>> PathItems;
};

// A virtual button of a view item (an option button or a child button such as stop or copy link).
struct TChildControlInfo {
    int Id = 0;
    TRect Rect; // client coordinates of the item
    bool Visible = false;
    bool Hot = false;
    std::function<const QImage*(int Id)> OnGetImage;
    const QImage* GetImage() const { return OnGetImage ? OnGetImage(Id) : nullptr; }
};

// The windowless item controls of the views.
class TBaseViewItemControl : public TSkinGraphicControlWE {
public:
    using TSkinGraphicControlWE::TSkinGraphicControlWE;
    bool GetSelected() const { return Selected; }
    bool Selected = false;
    bool OptionButtonsShown = false;
    bool DropHighlight = false;
    std::vector<std::unique_ptr<TChildControlInfo>> OptionButtons, ChildButtons;
};

class TViewItemFavControl : public TBaseViewItemControl {
public:
    using TBaseViewItemControl::TBaseViewItemControl;
    QString GetName() const { return Name; }
    static bool IsImageValid(const QImage* Image) {
        return Image && Image->width() > 0 && Image->height() > 0;
    }
    QString Name;
};

class TViewItemFolderControl : public TViewItemFavControl {
public:
    using TViewItemFavControl::TViewItemFavControl;
};

class TViewItemLinkControl : public TViewItemFavControl {
public:
    using TViewItemFavControl::TViewItemFavControl;
    QString GetLink() const { return Link; }
    const QImage* GetThumbnail() const { return Thumbnail.isNull() ? nullptr : &Thumbnail; }
    const QByteArray* GetIconStream() const { return Icon.isEmpty() ? nullptr : &Icon; }
    bool GetRefreshSite() const { return RefreshSite; }
    QString LinkText() const { return TThumbnailControl::LinkTextOf(Link); }
    QString Link;
    QImage Thumbnail;
    QByteArray Icon;
    bool RefreshSite = false;
};

// A bookmark item drawn as a full tile: the rectangles mean what they mean on TThumbnailControl.
class TViewItemThumbnailControl : public TViewItemLinkControl {
public:
    using TViewItemLinkControl::TViewItemLinkControl;
    const QImage* GetDisplayBitmap() const { return DisplayBitmap.isNull() ? nullptr : &DisplayBitmap; }
    QImage DisplayBitmap;
    TRect ImageRect, ImageBorderRect, IconRect, LinkRect, NameRect;
    QPoint ImageOrigin;
};
