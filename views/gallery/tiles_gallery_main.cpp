// A window of bookmark tiles showing real captured pages: a small loopback web site's pages are
// captured through the page capture pool and the page-render service into a favorites database in a
// temporary home, and shown as zoomable tiles with the default skin: one at rest, one hot with its
// option buttons and copy-link button, one in region selection dragged past the page's left edge
// (an empty margin, Finish and the zoom buttons), and one waiting for a new capture.
// Built, not installed.
//   quarn_views_tiles_gallery [--screenshot FILE]
// With --screenshot the program saves what the screen shows once the tiles are laid out, and ends.
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/view_item_renders.h"
#include "support/temp_home.h"
#include "views/gallery/tiles_gallery_capture.h"
#include "views/thumbnail_item_control.h"

#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstdio>

namespace {

// A button glyph: a rounded square with a simple sign.
QImage Glyph(int id, bool hot) {
    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(hot ? QColor(0x2F, 0x6F, 0xEB) : QColor(0xFF, 0xFF, 0xFF, 0xE6));
    p.setPen(QPen(QColor(0xC4, 0xCB, 0xD3), 2));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    p.setPen(QPen(hot ? Qt::white : QColor(0x1F, 0x23, 0x28), 4, Qt::SolidLine, Qt::RoundCap));
    switch (id) {
    case 1: // refresh
        p.drawArc(QRectF(13, 13, 22, 22), 30 * 16, 280 * 16);
        break;
    case 2: // new window
        p.drawRect(QRectF(13, 15, 22, 18));
        break;
    case 3: // region
        p.drawRect(QRectF(14, 14, 20, 20));
        break;
    case 4: // settings
        p.drawEllipse(QRectF(17, 17, 14, 14));
        break;
    case 101: // copy link
        p.drawRect(QRectF(12, 16, 16, 18));
        p.drawRect(QRectF(20, 12, 16, 18));
        break;
    case 102: // finish
        p.drawLine(13, 25, 21, 33);
        p.drawLine(21, 33, 35, 15);
        break;
    case 103: // zoom in
        p.drawLine(14, 24, 34, 24);
        p.drawLine(24, 14, 24, 34);
        break;
    default: // delete, zoom out
        p.drawLine(14, 24, 34, 24);
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    TempHome home; // the database, the service's lock and its profile stay in a temporary folder
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    std::vector<TGUID> ids;
    QString error;
    if (!CaptureGalleryFavorites(ids, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        FinishGalleryFavorites();
        return 1;
    }

    // The captures' change notices arrive after the captures end: let them through before the
    // tiles exist, so that no reload undoes the states set below.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        FinishGalleryFavorites();
        return 1;
    }
    std::map<int, std::pair<QImage, QImage>> glyphs;
    for (int id : {1, 2, 3, 4, 5, 101, 102, 103, 104})
        glyphs[id] = {Glyph(id, false), Glyph(id, true)};
    auto image = [&glyphs](int id, int state) -> const QImage* {
        const auto it = glyphs.find(id);
        return it == glyphs.end() ? nullptr : state == 0 ? &it->second.first : &it->second.second;
    };

    std::vector<std::unique_ptr<TFavEntity>> entities;
    {
        auto form = std::make_unique<TSkinForm>();
        form->SetCaption(QStringLiteral("Quarn tiles gallery"));
        form->SetBounds(40, 30, 4 * 232 + 24, 268);
        form->SetBorderStyle(bsSingle);
        std::vector<TViewItemThumbnailControl*> tiles;
        for (size_t i = 0; i < ids.size(); ++i) {
            entities.push_back(LoadGalleryFavorite(ids[i]));
            if (!entities.back())
                continue;
            auto* tile = new TViewItemThumbnailControl(form.get(), entities.back().get());
            tile->SetLayoutLocked(true);
            tile->SetBounds(12 + int(i) * 232, 12, 220, 210);
            tile->SetSkinElement(DefaultSkinElement::ThumbnailLinkItem);
            tile->SetSkinStorage(&skin);
            tile->OnGetOptionImage = image;
            tile->OnGetChildImage = image;
            for (int id = 1; id <= 5; ++id)
                tile->AddOptionButton(id, QString());
            tile->SetLayoutLocked(false);
            tiles.push_back(tile);
        }
        form->SetSkinElement(DefaultSkinElement::Form);
        form->SetSkinStorage(&skin);
        if (tiles.size() == 4) {
            // 1: hot, with its option buttons and the copy-link button.
            tiles[1]->Collapsed = false;
            tiles[1]->SetThumbRect(tiles[1]->FullThumbRect);
            tiles[1]->ShowOptionButtons(true);
            // 2: region selection, the page dragged right past its left edge.
            tiles[2]->SetRegionMode(true);
            tiles[2]->SetThumbOrigin(QPoint(-160, 0));
            // 3: a new capture on its way.
            tiles[3]->SetRefreshSite(true);
        }
        form->Show();

        const int code = ShowGallery(*form, shotFile);
        form.reset();
        entities.clear();
        FinishGalleryFavorites();
        return code;
    }
}
