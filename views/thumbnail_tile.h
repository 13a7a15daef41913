#pragma once
// The full tile of one stacked page: the page's thumbnail in a picture area, the site name above
// it, and a link line below it with the page icon, the shortened address and a copy-link button.
// At rest the picture is drawn in a slightly smaller rectangle; when the pointer comes the picture
// grows to its full area in a 200 ms animation and the option buttons appear. A click opens the
// page. A missing thumbnail is cut out of the stored page picture. Its render
// ("ClassicThumbnailControlRender") draws what this class lays out.
//
// Main thread only.
#include "skin/animation.h"
#include "views/thumb_geometry.h"
#include "views/thumbnail_tile_base.h"

#include <QImage>
#include <memory>

class IClock;

class TThumbnailControl : public TBaseThumbnailControl {
public:
    explicit TThumbnailControl(TWinControl* AParent = nullptr);
    // Takes the given page (none: a new one).
    TThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavDoc> ADoc);
    ~TThumbnailControl() override;

    TFavDoc* Doc() const { return dynamic_cast<TFavDoc*>(Entity()); }

    // What the render reads.
    QString GetLink() const override;
    bool GetShowLink() const override;
    bool GetShowPicture() const override;
    bool GetRefreshSite() const override;
    const QImage* GetThumbnail() const override;
    const QByteArray* GetIconStream() const override;
    const QImage* GetDisplayBitmap() const override;

    void BuildThumbnail();
    void SetShowPicture(bool Value);
    void SetRefreshSite(bool Value);
    void SetImageRect(const TRect& Value);
    // The address without "https://" (else "http://") and everything before it, and without one
    // trailing "/".
    static QString ShownLinkText(const QString& URL) { return ShortLinkText(URL); }
    // Puts the page's address on the clipboard as text and raises OnLinkCopied.
    void CopyLink();

    bool PointerAway() const { return FPointerAway; }
    TRect ImageArea() const { return FImageArea; }
    TRect RestingRect() const { return FRestingRect; }
    const TThumbPlacement& Placement() const { return FPlacement; }
    bool LinkTextCut() const { return FLinkTextCut; }
    TSkinButtonWE* CopyLinkButton() const { return FCopyLinkButton; }
    TAnimator& Animator() { return *FAnimator; }
    // The clock the hover animations run on (tests step a manual one); nullptr: the system's.
    void SetAnimationClock(IClock* Clock);
    // Whether the pointer is over the tile now, by what the screen shows under it.
    bool PointerOver() const;
    // Brings the hover state of every tile in line with where the pointer is: the tile under it
    // (if any, and not behind a modal window) is entered, every other tile is left. A resting
    // pointer sends no move when a tile comes under it or goes away from under it (added,
    // deleted, laid out, scrolled, its window moved or blocked), so this runs after any of
    // those. CheckPointerSoon does it once the events now waiting are handled.
    static void CheckPointer();
    static void CheckPointerSoon();
    // The tile under the pointer now (nullptr: none, or one behind a modal window).
    static TThumbnailControl* TileUnderPointer();
    // The smallest tile that shows the option buttons at their full size in its full picture, for
    // the tile's present layout; 0 x 0 without buttons or before a layout.
    QSize MinSizeForOptionButtons() const;

    // Skin values (at DefScale).
    TRect ImageRegionOffset{2, 2, 2, 2}, ImageBorderOffset{2, 2, 2, 2}, TextRegionOffset{2, 2, 2, 2};
    QSize TextRegionBtnOffset{4, 2}, TextRegionIconOffset{4, 2}, TextRegionIconSize{16, 16};
    TRect LinkTextOffset{40, 4, 4, 4}, NameTextOffset{0, 2, 0, 2};
    TFont LinkFont, SiteNameFont;
    QSize OptionsImageSize{16, 16}, CopyLinkButtonSize{16, 16};
    int InactiveThumbReduceSize = 10;
    int SkinSmallImageSizeStep = 5;
    TRect ThumbShadowMargins{0, 0, 0, 0};

    std::function<void(TObject* Sender, const QString& URL)> OnLinkClick;
    std::function<void(TObject* Sender)> OnLinkCopied;

    void EntityReloaded() override;
    void CalcLayout() override;
    void LayoutOptionButtons() override;
    void InitDefaults() override;
    void SetShowName(bool Value) override;
    void ShowOptionButtons(bool Show) override;
    void BeforeDrag() override;
    void AfterDrag() override;
    QString GetURL() const override;
    QString GetTitle() const override;
    std::unique_ptr<TFavEntity> CreateEntity(const TGUID& ID) const override;
    bool IsEntityOfKind(const TFavEntity& Candidate) const override;
    void UpdateHints() override;

    void SkinAssigned() override;
    void SetScaleValue(int32_t Value) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void Click() override;
    void WndProc(TMessage& msg) override;

protected:
    // The "Delete Link" context menu and its question.
    virtual void ContextMenu(QPoint ScreenPoint);

private:
    void Init();
    void CalcImagePlacement();
    // Animation 1 (to the full picture, then the buttons) and 2 (to the resting picture, then
    // the buttons hidden).
    void Expand();
    void Collapse();
    // Entering takes the hover from every other tile: at most one shows its buttons.
    void EnterTile();
    void LeaveTile();
    // Entered without a move: the window system did not see the pointer come.
    void EnterByCheck();
    // Left now, its buttons hidden at once (the leave, or a tile that lost the pointer otherwise).
    void DropHover();
    // The option buttons' places in Picture at Percent of their size or, when they do not fit, at
    // a smaller size down to Smallest percent; none when they do not fit then.
    std::vector<TRect> OptionButtonRects(const TRect& Picture, int Percent, int Smallest) const;

    TSkinButtonWE* FCopyLinkButton = nullptr; // a child of the tile
    std::unique_ptr<TAnimator> FAnimator;
    bool FPointerAway = true;
    TRect FImageArea, FRestingRect;
    TThumbPlacement FPlacement;
    mutable QImage FDisplayBitmap;
    mutable bool FDisplayBitmapBuilt = false;
    bool FLinkTextCut = false;
    // The picture's areas are computed afresh at the next layout (new skin, scale or page).
    bool FAreaStale = true;
    // Entered (by a move or a check) and not left since.
    bool FHovered = false;
    // Entered by a check (no move seen): the leaving is looked for by the check too.
    bool FEnteredByCheck = false;
};
