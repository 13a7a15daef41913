#include "views/thumbnail_item_control.h"

#include "common/base/logger.h"
#include "common/db/db_picture.h"
#include "common/proptree/skin_properties.h"
#include "core/global_texts.h"
#include "skin/animation.h"
#include "skin/skin_drawing.h"
#include "skin/skin_render.h"
#include "ui/drag_drop.h"

#include <QFontMetrics>
#include <QToolTip>
#include <cmath>

namespace {

TRect Inset(const TRect& R, const TMargins& M) {
    return TRect(R.Left + M.Left, R.Top + M.Top, R.Right - M.Right, R.Bottom - M.Bottom);
}

TMargins Scaled(const TMargins& M, double F) {
    const TRect r = ScaleRect(TRect(M.Left, M.Top, M.Right, M.Bottom), F);
    return TMargins{r.Left, r.Top, r.Right, r.Bottom};
}

// The height of "Text" and a text's width in a skin font at a scale factor.
QFont SkinFont(const QString& Name, int Size, TFontStyles Style, double Factor) {
    TFont font;
    font.SetName(Name);
    font.SetSize(ScaleFontSize(Size, Factor));
    font.SetStyle(Style);
    return font.ToQFont();
}

// A rectangle of Size at X in Line, centred vertically.
TRect InLine(const TRect& Line, int X, QSize Size) {
    const int top = (Line.Top + Line.Bottom - Size.height()) / 2;
    const int bottom = (Line.Top + Line.Bottom + Size.height()) / 2;
    return TRect(X, top, X + Size.width(), bottom);
}

} // namespace

TViewItemThumbnailControl::TViewItemThumbnailControl(TWinControl* AParent) : TViewItemLinkControl(AParent) {
    InitDefaults();
    CreateButtons();
}

TViewItemThumbnailControl::TViewItemThumbnailControl(TWinControl* AParent, TFavEntity* AEntity)
    : TViewItemLinkControl(AParent, AEntity) {
    InitDefaults();
    CreateButtons();
}

TViewItemThumbnailControl::~TViewItemThumbnailControl() {
    FAnimator.reset();
}

void TViewItemThumbnailControl::CreateButtons() {
    const QString section = QStringLiteral("Thumbnails");
    AddChildButton(CopyLinkButtonID, GlobalText(section, 6), [this](TChildControlInfo*) { CopyLink(); });
    AddChildButton(FinishButtonID, GlobalText(section, 7),
                   [this](TChildControlInfo*) { SetRegionMode(false); });
    AddChildButton(ZoomInButtonID, GlobalText(section, 12),
                   [this](TChildControlInfo*) { SetZoom(GetThumbScale() + RegionZoomStep); });
    AddChildButton(ZoomOutButtonID, GlobalText(section, 13),
                   [this](TChildControlInfo*) { SetZoom(GetThumbScale() - RegionZoomStep); });
}

TAnimator* TViewItemThumbnailControl::Animator() {
    if (!FAnimator)
        FAnimator = std::make_unique<TAnimator>(AnimationStep, Clock);
    return FAnimator.get();
}

void TViewItemThumbnailControl::InitDefaults() {
    TViewItemLinkControl::InitDefaults();
    ImageRegionOffset = ImageBorderOffset = TextRegionOffset = TMargins{2, 2, 2, 2};
    TextRegionBtnOffset = TextRegionIconOffset = QSize(4, 2);
    TextRegionIconSize = TextRegionBtnSize = StopButtonSize = QSize(16, 16);
    LinkTextOffset = TMargins{40, 4, 4, 4};
    NameTextOffset = TMargins{0, 2, 0, 2};
    LinkFontName = SiteNameFontName = QStringLiteral("Tahoma");
    LinkFontSize = SiteNameFontSize = 9;
    LinkFontStyle = SiteNameFontStyle = 0;
    InactiveThumbReduceSize = 10;
    ThumbShadowMargins = TMargins{};
}

void TViewItemThumbnailControl::SkinAssigned() {
    TViewItemLinkControl::SkinAssigned();
    TSkinElementsHelper* e = ElementsHelper();
    if (!e)
        return;
    auto margins = [e](const char* name, TMargins& v) {
        TSkinProperty* p = e->FindProperty(QString::fromLatin1(name));
        if (p && p->InheritsFrom(&TSkinRectProperty::ClassInfo)) {
            const TSkinRect r = p->GetAsRect();
            v = TMargins{r.Left, r.Top, r.Right, r.Bottom};
        }
    };
    auto size = [e](const char* name, QSize& v) {
        TSkinProperty* p = e->FindProperty(QString::fromLatin1(name));
        if (p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo))
            v = p->GetAsSize();
    };
    auto integer = [e](const char* name, int& v) {
        TSkinProperty* p = e->FindProperty(QString::fromLatin1(name));
        if (p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo))
            v = p->GetAsInteger();
    };
    margins("ImageRegionOffset", ImageRegionOffset);
    margins("ImageBorderOffset", ImageBorderOffset);
    margins("TextRegionOffset", TextRegionOffset);
    size("TextRegionBtnOffset", TextRegionBtnOffset);
    size("TextRegionIconOffset", TextRegionIconOffset);
    size("TextRegionIconSize", TextRegionIconSize);
    size("StopButtonSize", StopButtonSize);
    margins("LinkTextOffset", LinkTextOffset);
    margins("NameTextOffset", NameTextOffset);
    LinkFontName = e->GetStringValue(QStringLiteral("LinkFontName"), LinkFontName, true);
    SiteNameFontName = e->GetStringValue(QStringLiteral("SiteNameFontName"), SiteNameFontName, true);
    integer("LinkFontSize", LinkFontSize);
    integer("SiteNameFontSize", SiteNameFontSize);
    LinkFontStyle = ReadSkinFontStyle(QStringLiteral("LinkFontStyle"), e, LinkFontStyle);
    SiteNameFontStyle = ReadSkinFontStyle(QStringLiteral("SiteNameFontStyle"), e, SiteNameFontStyle);
    integer("InactiveThumbReduceSize", InactiveThumbReduceSize);
    margins("ThumbShadowMargins", ThumbShadowMargins);
    LayoutChildren(); // the new skin's geometry (nothing while the layout is locked)
}

void TViewItemThumbnailControl::LayoutChildren() {
    if (LayoutLocked())
        return;
    TViewItemLinkControl::LayoutChildren();
    const double s = GetScaleFactor();
    // 1. The area inside the shadow.
    const TRect A = Inset(ClientRect(), ThumbShadowMargins);
    const TMargins textOffset = Scaled(TextRegionOffset, s);
    // 2. The name line.
    const TMargins nameOffset = Scaled(NameTextOffset, s);
    const int hN = QFontMetrics(SkinFont(SiteNameFontName, SiteNameFontSize, SiteNameFontStyle, s)).height();
    NameRect =
        TRect(A.Left, A.Top, A.Right - textOffset.Right, A.Top + hN + nameOffset.Top + nameOffset.Bottom);
    // 3. The text line.
    const QFont linkFont = SkinFont(LinkFontName, LinkFontSize, LinkFontStyle, s);
    const int hL = QFontMetrics(linkFont).height();
    const TMargins linkOffset = Scaled(LinkTextOffset, s);
    const QSize btnOffset = ScaleSize(TextRegionBtnOffset, s), btnSize = ScaleSize(TextRegionBtnSize, s);
    const QSize iconOffset = ScaleSize(TextRegionIconOffset, s), iconSize = ScaleSize(TextRegionIconSize, s);
    const int lineHeight =
        std::max({2 * btnOffset.height() + btnSize.height(), hL + linkOffset.Top + linkOffset.Bottom,
                  2 * iconOffset.height() + iconSize.height()});
    TRect text;
    text.Right = A.Right - textOffset.Right;
    text.Bottom = A.Bottom - textOffset.Bottom;
    text.Top = text.Bottom - lineHeight;
    // 5. The thumbnail area.
    const TMargins imageOffset = Scaled(ImageRegionOffset, s);
    TRect T(A.Left + imageOffset.Left, A.Top + imageOffset.Top, A.Right - imageOffset.Right,
            (text.Top < text.Bottom ? text.Top : A.Bottom) - imageOffset.Bottom);
    // 6. The full and the resting rectangles (the same shape, lowered and centred).
    // A new skin may change the reduction alone: the resting rectangle is recomputed as well.
    const TRect reduced = RestingThumbRect(T, InactiveThumbReduceSize, s);
    const bool changed = !(T == FullThumbRect) || !(reduced == ReducedThumbRect);
    if (changed) {
        FullThumbRect = T;
        ReducedThumbRect = reduced;
    }
    // 7. The name and the link start where the resting thumbnail starts.
    NameRect.Left = ReducedThumbRect.Left;
    text.Left = ReducedThumbRect.Left;
    if (changed)
        SetThumbRect(Collapsed ? ReducedThumbRect : FullThumbRect);
    else
        UpdateDisplayRegion();
    LinkRect = text;
    // 4. Whether the short link fits into its line.
    LinkTextCut = (LinkRect.Right - linkOffset.Right - LinkRect.Left - linkOffset.Left) <
                  QFontMetrics(linkFont).horizontalAdvance(DisplayLink);
    // 8. The copy-link button and the site icon share the line's left end.
    CopyLinkButtonRect = InLine(LinkRect, LinkRect.Left + btnOffset.width(), btnSize);
    IconRect = InLine(LinkRect, LinkRect.Left + iconOffset.width(), iconSize);
    // 9. Finish and the zoom buttons down the full thumbnail's right edge.
    const QSize stop = ScaleSize(StopButtonSize, s);
    FinishButtonRect = TRect(FullThumbRect.Right - stop.width(), FullThumbRect.Top, FullThumbRect.Right,
                             FullThumbRect.Top + stop.height());
    const int down = StopButtonSize.height() + ScaleSize(BetweenOptionButtonsOffset, s).height();
    ZoomInButtonRect = TRect(FinishButtonRect.Left, FinishButtonRect.Top + down, FinishButtonRect.Right,
                             FinishButtonRect.Bottom + down);
    ZoomOutButtonRect = TRect(ZoomInButtonRect.Left, ZoomInButtonRect.Top + down, ZoomInButtonRect.Right,
                              ZoomInButtonRect.Bottom + down);
    if (TChildControlInfo* b = FindButton(CopyLinkButtonID); b && b->Visible)
        b->Rect = CopyLinkButtonRect;
    if (RegionMode)
        ShowRegionButtons(true);
}

void TViewItemThumbnailControl::ShowOptionButtons(bool Show) {
    TViewItemLinkControl::ShowOptionButtons(Show);
    if (TChildControlInfo* b = FindButton(CopyLinkButtonID)) {
        if (Show)
            b->Rect = CopyLinkButtonRect;
        b->Visible = Show;
    }
    Invalidate();
}

void TViewItemThumbnailControl::UpdateHints() {
    const QString section = QStringLiteral("Thumbnails");
    const std::pair<int, int> hints[] = {
        {CopyLinkButtonID, 6}, {FinishButtonID, 7}, {ZoomInButtonID, 12}, {ZoomOutButtonID, 13}};
    for (const auto& [id, key] : hints)
        if (TChildControlInfo* b = FindButton(id))
            b->Hint = GlobalText(section, key);
}

void TViewItemThumbnailControl::SetScaleValue(int32_t Value) {
    if (Value != ScaleValue())
        TViewItemLinkControl::SetScaleValue(Value);
}

void TViewItemThumbnailControl::BeforeDrag() {
    Collapsed = true;
    SetThumbRect(ReducedThumbRect);
    ShowOptionButtons(false);
    Repaint();
}

void TViewItemThumbnailControl::EntityReloaded() {
    TViewItemLinkControl::EntityReloaded(); // a missing thumbnail, the short link, the layout
    UpdateDisplayRegion();
}

void TViewItemThumbnailControl::SetThumbScale(double Value) {
    TViewItemLinkControl::SetThumbScale(Value);
    UpdateDisplayRegion();
}

void TViewItemThumbnailControl::SetThumbOrigin(QPoint Value) {
    TViewItemLinkControl::SetThumbOrigin(Value);
    UpdateDisplayRegion();
}

void TViewItemThumbnailControl::SetRefreshSite(bool Value) {
    TFavDoc* doc = Doc();
    if (!doc || doc->RefreshSite() == Value)
        return;
    doc->SetRefreshSite(Value);
    if (Value) {
        Collapsed = false;
        SetThumbRect(ReducedThumbRect);
    }
    Invalidate();
}

void TViewItemThumbnailControl::SetRegionMode(bool Value) {
    if (!Doc() || Value == RegionMode)
        return;
    if (Value) {
        RegionMode = true;
        if (FAnimator) {
            FAnimator->Remove(ExpandAnimation);
            FAnimator->Remove(CollapseAnimation);
        }
        if (Collapsed) {
            Collapsed = false;
            SetThumbRect(FullThumbRect);
            Invalidate();
        }
        ShowOptionButtons(false);
        ShowRegionButtons(true);
        return;
    }
    RegionMode = false;
    PressPoint = NoPressPoint;
    ShowRegionButtons(false);
    ShowOptionButtons(true);
    SetRefreshSite(true);
    const TGUID id = GetID();
    // Storing sends the favorite's modify notice, which may reload this tile.
    std::weak_ptr<bool> alive = Alive();
    StoreEntity();
    RequestRender(id);
    if (!alive.expired())
        Invalidate();
}

void TViewItemThumbnailControl::Click() {
    if (!RegionMode)
        TViewItemLinkControl::Click();
}

void TViewItemThumbnailControl::SetThumbRect(const TRect& R) {
    if (!Entity)
        return;
    ImageRect = R;
    const TMargins b = Scaled(ImageBorderOffset, GetScaleFactor());
    ImageBorderRect = TRect(R.Left - b.Left, R.Top - b.Top, R.Right + b.Right, R.Bottom + b.Bottom);
    UpdateDisplayRegion();
}

QSize TViewItemThumbnailControl::PictureSize() const {
    const QImage* picture = GetOrigPicture();
    return picture ? picture->size() : QSize();
}

void TViewItemThumbnailControl::UpdateDisplayRegion() {
    const QImage* thumb = GetThumbnail();
    if (ImageRect.IsEmpty() || !thumb) {
        DisplayBitmap = QImage();
        return;
    }
    const TThumbPlacement p =
        PlaceThumbnail(ImageRect.ToQRect(), GetThumbScale(), GetThumbOrigin(), PictureSize(), thumb->size());
    if (!p.Valid) {
        DisplayBitmap = QImage();
        return;
    }
    SourceRect = p.Source;
    DrawRect = p.Draw;
    ClipRect = p.Clip;
    ImageOrigin = p.Clip.topLeft();
    DisplayBitmap = BuildDisplayBitmap(*thumb, p);
}

void TViewItemThumbnailControl::ShowRegionButtons(bool Show) {
    const std::pair<int, const TRect*> buttons[] = {{FinishButtonID, &FinishButtonRect},
                                                    {ZoomInButtonID, &ZoomInButtonRect},
                                                    {ZoomOutButtonID, &ZoomOutButtonRect}};
    for (const auto& [id, rect] : buttons)
        if (TChildControlInfo* b = FindButton(id)) {
            if (Show)
                b->Rect = *rect;
            b->Visible = Show;
        }
    Invalidate();
}

void TViewItemThumbnailControl::SetZoom(double Value) {
    if (!Doc())
        return;
    const double scale = ZoomedScale(GetThumbScale(), std::clamp(Value, MinScale, MaxScale));
    EnsureOrigPicture();
    SetThumbScale(scale);
    // Without a page picture (and without a thumbnail to rebuild one from) only the scale changes.
    const QSize picture = PictureSize();
    if (picture.isValid() && !picture.isEmpty())
        SetThumbOrigin(ClampRegionOrigin(GetThumbOrigin(), picture, GetThumbScale()));
    Repaint();
}

void TViewItemThumbnailControl::CopyLink() {
    Clipboard::SetText(GetLink());
}

QPoint TViewItemThumbnailControl::DraggedOrigin(QPoint Point) const {
    return DraggedRegionOrigin(PressOrigin, PressPoint, Point, ImageRect.Width(), PictureSize().width(),
                               GetThumbScale());
}

void TViewItemThumbnailControl::Animate(int Key, const TRect& To) {
    TAnimator* animator = Animator();
    animator->Remove(Key == ExpandAnimation ? CollapseAnimation : ExpandAnimation);
    animator->Remove(Key);
    const bool expand = Key == ExpandAnimation;
    std::weak_ptr<bool> alive = Alive();
    animator->Add(
        Key, AnimationDuration, ImageRect, To,
        [this, alive](int, const TRect& Current) {
            if (alive.expired() || Current == ImageRect)
                return;
            SetThumbRect(Current);
            Invalidate();
        },
        [this, alive, expand](int) {
            if (!alive.expired())
                ShowOptionButtons(expand);
        });
}

void TViewItemThumbnailControl::Collapse() {
    Collapsed = true;
    if (GetRefreshSite())
        ShowOptionButtons(false);
    else
        Animate(CollapseAnimation, ReducedThumbRect);
}

void TViewItemThumbnailControl::MouseMove(TShiftState Shift, int X, int Y) {
    try {
        std::weak_ptr<bool> alive = Alive();
        TViewItemLinkControl::MouseMove(Shift, X, Y);
        if (alive.expired())
            return;
        const bool inside = ClientRect().Contains(X, Y);
        if (RegionMode) {
            if ((Shift & ssLeft) && PressPoint != NoPressPoint) {
                EnsureOrigPicture();
                if (!PictureSize().isEmpty()) {
                    SetThumbOrigin(DraggedOrigin(QPoint(X, Y)));
                    Repaint();
                }
            }
        } else if (inside) {
            Cursor = crHandPoint;
            if (Collapsed) {
                ProcessIdle();
                Collapsed = false;
                if (GetRefreshSite())
                    ShowOptionButtons(true);
                else
                    Animate(ExpandAnimation, FullThumbRect);
            }
        } else {
            Cursor = crDefault;
            if (!Collapsed) {
                Collapsed = true;
                if (!GetRefreshSite())
                    Animate(CollapseAnimation, ReducedThumbRect);
            }
        }
        // The full link as the hint over a link line too short for it.
        const QString link = GetLink();
        if (inside && LinkTextCut && LinkRect.Contains(X, Y)) {
            if (Hint != link) {
                Hint = link;
                QToolTip::hideText();
            }
        } else if (!Hint.isEmpty()) {
            Hint.clear();
        }
        UpdateButtonHint(X, Y);
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemThumbnailControl.MouseMove"), std::current_exception());
    }
}

void TViewItemThumbnailControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!RegionMode) {
        if (!PressButtonAt(X, Y))
            TViewItemLinkControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    if (PressButtonAt(X, Y)) {
        PressPoint = NoPressPoint;
        return;
    }
    if (Button == mbLeft) {
        PressPoint = QPoint(X, Y);
        PressOrigin = GetThumbOrigin();
    }
}

void TViewItemThumbnailControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    std::weak_ptr<bool> alive = Alive();
    TViewItemLinkControl::MouseUp(Button, Shift, X, Y);
    if (alive.expired())
        return;
    try {
        if (RegionMode && PressPoint != NoPressPoint && !PictureSize().isEmpty()) {
            SetThumbOrigin(ClampRegionOrigin(DraggedOrigin(QPoint(X, Y)), PictureSize(), GetThumbScale()));
            Repaint();
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemThumbnailControl.MouseUp"), std::current_exception());
    }
    PressPoint = NoPressPoint;
    ReleaseButtons();
}

void TViewItemThumbnailControl::MouseLeave() {
    TViewItemLinkControl::MouseLeave();
    if (!RegionMode && !Dragging && !Collapsed)
        Collapse();
}

void TViewItemThumbnailControl::DoExit() {
    TViewItemLinkControl::DoExit();
    if (!RegionMode && !Dragging && !Collapsed)
        Collapse();
}

bool TViewItemThumbnailControl::DoMouseWheel(TShiftState Shift, int WheelDelta, QPoint MousePos) {
    if (!RegionMode)
        return TViewItemLinkControl::DoMouseWheel(Shift, WheelDelta, MousePos);
    try {
        if (WheelDelta != 0)
            SetZoom(WheelZoomedScale(GetThumbScale(), WheelDelta));
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemThumbnailControl.MouseWheel"), std::current_exception());
    }
    return true; // the view does not scroll in region selection
}
