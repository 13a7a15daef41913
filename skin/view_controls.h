#pragma once
// What the view renders read of the favorites views' controls: the thumbnail tile, the stack, the
// separator line, the navigation bar and the view items. Each look is a skinned control with the
// values its render draws; the real controls (views/) derive from it and answer the virtual readers
// from their favorite, while tests and the skin gallery simply set the fields. docs/skin.md maps the
// renders' names to these.
#include "platform/guid.h"
#include "skin/skin_controls.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

// An address as a person reads it: a host in another script and a path in another alphabet in
// their letters, not as their "xn--" and percent codes (an encoded "/" stays encoded). Text that is
// no address with a scheme and a host comes back unchanged.
QString ReadableAddress(const QString& Link);
// The readable address without its scheme ("https://" or else "http://") and one trailing "/".
QString ShortLinkText(const QString& Link);

inline bool IsImageValid(const QImage* Image) {
    return Image && Image->width() > 0 && Image->height() > 0;
}

// The thumbnail tile of one favorite (the stack's tiles).
class TThumbnailLook : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    virtual bool GetShowName() const { return ShowName; }
    virtual QString GetName() const { return Name; }
    virtual bool GetShowLink() const { return ShowLink; }
    virtual bool GetShowPicture() const { return ShowPicture; }
    virtual bool GetRefreshSite() const { return RefreshSite; }
    virtual QString GetLink() const { return Link; }
    virtual const QImage* GetThumbnail() const { return Thumbnail.isNull() ? nullptr : &Thumbnail; }
    virtual const QByteArray* GetIconStream() const { return Icon.isEmpty() ? nullptr : &Icon; }
    virtual const QImage* GetDisplayBitmap() const {
        return DisplayBitmap.isNull() ? nullptr : &DisplayBitmap;
    }
    QString LinkText() const { return ShortLinkText(GetLink()); }

    bool ShowName = false, ShowLink = false, ShowPicture = false, RefreshSite = false;
    bool OptionButtonsShown = false;
    bool PaintingDragImage = false;
    QString Name, Link;
    QImage Thumbnail, DisplayBitmap;
    QByteArray Icon;
    // Client rectangles kept by the tile's layout: the picture, its frame, the page icon, the link
    // line, the name line; and where the display bitmap is drawn.
    TRect ImageRect, ImageBorderRect, IconRect, LinkRect, NameRect;
    QPoint ImageOrigin;
};

// The stack of recently added pages: the insertion mark of a favorites drag over it.
class TThumbnailStackLook : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    bool DropPlaceShown = false;
    TRect DropPlaceRect;
};

// A separator line: 0 horizontal, 1 vertical.
class TThumbLineLook : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    int Orientation = 0;
};

// One folder of the navigation bar's path.
struct TPathItem {
    TGUID ID; // the folder
    QString Caption;
    QImage Picture;
    bool ShowPicture = false, ShowText = true;
    TRect ButtonRect, ImageRect, TextRect;
    bool Pressed = false;
    // The button's background at its laid-out size (ARGB, the skin's key colour with alpha 0);
    // null when the skin has no picture for it. The bar's hit test reads it.
    QImage Bitmap;
};

// The breadcrumb bar: back and forward buttons and the path from the root to the current folder.
class TNavigationBarLook : public TSkinCustomControl {
public:
    using TSkinCustomControl::TSkinCustomControl;
    TRect BackRect, ForwardRect;
    bool BackEnabled = false, ForwardEnabled = false, BackPressed = false, ForwardPressed = false;
    std::vector<std::unique_ptr<TPathItem>> PathItems;
};

// A button of a view item that owns no window (an option button, or a child button such as stop or
// copy link): the item's render draws it and the item routes clicks on it.
struct TChildControlInfo {
    int ID = 0;
    QString Hint;
    TRect Rect; // client coordinates of the item; empty: neither drawn nor hit
    bool Visible = false;
    bool Pressed = false;
    std::function<void(TChildControlInfo*)> OnClick;
    // The picture for a drawing state (0 normal, 1 pressed).
    std::function<const QImage*(int ID, int State)> OnGetImage;
    const QImage* GetImage(int State) const { return OnGetImage ? OnGetImage(ID, State) : nullptr; }
};
using TChildControlList = std::vector<std::unique_ptr<TChildControlInfo>>;

// A view item's control as its renders see it: a folder (icon and name), a link as an icon, or a
// link as a full tile whose rectangles mean what they mean on TThumbnailLook.
class TViewItemLook : public TSkinGraphicControlWE {
public:
    using TSkinGraphicControlWE::TSkinGraphicControlWE;
    // What the look stands for, as each item render checks before it draws it: a favorite's item,
    // a link's item (also a favorite's) or a thumbnail tile (also a link's).
    enum : unsigned { ikFavorite = 1, ikLink = 2, ikThumbnail = 4 };
    // A bare look (tests, the skin gallery) stands in for any item; the favorites' item controls
    // say exactly what they are.
    virtual unsigned ItemKinds() const { return ikFavorite | ikLink | ikThumbnail; }
    virtual bool GetSelected() const { return Selected; }
    virtual bool GetDropHighlight() const { return DropHighlight; }
    virtual bool GetOptionsShown() const { return OptionsShown; }
    virtual QString GetName() const { return Name; }
    virtual QString GetLink() const { return Link; }
    virtual const QImage* GetThumbnail() const { return Thumbnail.isNull() ? nullptr : &Thumbnail; }
    virtual const QByteArray* GetIconStream() const { return Icon.isEmpty() ? nullptr : &Icon; }
    virtual bool GetRefreshSite() const { return RefreshSite; }
    virtual const QImage* GetDisplayBitmap() const {
        return DisplayBitmap.isNull() ? nullptr : &DisplayBitmap;
    }
    QString LinkText() const { return ShortLinkText(GetLink()); }

    bool DropHighlight = false;
    bool OptionsShown = false;
    TChildControlList OptionButtons, ChildButtons;
    TRect ImageRect, ImageBorderRect, IconRect, LinkRect, NameRect;
    QPoint ImageOrigin;

    // Values a look shows when no favorite stands behind it (tests, the skin gallery).
    bool Selected = false;
    QString Name, Link;
    QImage Thumbnail, DisplayBitmap;
    QByteArray Icon;
    bool RefreshSite = false;
};
