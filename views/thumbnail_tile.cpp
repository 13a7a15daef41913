#include "views/thumbnail_tile.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "core/global_texts.h"
#include "platform/url_opener.h"
#include "skin/context_menu.h"
#include "skin/skin_drawing.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/draw_text.h"
#include "views/fav_store.h"
#include "views/item_control.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace {

constexpr int ExpandAnimation = 1, CollapseAnimation = 2;
constexpr int AnimationDuration = 200, AnimationStep = 50;
constexpr int TileDeleteLinkCommand = 1;
// How often a tile entered by a check looks whether the pointer is still there.
constexpr int LeaveCheckInterval = 300;
// The smallest the option buttons become in a small picture, in percent of their size.
constexpr int MinOptionButtonsPercent = 50;

QSize TextSize(const TFont& Font, const QString& Text) {
    TRect r(0, 0, 0, 0);
    DrawTextMeasure(Font, Text, r, DT_SINGLELINE | DT_NOPREFIX);
    return QSize(r.Width(), r.Height());
}

TRect Deflate(const TRect& R, const TRect& M) {
    return TRect(R.Left + M.Left, R.Top + M.Top, R.Right - M.Right, R.Bottom - M.Bottom);
}

TRect Inflate(const TRect& R, const TRect& M) {
    return TRect(R.Left - M.Left, R.Top - M.Top, R.Right + M.Right, R.Bottom + M.Bottom);
}

// Every tile alive, for the one look under the pointer that decides which of them is hovered.
std::vector<TThumbnailControl*>& LiveTiles() {
    static std::vector<TThumbnailControl*> tiles;
    return tiles;
}

bool TileHoverCheckPosted = false;

// Whatever may move a tile under or away from a resting pointer: a widget moved, resized, shown
// or hidden (tiles laid out, added or deleted, a scroll box's content moved, a window moved or
// minimized), a window blocked or unblocked by a modal one. The check runs once after them.
class TTileHoverWatch : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
        case QEvent::WindowStateChange:
            if (!LiveTiles().empty())
                TThumbnailControl::CheckPointerSoon();
            break;
        default:
            break;
        }
        return QObject::eventFilter(Watched, Event);
    }
};

void WatchTileHover() {
    static TTileHoverWatch* watch = nullptr;
    if (watch || !QCoreApplication::instance())
        return;
    watch = new TTileHoverWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

} // namespace

TThumbnailControl::TThumbnailControl(TWinControl* AParent)
    : TBaseThumbnailControl(AParent, std::make_unique<TFavDoc>(CreateEntityGUID())) {
    Init();
}

TThumbnailControl::TThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavDoc> ADoc)
    : TBaseThumbnailControl(AParent, ADoc ? std::move(ADoc) : std::make_unique<TFavDoc>(CreateEntityGUID())) {
    Init();
}

void TThumbnailControl::Init() {
    InitDefaults();
    FCopyLinkButton = new TSkinButtonWE(this);
    FCopyLinkButton->SetVisible(false);
    FCopyLinkButton->SetSkinElement(QStringLiteral("ThumbCopyLinkButton"));
    FCopyLinkButton->Cursor = crArrow;
    FCopyLinkButton->ShowHint = true;
    FCopyLinkButton->OnClick = [this](TControl*) {
        LoggedCall("TThumbnailControl.CopyLink", [this] { CopyLink(); });
    };
    UpdateHints();
    FAnimator = std::make_unique<TAnimator>(AnimationStep);
    FPointerAway = true;
    LiveTiles().push_back(this);
    WatchTileHover();
}

TThumbnailControl::~TThumbnailControl() {
    std::erase(LiveTiles(), this);
    FAnimator.reset();
    delete FCopyLinkButton;
    FCopyLinkButton = nullptr;
    FDisplayBitmap = QImage();
}

void TThumbnailControl::SetAnimationClock(IClock* Clock) {
    FAnimator = std::make_unique<TAnimator>(AnimationStep, Clock);
}

std::unique_ptr<TFavEntity> TThumbnailControl::CreateEntity(const TGUID& ID) const {
    return std::make_unique<TFavDoc>(ID);
}

bool TThumbnailControl::IsEntityOfKind(const TFavEntity& Candidate) const {
    return dynamic_cast<const TFavDoc*>(&Candidate) != nullptr;
}

void TThumbnailControl::InitDefaults() {
    TBaseThumbnailControl::InitDefaults();
    ImageRegionOffset = ImageBorderOffset = TextRegionOffset = TRect(2, 2, 2, 2);
    TextRegionBtnOffset = TextRegionIconOffset = QSize(4, 2);
    TextRegionIconSize = QSize(16, 16);
    LinkTextOffset = TRect(40, 4, 4, 4);
    NameTextOffset = TRect(0, 2, 0, 2);
    for (TFont* f : {&LinkFont, &SiteNameFont}) {
        f->SetName(QStringLiteral("Tahoma"));
        f->SetSize(9);
        f->SetStyle(0);
    }
    OptionsImageSize = QSize(16, 16);
    CopyLinkButtonSize = QSize(16, 16);
    InactiveThumbReduceSize = 10;
    SkinSmallImageSizeStep = 5;
    ThumbShadowMargins = TRect(0, 0, 0, 0);
}

void TThumbnailControl::UpdateHints() {
    if (FCopyLinkButton)
        FCopyLinkButton->Hint = GlobalText(QStringLiteral("Thumbnails"), 6);
}

// ---- what the render reads

QString TThumbnailControl::GetLink() const {
    return Doc() ? Doc()->Link() : QString();
}

bool TThumbnailControl::GetShowLink() const {
    return Doc() && Doc()->ShowLink();
}

bool TThumbnailControl::GetShowPicture() const {
    return Doc() && Doc()->ShowPicture();
}

bool TThumbnailControl::GetRefreshSite() const {
    return Doc() && Doc()->RefreshSite();
}

const QImage* TThumbnailControl::GetThumbnail() const {
    if (!Doc())
        return nullptr;
    const QImage& thumb = Doc()->Thumb().Image();
    return IsImageValid(&thumb) ? &thumb : nullptr;
}

const QByteArray* TThumbnailControl::GetIconStream() const {
    return Doc() ? Doc()->IconStream() : nullptr;
}

const QImage* TThumbnailControl::GetDisplayBitmap() const {
    if (!FDisplayBitmapBuilt) {
        const QImage* thumb = GetThumbnail();
        FDisplayBitmap = thumb ? ::BuildDisplayBitmap(*thumb, FPlacement) : QImage();
        FDisplayBitmapBuilt = true;
    }
    return FDisplayBitmap.isNull() ? nullptr : &FDisplayBitmap;
}

QString TThumbnailControl::GetURL() const {
    return GetLink();
}

QString TThumbnailControl::GetTitle() const {
    return GetName();
}

// ---- the page and its thumbnail

void TThumbnailControl::BuildThumbnail() {
    TFavDoc* doc = Doc();
    if (!doc)
        return;
    if (!IsImageValid(&doc->OrigPicture().Image()))
        LoadDeferred();
    doc = Doc();
    if (IsImageValid(&doc->Thumb().Image()))
        return;
    if (IsImageValid(&doc->OrigPicture().Image())) {
        ReloadEntity();
        doc = Doc();
        if (IsImageValid(&doc->Thumb().Image()))
            return;
    }
    const QImage& picture = doc->OrigPicture().Image();
    if (!IsImageValid(&picture) || doc->ThumbScale() == 0)
        return;
    const TGPRect region = doc->ThumbRect();
    QSize stored;
    const QImage thumb = ::BuildThumbnail(picture, doc->ThumbScale(), QPoint(region.X, region.Y), &stored);
    doc->SetThumbRect(TGPRect{region.X, region.Y, stored.width(), stored.height()});
    if (thumb.isNull()) {
        doc->SetThumb(nullptr);
    } else {
        const TGPBitmap bitmap = TGPBitmap::FromImage(thumb);
        doc->SetThumb(&bitmap);
    }
}

void TThumbnailControl::EntityReloaded() {
    if (!GetThumbnail()) {
        BuildThumbnail();
        if (GetThumbnail())
            StoreEntity();
    }
    FDisplayBitmapBuilt = false;
    FAreaStale = true; // the picture's placement is computed afresh for the page
    TBaseThumbnailControl::EntityReloaded();
}

void TThumbnailControl::SetShowName(bool Value) {
    if (!Doc() || Doc()->ShowName() == Value)
        return;
    Doc()->SetShowName(Value);
    Invalidate();
}

void TThumbnailControl::SetShowPicture(bool Value) {
    if (!Doc() || Doc()->ShowPicture() == Value)
        return;
    Doc()->SetShowPicture(Value);
    if (!Value)
        SetImageRect(FRestingRect);
    Invalidate();
}

void TThumbnailControl::SetRefreshSite(bool Value) {
    if (!Doc() || Doc()->RefreshSite() == Value)
        return;
    Doc()->SetRefreshSite(Value);
    if (Value) {
        FPointerAway = false;
        SetImageRect(FRestingRect);
    }
    Invalidate();
}

// ---- layout

void TThumbnailControl::SetImageRect(const TRect& Value) {
    ImageRect = Value;
    ImageBorderRect = Inflate(Value, ScaleRect(ImageBorderOffset, ScaleFactor()));
    CalcImagePlacement();
}

void TThumbnailControl::CalcImagePlacement() {
    const QImage* thumb = GetThumbnail();
    if (ImageRect.IsEmpty() || !thumb)
        return;
    const TFavDoc* doc = Doc();
    const TGPRect region = doc->ThumbRect();
    const QImage& picture = doc->OrigPicture().Image();
    FPlacement = PlaceThumbnail(ImageRect.ToQRect(), doc->ThumbScale(), QPoint(region.X, region.Y),
                                IsImageValid(&picture) ? picture.size() : QSize(), thumb->size());
    ImageOrigin = FPlacement.Clip.topLeft();
    FDisplayBitmapBuilt = false;
}

void TThumbnailControl::CalcLayout() {
    if (LayoutLocked())
        return;
    const double f = ScaleFactor();
    auto rect = [f](const TRect& r) { return ScaleRect(r, f); };
    auto size = [f](const QSize& s) { return ScaleSize(s, f); };
    const TRect R = Deflate(ClientRect(), rect(ThumbShadowMargins));
    if (TSkinButtonWE* resize = ResizeButton()) {
        const QSize s = size(ResizeButtonSize);
        resize->SetBounds(R.Right - s.width(), R.Bottom - s.height(), s.width(), s.height());
    }
    const TRect textOffset = rect(TextRegionOffset);
    auto scaledFont = [f](const TFont& font) {
        TFont scaled;
        scaled.Assign(font);
        scaled.SetSize(ScaleFontSize(font.Size(), f));
        return scaled;
    };
    NameRect = TRect();
    if (GetShowName()) {
        const int h = TextSize(scaledFont(SiteNameFont), QStringLiteral("Text")).height();
        const TRect n = rect(NameTextOffset);
        NameRect = TRect(FRestingRect.Left, R.Top, R.Right - textOffset.Right, R.Top + h + n.Top + n.Bottom);
    }
    LinkRect = TRect();
    const bool showLink = GetShowLink();
    const QSize button = size(CopyLinkButtonSize);
    const QSize btnOffset = size(TextRegionBtnOffset), iconOffset = size(TextRegionIconOffset),
                iconSize = size(TextRegionIconSize);
    const TRect linkOffset = rect(LinkTextOffset);
    if (showLink) {
        const TFont font = scaledFont(LinkFont);
        const int h = TextSize(font, QStringLiteral("Text")).height();
        const int H =
            std::max({2 * btnOffset.height() + button.height(), h + linkOffset.Top + linkOffset.Bottom,
                      2 * iconOffset.height() + iconSize.height()});
        const int bottom = R.Bottom - textOffset.Bottom;
        LinkRect = TRect(FRestingRect.Left, bottom - H, R.Right - textOffset.Right, bottom);
        FLinkTextCut =
            TextSize(font, LinkText()).width() > LinkRect.Width() - linkOffset.Left - linkOffset.Right;
    } else {
        FLinkTextCut = false;
    }
    const TRect io = rect(ImageRegionOffset);
    const int areaBottom = showLink && !LinkRect.IsEmpty() ? LinkRect.Top - io.Bottom : R.Bottom - io.Bottom;
    const TRect A(R.Left + io.Left, R.Top + io.Top, R.Right - io.Right, areaBottom);
    if (A == FImageArea && !FAreaStale) {
        CalcImagePlacement();
    } else {
        FAreaStale = false;
        FImageArea = A;
        FRestingRect = RestingThumbRect(A, InactiveThumbReduceSize, f, int(SkinSmallImageSizeStep * f));
        SetImageRect(FPointerAway ? FRestingRect : FImageArea);
    }
    // The text lines start where the resting picture does.
    if (GetShowName()) {
        NameRect.Left = FRestingRect.Left;
    }
    if (showLink) {
        LinkRect.Left = FRestingRect.Left;
        const int middle = (LinkRect.Top + LinkRect.Bottom) / 2;
        if (FCopyLinkButton)
            FCopyLinkButton->SetBounds(LinkRect.Left + btnOffset.width(), middle - button.height() / 2,
                                       button.width(), button.height());
        IconRect = Bounds(LinkRect.Left + iconOffset.width(), middle - iconSize.height() / 2,
                          iconSize.width(), iconSize.height());
    } else {
        IconRect = TRect();
        if (FCopyLinkButton)
            FCopyLinkButton->SetVisible(false);
    }
    LayoutOptionButtons();
    // The tile may have come under a resting pointer.
    CheckPointerSoon();
}

void TThumbnailControl::LayoutOptionButtons() {
    // In the top right of the picture as it stands (grown once the pointer came, at rest while a
    // capture is pending); where they do not fit there at their size, of the full picture area.
    std::vector<TRect> rects;
    if (!ImageRect.IsEmpty() && ImageRect != FImageArea)
        rects = OptionButtonRects(ImageRect, 100, 100);
    if (rects.empty())
        rects = OptionButtonRects(FImageArea, 100, MinOptionButtonsPercent);
    PlaceOptionButtons(rects, TRect());
}

std::vector<TRect> TThumbnailControl::OptionButtonRects(const TRect& Picture, int Percent,
                                                        int Smallest) const {
    TOptionButtonMetrics m;
    // The buttons stand in the picture's top right corner: the picture is the panel, and the
    // title above it and the link line below it stay clear. A picture too small for them at their
    // size shows them smaller, down to half their size; below that none come (the stack keeps
    // its tiles wide enough for them).
    m.PanelOffset = QSize(0, 0);
    m.ButtonsOffset = OptionButtonsOffset;
    m.BetweenButtonsOffset = BetweenOptionButtonsOffset;
    m.ButtonSize = OptionsImageSize;
    const int count = int(OptionButtons().size());
    const double f = ScaleFactor();
    std::vector<TRect> rects;
    if (Picture.IsEmpty())
        return rects;
    for (int percent = Percent; percent >= Smallest && rects.empty(); percent -= 5)
        rects =
            ::LayoutOptionButtons(QSize(Picture.Width(), Picture.Height()), count, f * percent / 100.0, m);
    for (TRect& r : rects)
        r = TRect(r.Left + Picture.Left, r.Top + Picture.Top, r.Right + Picture.Left, r.Bottom + Picture.Top);
    return rects;
}

QSize TThumbnailControl::MinSizeForOptionButtons() const {
    const int count = int(OptionButtons().size());
    if (count == 0 || FImageArea.IsEmpty())
        return QSize(0, 0);
    const double f = ScaleFactor();
    const QSize o = ScaleSize(OptionButtonsOffset, f), b = ScaleSize(BetweenOptionButtonsOffset, f),
                s = ScaleSize(OptionsImageSize, f);
    // One row of all the buttons at their full size in the full picture; the rest of the tile
    // (title, link line, margins) keeps its size whatever the tile's.
    const int pictureWidth = count * s.width() + (count - 1) * b.width() + 2 * o.width();
    const int pictureHeight = s.height() + 2 * o.height();
    return QSize(pictureWidth + Width() - FImageArea.Width(), pictureHeight + Height() - FImageArea.Height());
}

void TThumbnailControl::ShowOptionButtons(bool Show) {
    TBaseThumbnailControl::ShowOptionButtons(Show);
    if (!FCopyLinkButton)
        return;
    const bool copyShown = Show && GetShowLink();
    if (FCopyLinkButton->Visible() != copyShown) {
        FCopyLinkButton->SetVisible(copyShown);
        Invalidate();
    }
    // The copy-link button lies over the page icon: the render leaves the icon out meanwhile.
    OptionButtonsShown =
        OptionsShown() && (copyShown || (!OptionButtons().empty() && !OptionsRect().IsEmpty()));
}

// ---- skin

void TThumbnailControl::SkinAssigned() {
    TBaseThumbnailControl::SkinAssigned();
    TSkinElementsHelper* h = ElementsHelper();
    if (!h)
        return;
    auto rectProp = [h](const char* name, TRect& value) {
        TSkinProperty* p = h->FindProperty(QLatin1String(name));
        if (p && p->InheritsFrom(&TSkinRectProperty::ClassInfo)) {
            const TSkinRect r = p->GetAsRect();
            value = TRect(r.Left, r.Top, r.Right, r.Bottom);
        }
    };
    auto sizeProp = [this](const char* name, QSize& value) { value = SkinSize(QLatin1String(name), value); };
    auto intProp = [h](const char* name, int& value) {
        TSkinProperty* p = h->FindProperty(QLatin1String(name));
        if (p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo))
            value = p->GetAsInteger();
    };
    rectProp("ImageRegionOffset", ImageRegionOffset);
    rectProp("ImageBorderOffset", ImageBorderOffset);
    rectProp("TextRegionOffset", TextRegionOffset);
    sizeProp("TextRegionBtnOffset", TextRegionBtnOffset);
    sizeProp("TextRegionIconOffset", TextRegionIconOffset);
    sizeProp("TextRegionIconSize", TextRegionIconSize);
    rectProp("LinkTextOffset", LinkTextOffset);
    rectProp("NameTextOffset", NameTextOffset);
    for (auto [prefix, font] :
         {std::pair<const char*, TFont*>{"Link", &LinkFont}, {"SiteName", &SiteNameFont}}) {
        const QString p = QLatin1String(prefix);
        TSkinProperty* name = h->FindProperty(p + QStringLiteral("FontName"));
        if (name && name->InheritsFrom(&TSkinWideStringProperty::ClassInfo))
            font->SetName(name->GetAsWideString());
        int fontSize = font->Size();
        intProp((p + QStringLiteral("FontSize")).toLatin1().constData(), fontSize);
        font->SetSize(fontSize);
        font->SetStyle(ReadSkinFontStyle(p + QStringLiteral("FontStyle"), h, 0));
    }
    sizeProp("OptionsImageSize", OptionsImageSize);
    if (FCopyLinkButton && FCopyLinkButton->ElementsHelper())
        CopyLinkButtonSize = FCopyLinkButton->ElementsHelper()->GetDefaultSize(CopyLinkButtonSize);
    intProp("InactiveThumbReduceSize", InactiveThumbReduceSize);
    intProp("SkinSmallImageSizeStep", SkinSmallImageSizeStep);
    rectProp("ThumbShadowMargins", ThumbShadowMargins);
    // A tile skinned after it was laid out (the window hands its skin on again after loading the
    // stack) is laid out at once for the new values: the picture's full area is never left empty
    // for the pointer's coming to grow the picture to.
    FAreaStale = true;
    CalcLayout();
    Invalidate();
}

void TThumbnailControl::SetScaleValue(int32_t Value) {
    if (Value != ScaleValue()) {
        if (FCopyLinkButton)
            FCopyLinkButton->SetScaleValue(Value);
        for (TSingleOptionButton* b : OptionButtons())
            b->SetScaleValue(Value);
        FAreaStale = true;
    }
    TBaseThumbnailControl::SetScaleValue(Value);
}

// ---- hover

void TThumbnailControl::Expand() {
    if (FAreaStale)
        CalcLayout();
    if (FImageArea.IsEmpty() || ImageRect == FImageArea) {
        // Nothing to grow to (a layout still locked): the buttons come at once.
        ShowOptionButtons(true);
        return;
    }
    // A shrinking still under way goes on; this one ends later and so has the last word.
    FAnimator->Add(
        ExpandAnimation, AnimationDuration, ImageRect, FImageArea,
        [this](int, const TRect& r) {
            if (r == ImageRect)
                return;
            SetImageRect(r);
            Invalidate();
        },
        [this](int) {
            // A shrinking that ended in the same step hid them: the pointer is here now.
            if (!FPointerAway)
                ShowOptionButtons(true);
        });
}

void TThumbnailControl::Collapse() {
    FAnimator->Remove(ExpandAnimation);
    FAnimator->Add(
        CollapseAnimation, AnimationDuration, ImageRect, FRestingRect,
        [this](int, const TRect& r) {
            if (r == ImageRect)
                return;
            SetImageRect(r);
            Invalidate();
        },
        [this](int) {
            // A growing added after this one finishes later and shows them again; a pointer that
            // came back without moving is found by the check.
            if (FPointerAway)
                ShowOptionButtons(false);
            CheckPointerSoon();
        });
}

void TThumbnailControl::LeaveTile() {
    FHovered = false;
    FEnteredByCheck = false;
    if (FPointerAway)
        return;
    FPointerAway = true;
    if (!GetShowPicture())
        ShowOptionButtons(false);
    else if (!GetRefreshSite())
        Collapse();
}

void TThumbnailControl::EnterTile() {
    // The pointer is over one tile at a time: any other still hovered lost it without a leave.
    const std::vector<TThumbnailControl*> tiles = LiveTiles();
    for (TThumbnailControl* t : tiles)
        if (t != this && (t->FHovered || t->OptionsShown()) && !t->Dragging() &&
            std::find(LiveTiles().begin(), LiveTiles().end(), t) != LiveTiles().end())
            t->DropHover();
    FHovered = true;
    if (FPointerAway) {
        FPointerAway = false;
        if (!GetShowPicture() || GetRefreshSite())
            ShowOptionButtons(true);
        else
            Expand();
    } else if (!OptionsShown() && FAnimator->Count() == 0) {
        // The pointer is still over the tile, but its buttons went (the tile lost the focus, or
        // the pointer's leaving was not reported): they come back.
        if (!GetShowPicture() || GetRefreshSite() || ImageRect == FImageArea)
            ShowOptionButtons(true);
        else
            Expand();
    }
}

void TThumbnailControl::DropHover() {
    ShowOptionButtons(false);
    LeaveTile();
}

void TThumbnailControl::EnterByCheck() {
    if (!MouseLeavePending())
        TrackMouseLeave();
    const bool away = FPointerAway || !OptionsShown();
    EnterTile();
    if (away || FEnteredByCheck) {
        // The window system may never report the leaving (it did not see the pointer come): the
        // check looks again until the pointer moves over the tile.
        FEnteredByCheck = true;
        std::weak_ptr<bool> alive = Alive();
        QTimer::singleShot(LeaveCheckInterval, QCoreApplication::instance(), [this, alive] {
            if (!alive.expired() && FEnteredByCheck)
                CheckPointerSoon();
        });
    }
}

bool TThumbnailControl::PointerOver() const {
    return TileUnderPointer() == this;
}

TThumbnailControl* TThumbnailControl::TileUnderPointer() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // What lies under the pointer on the screen: another window over the tile hides it.
    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        auto* tile = dynamic_cast<TThumbnailControl*>(FindControl(w));
        if (tile && tile->Showing()) {
            // A modal window (a question) blocks the tile's window: the tile rests behind it.
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != w->window())
                return nullptr;
            return tile;
        }
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void TThumbnailControl::CheckPointerSoon() {
    if (TileHoverCheckPosted || !QCoreApplication::instance())
        return;
    TileHoverCheckPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            TileHoverCheckPosted = false;
            LoggedCall("TThumbnailControl.CheckPointer", [] { CheckPointer(); });
        },
        Qt::QueuedConnection);
}

void TThumbnailControl::CheckPointer() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A menu open over the tiles has the pointer, and a drag its own loop: nothing changes
    // until they end (their ending moves nothing, so their own leave and the next move tell).
    if (QApplication::activePopupWidget())
        return;
    for (TThumbnailControl* t : LiveTiles())
        if (t->Dragging())
            return;
    if (QWidget* w = QApplication::widgetAt(QCursor::pos()); w && w->window()->windowType() == Qt::ToolTip)
        return; // a hint under the pointer hides nothing of the tile it belongs to
    TThumbnailControl* under = TileUnderPointer();
    if (under && under->LayoutLocked())
        return;
    const std::vector<TThumbnailControl*> tiles = LiveTiles();
    for (TThumbnailControl* t : tiles)
        if (t != under && (t->FHovered || t->OptionsShown()) &&
            std::find(LiveTiles().begin(), LiveTiles().end(), t) != LiveTiles().end())
            t->DropHover();
    if (under && std::find(LiveTiles().begin(), LiveTiles().end(), under) != LiveTiles().end())
        under->EnterByCheck();
}

void TThumbnailControl::MouseMove(TShiftState Shift, int X, int Y) {
    FEnteredByCheck = false; // the window system follows the pointer over the tile again
    TBaseThumbnailControl::MouseMove(Shift, X, Y);
    if (ClientRect().Contains(X, Y)) {
        Cursor = crHandPoint;
        EnterTile();
    } else {
        LeaveTile();
    }
    // The whole address as the hint while it is shown cut.
    const QString link = ReadableAddress(GetLink());
    if (LinkRect.Contains(X, Y) && FLinkTextCut) {
        if (Hint != link) {
            Hint = link;
            CancelHint();
        }
    } else if (!Hint.isEmpty()) {
        Hint.clear();
        CancelHint();
    }
}

void TThumbnailControl::BeforeDrag() {
    FPointerAway = true;
    FAnimator->Remove(ExpandAnimation);
    FAnimator->Remove(CollapseAnimation);
    SetImageRect(FRestingRect);
    ShowOptionButtons(false);
    Repaint();
}

void TThumbnailControl::AfterDrag() {
    const QPoint p = ScreenToClient(QCursor::pos());
    if (ClientRect().Contains(p.x(), p.y()))
        return;
    ShowOptionButtons(false);
    LeaveTile();
}

// ---- input

void TThumbnailControl::Click() {
    auto alive = Alive();
    TBaseThumbnailControl::Click();
    if (alive.expired())
        return;
    LoggedCall("TThumbnailControl.Click", [this] {
        const QString link = GetLink();
        if (OnLinkClick)
            OnLinkClick(this, link);
        else if (!link.isEmpty())
            OpenURL(link);
    });
}

void TThumbnailControl::CopyLink() {
    Clipboard::SetText(GetLink());
    if (OnLinkCopied)
        OnLinkCopied(this);
}

void TThumbnailControl::ContextMenu(QPoint ScreenPoint) {
    const TGUID id = GetEntityID();
    const QString link = GetLink();
    TWinControl* owner = Parent();
    while (owner && owner->Parent())
        owner = owner->Parent();
    auto alive = Alive();
    // The menu and the question run nested event loops: a notice can free this tile or its window
    // meanwhile, so nothing below touches either unless it is still there.
    const auto ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 8), TileDeleteLinkCommand);
    const int command = menu.Popup(ScreenPoint, this);
    if (command != TileDeleteLinkCommand)
        return;
    const int answer = MessageBox(owner && !ownerAlive.expired() && !alive.expired() ? owner : nullptr,
                                  FormatGlobalText(GlobalText(QStringLiteral("Messages"), 3), link),
                                  GlobalText(QStringLiteral("Messages"), 1), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return;
    if (!alive.expired()) {
        DeleteEntity();
        return;
    }
    // The tile went while the question was open: delete by the ID unless it is already gone.
    if (FindFav(id))
        DeleteFavByID(id);
}

void TThumbnailControl::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_MOUSELEAVE: {
        FEnteredByCheck = false;
        TBaseThumbnailControl::WndProc(msg);
        if (Dragging())
            return;
        DropHover();
        return;
    }
    case CM_EXIT:
        TBaseThumbnailControl::WndProc(msg);
        ShowOptionButtons(false);
        // Still under the pointer (another control took the keyboard): they come back.
        CheckPointerSoon();
        return;
    case WM_SHOWWINDOW:
        TBaseThumbnailControl::WndProc(msg);
        if (msg.WParam)
            CheckPointerSoon();
        return;
    case WM_MOUSEWHEEL:
        if (Parent())
            msg.Result = Parent()->Perform(WM_MOUSEWHEEL, msg.WParam, msg.LParam);
        return;
    case WM_CONTEXTMENU: {
        QPoint p = msg.LParam == -1 ? ClientToScreen(QPoint(Width() / 2, Height() / 2))
                                    : SmallPointToPoint(msg.LParam);
        msg.Result = 1;
        LoggedCall("TThumbnailControl.ContextMenu", [this, p] { ContextMenu(p); });
        return;
    }
    default:
        TBaseThumbnailControl::WndProc(msg);
    }
}
