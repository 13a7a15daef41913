// The stack tiles gallery: real stack tiles (TThumbnailControl) on the default skin, each showing a page
// of its own: at rest, with the pointer over it (the picture grown, the option and copy-link
// buttons shown), with a capture pending, without a picture, and at one and a half times the size.
// Built, not installed.
//
//   quarn_stack_tiles_gallery [--screenshot FILE]
//
// With --screenshot the program saves what the screen shows once the window is up, and ends.
#include "common/proptree/skin_properties.h"
#include "platform/clock.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/view_renders.h"
#include "views/thumbnail_tile.h"

#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstdio>

namespace {

// A page as the capture stores it: a header, a title, text lines and a picture block.
QImage PagePicture(int w, int h, QColor accent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, w, 64, accent);
    p.fillRect(40, 20, 160, 24, QColor(255, 255, 255, 200));
    p.fillRect(40, 110, w * 2 / 3, 36, QColor(0x1F, 0x23, 0x28));
    for (int i = 0; i < 14; ++i)
        p.fillRect(40, 180 + i * 34, w / 2 - 60 - (i % 3) * 40, 14, QColor(0xC4, 0xCB, 0xD3));
    p.setBrush(accent.lighter(150));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(w / 2 + 20, 180, w / 2 - 60, 300), 16, 16);
    return img;
}

// An option picture: a white disc with a symbol in the accent colour (or in red for deleting).
QImage OptionPicture(int kind, bool hot) {
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC4, 0xCB, 0xD3), 1));
    p.setBrush(hot ? QColor(0xE8, 0xF0, 0xFE) : Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 23, 23));
    const QColor ink = kind == 1 ? QColor(0xCF, 0x22, 0x2E) : QColor(0x2F, 0x6F, 0xEB);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (kind == 5) { // refresh: an open circle
        p.drawArc(QRectF(6, 6, 12, 12), 60 * 16, 280 * 16);
    } else if (kind == 2) { // new window: a square with an arrow
        p.drawRect(QRectF(6, 8, 10, 10));
        p.drawLine(QPointF(12, 12), QPointF(18, 6));
    } else { // delete: a cross
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        return 1;
    }

    TManualClock clock; // the hover animation is stepped by hand; it outlives the tiles
    auto form = std::make_unique<TSkinForm>();
    form->SetCaption(QStringLiteral("Quarn tile gallery"));
    form->SetBounds(12, 30, 1256, 340);
    form->SetBorderStyle(bsSingle);
    form->SetSkinElement(DefaultSkinElement::Form);
    form->SetSkinStorage(&skin);

    struct TTileCase {
        const char* name;
        const char* link;
        QColor accent;
        bool picture, pending, hovered;
        int scaleValue;
    };
    const TTileCase cases[] = {
        {"Quarn news", "https://news.example.org/world/2026/today/index.html", QColor(0x2F, 0x6F, 0xEB), true,
         false, false, 16},
        {"Recipes and more", "http://cooking.example.com/soups/", QColor(0x1A, 0x7F, 0x37), true, false, true,
         16},
        {"Timetable", "https://trains.example.net/", QColor(0x8250DF), false, true, false, 16},
        {"A page without a picture", "https://plain.example.com/", QColor(0x9A6700), false, false, false, 16},
        {"Weather", "https://weather.example.org/", QColor(0x0969DA), true, false, false, 24},
    };
    const QImage normal[] = {OptionPicture(5, false), OptionPicture(2, false), OptionPicture(1, false)};
    const QImage hot[] = {OptionPicture(5, true), OptionPicture(2, true), OptionPicture(1, true)};
    int left = 24;
    TThumbnailControl* hovered = nullptr;
    for (const TTileCase& c : cases) {
        auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
        doc->SetName(QString::fromUtf8(c.name));
        doc->SetLink(QString::fromUtf8(c.link));
        doc->SetShowName(true);
        doc->SetShowLink(true);
        doc->SetShowPicture(c.picture || c.pending);
        doc->SetRefreshSite(c.pending);
        if (c.picture) {
            const TGPBitmap page = TGPBitmap::FromImage(PagePicture(1024, 768, c.accent));
            doc->SetOrigPicture(&page);
            doc->SetThumbScale(1.0);
        }
        const int w = 200 * c.scaleValue / 16, h = 176 * c.scaleValue / 16;
        doc->SetPosRect(TGPRect{left, 24, w, h});
        auto* tile = new TThumbnailControl(form.get(), std::move(doc));
        tile->SetAnimationClock(&clock);
        tile->SetLayoutLocked(true);
        tile->SetSkinElement(DefaultSkinElement::StackThumbnailControl);
        tile->SetSkinStorage(&skin);
        tile->SetScaleValue(c.scaleValue);
        tile->ResizeButton()->SetVisible(false);
        for (int k = 0; k < 3; ++k)
            tile->AddOptionButton(k == 0 ? 5 : k == 1 ? 2 : 1, QString(), &hot[k], &normal[k], QString());
        tile->SetLayoutLocked(false);
        tile->EntityReloaded();
        if (c.hovered) {
            hovered = tile;
            tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(QPoint(w / 2, h / 2)));
            for (int k = 0; k < 6; ++k)
                clock.Advance(50);
        }
        left += w + 24;
    }
    form->Show();
    // The pointer rests on the hovered tile: the tiles look where it is once they are shown.
    if (hovered)
        QCursor::setPos(hovered->ClientToScreen(QPoint(hovered->Width() / 2, hovered->Height() / 2)));

    const int code = ShowGallery(*form, shotFile);
    form.reset();
    FinalizeSharedObjects();
    return code;
}
