// The folder view gallery's favorites: the bookmarks of a used Firefox profile (the store
// fixture) imported into the program's favorites database, each bookmark with a page picture drawn
// to look like a captured page. Kept apart from the window code (the bookmark trees and the forms
// both name a "bsNone").
#include "views/gallery/folder_view_gallery_import.h"

#include "common/bookmarks/bookmark_tree.h"
#include "common/bookmarks/firefox_places_store.h"
#include "core/db_schema.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/fav_tree_bridge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QUrl>

namespace {

// A picture that looks like a captured page of the address: a coloured header with the site's
// name, a navigation line, a hero block and paragraphs of grey text lines.
QImage PagePicture(const QString& url, const QString& title) {
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5);
    const QColor accent = QColor::fromHsv(quint8(hash[0]) * 360 / 256, 150, 190);
    QImage img(1024, 768, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1024, 110), accent);
    QFont big(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
    p.setFont(big);
    p.setPen(Qt::white);
    const QString host = QUrl(url).host().isEmpty() ? url : QUrl(url).host();
    p.drawText(QRect(40, 0, 960, 110), Qt::AlignVCenter | Qt::AlignLeft, host);
    p.fillRect(QRect(0, 110, 1024, 44), QColor(0xF1, 0xF3, 0xF5));
    QFont nav(QStringLiteral("DejaVu Sans"), 16);
    p.setFont(nav);
    p.setPen(QColor(0x44, 0x4B, 0x55));
    int x = 40;
    for (const char* item : {"Home", "News", "Docs", "About"}) {
        p.drawText(QPoint(x, 140), QString::fromLatin1(item));
        x += 130;
    }
    p.setBrush(accent.lighter(160));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(40, 190, 600, 260), 16, 16);
    QFont head(QStringLiteral("DejaVu Sans"), 30, QFont::Bold);
    p.setFont(head);
    p.setPen(accent.darker(160));
    p.drawText(QRect(70, 210, 560, 220), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               title.isEmpty() ? host : title);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE3, 0xE7, 0xEC));
    for (int i = 0; i < 7; ++i)
        p.drawRoundedRect(QRect(680, 200 + i * 36, 300 - (i % 3) * 40, 16), 6, 6);
    for (int i = 0; i < 8; ++i)
        p.drawRoundedRect(QRect(40, 490 + i * 32, 940 - (i * 97) % 300, 14), 6, 6);
    p.end();
    return img;
}

// Every bookmark below Folder (recursively) gets its page picture and thumbnail stored.
void GivePictures(const TGUID& Folder, int Depth = 0) {
    if (Depth > 32)
        return;
    TEntitySet children;
    if (!FavEntityController()->ReadChildList(Folder, children))
        return;
    for (auto& e : children) {
        if (auto* doc = dynamic_cast<TFavDoc*>(e.get())) {
            const QImage page = PagePicture(doc->Link(), doc->Name());
            const TGPBitmap picture = TGPBitmap::FromImage(page);
            const TGPBitmap thumb =
                TGPBitmap::FromImage(page.scaled(290, 218, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            doc->SetOrigPicture(&picture);
            doc->SetThumb(&thumb);
            doc->SetThumbRect({0, 0, 1024, 768});
            doc->SetShowName(true);
            doc->SetShowLink(true);
            doc->SetShowPicture(true);
            doc->SetRefreshSite(false);
            (void)FavEntityController()->StoreFavorite(*doc);
        } else if (dynamic_cast<TFavFolder*>(e.get())) {
            GivePictures(e->ID(), Depth + 1);
        }
    }
}

TGUID FindFolder(const TGUID& Parent, const QString& Name) {
    TEntitySet children;
    if (!FavEntityController()->ReadChildList(Parent, children))
        return TGUID();
    for (auto& e : children)
        if (dynamic_cast<TFavFolder*>(e.get()) && static_cast<TFavEntity*>(e.get())->Name() == Name)
            return e->ID();
    return TGUID();
}

} // namespace

bool ImportGalleryFavorites(const QString& Home, TGUID& Work, QString& Error) {
    const QString profiles = Home + QStringLiteral("/.mozilla/firefox");
    QDir().mkpath(profiles + QStringLiteral("/gallery.default-esr"));
    {
        QFile ini(profiles + QStringLiteral("/profiles.ini"));
        if (!ini.open(QIODevice::WriteOnly)) {
            Error = QStringLiteral("no profiles.ini could be written");
            return false;
        }
        ini.write("[Profile0]\nName=default-esr\nIsRelative=1\nPath=gallery.default-esr\nDefault=1\n");
    }
    const QString places = profiles + QStringLiteral("/gallery.default-esr/places.sqlite");
    if (!QFile::copy(QStringLiteral(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/places.sqlite"),
                     places)) {
        Error = QStringLiteral("the Firefox fixture could not be copied");
        return false;
    }
    QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
    TFirefoxBookmarkTree firefox;
    if (!firefox.Load()) {
        Error =
            QStringLiteral("the Firefox profile's bookmarks could not be read from ") + firefox.GetLoadPath();
        return false;
    }
    LeaveOutEmptyStoreRoots(firefox); // as the import wizard does
    if (ImportTreeToDatabase(&firefox, false, false, {}, *FavEntityController()) != fsrDone) {
        Error = QStringLiteral("the import failed");
        return false;
    }
    const TGUID root = DBSchema::RootFolderID();
    GivePictures(root);
    Work = FindFolder(root, QStringLiteral("Work"));
    return true;
}
