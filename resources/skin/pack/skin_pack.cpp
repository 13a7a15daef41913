// Builds a skin archive from its sources: the skin document (skin.xml) and the pictures it names,
// which are drawn here (or taken from the source folder's images/ when a picture is made by hand).
// The archive holds "skin.xml" and "images/<file>" entries with a fixed time stamp, so the same
// sources always give the same bytes. The archive is loaded once more before it is written: a
// document with a bad node, a missing picture or a picture that does not load fails the build.
//
//   skin_pack <source folder> <archive>
#include "common/base/logger.h"
#include "common/proptree/skin_archiver.h"
#include "common/proptree/skin_properties.h"
#include "common/proptree/skin_storage.h"
#include "platform/xml_lite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <zip.h>

namespace {

QByteArray EncodeBmp(const QImage& img) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_RGB888).save(&buf, "BMP");
    return out;
}

// A rounded card on the key colour (fuchsia) with a grey-blue hairline edge and the given fill,
// drawn without smoothing so that no pixel mixes with the key colour.
QImage KeyedCard(int Size, int Radius, QColor Fill) {
    QImage img(Size, Size, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(0, 0, Size, Size), Radius, Radius);
    p.fillPath(outer, QColor(0xC4, 0xCB, 0xD3));
    QPainterPath inner;
    inner.addRoundedRect(QRectF(1, 1, Size - 2, Size - 2), Radius - 1, Radius - 1);
    p.fillPath(inner, Fill);
    p.end();
    return img;
}

// The frame of the classic glass: a rounded card in a soft grey-blue.
QByteArray GlassFrame() {
    return EncodeBmp(KeyedCard(40, 9, QColor(0xE3, 0xE7, 0xEC)));
}

QByteArray EncodePng(const QImage& img) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// The "ImageRender" card: a white rounded card.
QByteArray CardFrame() {
    return EncodeBmp(KeyedCard(24, 6, QColor(0xFF, 0xFF, 0xFF)));
}

// The frame around a page picture: the card's hairline with the key colour inside, so that what
// lies under the frame (the picture region's colour, the picture) shows through.
QByteArray PictureFrame() {
    return EncodeBmp(KeyedCard(24, 6, QColor(255, 0, 255)));
}

// One frame of the "a new picture is on its way" animation: eight dots on a circle, the dot at
// Step darkest and the ones behind it fading.
QByteArray Busy(int Step) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265358979 / 4;
        const int behind = (Step - i + 8) % 8;
        QColor c(0x2F, 0x6F, 0xEB);
        c.setAlpha(behind < 4 ? 255 - behind * 55 : 50);
        p.setBrush(c);
        p.drawEllipse(QPointF(8 + 5.5 * std::sin(a), 8 - 5.5 * std::cos(a)), 1.6, 1.6);
    }
    p.end();
    return EncodePng(img);
}

// The "GPImageRender" card: a white rounded card over a soft shadow, with real transparency.
QByteArray CardShadow() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 6; i >= 1; --i) {
        QPainterPath shade;
        shade.addRoundedRect(QRectF(6 - i, 7 - i, 20 + 2 * i, 20 + 2 * i), 6 + i, 6 + i);
        p.fillPath(shade, QColor(0x1F, 0x23, 0x28, 7));
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(6, 6, 20, 20), 6, 6);
    p.fillPath(card, Qt::white);
    p.setPen(QPen(QColor(0xD8, 0xDE, 0xE4), 1));
    p.drawPath(card);
    p.end();
    return EncodePng(img);
}

// One column of the "HorizTileRender" strip: a pale blue band with a hairline at its foot.
QByteArray StripTile() {
    QImage img(8, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        const QColor c = y == 31 ? QColor(0xC4, 0xCB, 0xD3)
                                 : QColor(0xE8 + (0xF6 - 0xE8) * y / 31, 0xF0 + (0xF7 - 0xF0) * y / 31, 0xFE);
        for (int x = 0; x < 8; ++x)
            img.setPixelColor(x, y, c);
    }
    return EncodePng(img);
}

// The mark at the strip's start: the program's bookmark ribbon in the accent colour.
QByteArray StripMark() {
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(4.5, 1.5);
    path.lineTo(15.5, 1.5);
    path.lineTo(15.5, 18.5);
    path.lineTo(10, 14);
    path.lineTo(4.5, 18.5);
    path.closeSubpath();
    p.fillPath(path, QColor(0x2F, 0x6F, 0xEB));
    p.end();
    return EncodePng(img);
}

// A rounded card on the key colour (like CardFrame) in another fill, with an optional arrow: the
// navigation bar's buttons (normal white, pressed pale blue, disabled grey arrow).
QByteArray NavCard(QColor fill, int arrow, QColor ink) {
    QImage img = KeyedCard(24, 6, fill);
    QPainter p(&img);
    if (arrow != 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double x = 12 - 2.5 * arrow;
        p.drawPolyline(QPolygonF({QPointF(x + 5 * arrow, 7), QPointF(x, 12), QPointF(x + 5 * arrow, 17)}));
    }
    p.end();
    return EncodeBmp(img);
}

QByteArray Solid(QSize size, QColor c) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(c);
    return EncodePng(img);
}

// A folder for the folder items: a back sheet with its tab and a lighter front sheet, in a soft
// accent blue. A folder tile of the view shows it at 168 x 140; it is drawn at twice that, so that
// it is made smaller on an ordinary screen (which keeps its edges sharp) and shown as it is on a
// screen of double density. A picture drawn small and made larger looks soft.
QByteArray Folder() {
    constexpr double k = 7; // the design's unit (a 48 x 40 grid) in pixels
    QImage img(int(48 * k), int(40 * k), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor back(0x7F, 0xA6, 0xF2), front(0x9C, 0xBB, 0xF5), edge(0xB8, 0xCF, 0xF8);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(2 * k, 2 * k, 20 * k, 10 * k), 3 * k, 3 * k);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(2 * k, 6 * k, 44 * k, 32 * k), 4 * k, 4 * k);
    p.fillPath(tab.united(sheet), back);
    QPainterPath lid;
    lid.addRoundedRect(QRectF(2 * k, 11 * k, 44 * k, 27 * k), 4 * k, 4 * k);
    p.fillPath(lid, front);
    // A light line along the front sheet's top edge.
    p.setPen(QPen(edge, 0.5 * k, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5 * k, 11.6 * k), QPointF(43 * k, 11.6 * k));
    p.end();
    return EncodePng(img);
}

// The left end of the favorites window's search panel, beside the search box: the program's mark
// (a blue card with a white star, as on the assistant's page) on the panel's colour. The search box
// leaves as much room on its left as the web-search button takes on its right; the mark fills it.
// Drawn opaque, on the panel's own colour.
QByteArray SearchPanelMark() {
    QImage img(110, 78, QImage::Format_RGB32);
    img.fill(QColor(0xEC, 0xEF, 0xF3));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card(34, 16, 42, 42);
    p.setBrush(QColor(0x2F, 0x6F, 0xEB));
    p.drawRoundedRect(card, 9, 9);
    // A five-pointed star in the card's middle.
    QPolygonF star;
    const QPointF c = card.center() + QPointF(0, 1);
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 == 0 ? 14.5 : 6.2;
        star << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setBrush(Qt::white);
    p.drawPolygon(star);
    p.end();
    return EncodeBmp(img);
}

// The stack tile's copy-link button: two overlapping rounded sheets in the text grey, on a
// white disc so that it covers the page icon it lies over.
QByteArray CopyLink() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2F, 0x6F, 0xEB), 1.2));
    p.drawRoundedRect(QRectF(2.5, 2.5, 7, 8), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6.5, 5.5, 7, 8), 1.5, 1.5);
    p.end();
    return EncodePng(img);
}

// The folder view's option buttons (24 x 24): a white glyph on an accent rounded square, so that
// it shows over any page picture. 1 refresh, 2 new window, 3 region, 4 settings, 5 delete.
QByteArray OptionGlyph(int Id) {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Id == 5 ? QColor(0xD9, 0x3F, 0x3F) : QColor(0x2F, 0x6F, 0xEB));
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (Id) {
    case 1: // a circular arrow
        p.drawArc(QRectF(6, 6, 12, 12), 60 * 16, 270 * 16);
        p.drawLine(QPointF(15, 5), QPointF(15.5, 8.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(12, 9));
        break;
    case 2: // a window with an arrow out of it
        p.drawRect(QRectF(5, 8, 11, 11));
        p.drawLine(QPointF(11, 13), QPointF(19, 5));
        p.drawLine(QPointF(14, 5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(19, 10));
        break;
    case 3: // a dashed region with corners
        p.setPen(QPen(Qt::white, 2, Qt::DashLine, Qt::FlatCap));
        p.drawRect(QRectF(6, 6, 12, 12));
        break;
    case 4: // a cog: a ring with teeth
        p.drawEllipse(QRectF(8, 8, 8, 8));
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            p.drawLine(QPointF(12 + 5.5 * std::cos(a), 12 + 5.5 * std::sin(a)),
                       QPointF(12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)));
        }
        break;
    default: // a cross
        p.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
        p.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
        break;
    }
    p.end();
    return EncodePng(img);
}

// The bookmark tile's region buttons (16 x 16): finish (a tick), zoom in (+) and zoom out (-) in the
// accent colour on a white disc.
QByteArray RegionGlyph(int Id) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC4, 0xCB, 0xD3), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(QColor(0x2F, 0x6F, 0xEB), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (Id == 102) {
        p.drawLine(QPointF(4.5, 8.5), QPointF(7, 11));
        p.drawLine(QPointF(7, 11), QPointF(11.5, 5));
    } else {
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        if (Id == 103)
            p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
    }
    p.end();
    return EncodePng(img);
}

// The tile's resize grip: three short diagonal hairlines in the bottom-right corner.
QByteArray ResizeGrip() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8C, 0x95, 0x9F), 1.2));
    for (int k = 0; k < 3; ++k)
        p.drawLine(QPointF(14 - 4 * k, 14), QPointF(14, 14 - 4 * k));
    p.end();
    return EncodePng(img);
}

// The splitter: a pale bar with a hairline along its middle, and a grip of three dots (grey, or
// the accent while the neighbour is collapsed), across or along the bar.
QByteArray SplitterBack() {
    QImage img(6, 6, QImage::Format_ARGB32);
    img.fill(QColor(0xF6, 0xF7, 0xF9));
    return EncodePng(img);
}

QByteArray SplitterGrip(bool vertical, bool collapsed) {
    QImage img(vertical ? 6 : 28, vertical ? 28 : 6, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(collapsed ? QColor(0x2F, 0x6F, 0xEB) : QColor(0x8C, 0x95, 0x9F));
    for (int i = 0; i < 3; ++i) {
        const QPointF c = vertical ? QPointF(3, 6 + i * 8) : QPointF(6 + i * 8, 3);
        p.drawEllipse(c, 1.6, 1.6);
    }
    p.end();
    return EncodePng(img);
}

// The stack tiles' option buttons: a white disc with a hairline edge (pale blue when hot) and a
// symbol in the accent colour — a circular arrow for refreshing, a window with an arrow for opening
// in a new window — or in red, a cross, for deleting.
QByteArray OptionButton(int Kind, bool Hot) {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Hot ? QColor(0x2F, 0x6F, 0xEB) : QColor(0xC4, 0xCB, 0xD3), 1));
    p.setBrush(Hot ? QColor(0xE8, 0xF0, 0xFE) : Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 23, 23));
    const QColor ink = Kind == 5 ? QColor(0xCF, 0x22, 0x2E) : QColor(0x2F, 0x6F, 0xEB);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (Kind == 1) {
        p.drawArc(QRectF(6.5, 6.5, 11, 11), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({QPointF(10.5, 4.5), QPointF(12.5, 6.5), QPointF(10.5, 8.5)}));
    } else if (Kind == 2) {
        p.drawRoundedRect(QRectF(6, 8, 10, 10), 1.5, 1.5);
        p.drawLine(QPointF(12, 12), QPointF(18, 6));
        p.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(18, 6), QPointF(18, 10)}));
    } else {
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    }
    p.end();
    return EncodePng(img);
}

const std::map<QString, std::function<QByteArray()>>& Drawn() {
    static const std::map<QString, std::function<QByteArray()>> pictures{
        {QStringLiteral("GlassFrame.bmp"), GlassFrame},
        {QStringLiteral("CardFrame.bmp"), CardFrame},
        {QStringLiteral("PictureFrame.bmp"), PictureFrame},
        {QStringLiteral("Busy1.png"), [] { return Busy(0); }},
        {QStringLiteral("Busy2.png"), [] { return Busy(1); }},
        {QStringLiteral("Busy3.png"), [] { return Busy(2); }},
        {QStringLiteral("Busy4.png"), [] { return Busy(3); }},
        {QStringLiteral("Busy5.png"), [] { return Busy(4); }},
        {QStringLiteral("Busy6.png"), [] { return Busy(5); }},
        {QStringLiteral("Busy7.png"), [] { return Busy(6); }},
        {QStringLiteral("Busy8.png"), [] { return Busy(7); }},
        {QStringLiteral("CardShadow.png"), CardShadow},
        {QStringLiteral("StripTile.png"), StripTile},
        {QStringLiteral("StripMark.png"), StripMark},
        {QStringLiteral("SplitterBack.png"), SplitterBack},
        {QStringLiteral("SplitterGripV.png"), [] { return SplitterGrip(true, false); }},
        {QStringLiteral("SplitterGripVMin.png"), [] { return SplitterGrip(true, true); }},
        {QStringLiteral("SplitterGripH.png"), [] { return SplitterGrip(false, false); }},
        {QStringLiteral("SplitterGripHMin.png"), [] { return SplitterGrip(false, true); }},
        {QStringLiteral("PathButton.bmp"), [] { return NavCard(Qt::white, 0, Qt::black); }},
        {QStringLiteral("PathButtonSel.bmp"), [] { return NavCard(QColor(0xE8, 0xF0, 0xFE), 0, Qt::black); }},
        {QStringLiteral("NavBack.bmp"), [] { return NavCard(Qt::white, 1, QColor(0x1F, 0x23, 0x28)); }},
        {QStringLiteral("NavBackSel.bmp"),
         [] { return NavCard(QColor(0xE8, 0xF0, 0xFE), 1, QColor(0x2F, 0x6F, 0xEB)); }},
        {QStringLiteral("NavBackOff.bmp"),
         [] { return NavCard(QColor(0xF6, 0xF7, 0xF9), 1, QColor(0xC4, 0xCB, 0xD3)); }},
        {QStringLiteral("NavForward.bmp"), [] { return NavCard(Qt::white, -1, QColor(0x1F, 0x23, 0x28)); }},
        {QStringLiteral("NavForwardSel.bmp"),
         [] { return NavCard(QColor(0xE8, 0xF0, 0xFE), -1, QColor(0x2F, 0x6F, 0xEB)); }},
        {QStringLiteral("NavForwardOff.bmp"),
         [] { return NavCard(QColor(0xF6, 0xF7, 0xF9), -1, QColor(0xC4, 0xCB, 0xD3)); }},
        {QStringLiteral("Folder.png"), Folder},
        {QStringLiteral("SearchPanelMark.bmp"), SearchPanelMark},
        {QStringLiteral("CopyLink.png"), CopyLink},
        {QStringLiteral("ResizeGrip.png"), ResizeGrip},
        {QStringLiteral("OptionRefresh.png"), [] { return OptionGlyph(1); }},
        {QStringLiteral("OptionNewWindow.png"), [] { return OptionGlyph(2); }},
        {QStringLiteral("OptionRegion.png"), [] { return OptionGlyph(3); }},
        {QStringLiteral("OptionSettings.png"), [] { return OptionGlyph(4); }},
        {QStringLiteral("OptionDelete.png"), [] { return OptionGlyph(5); }},
        {QStringLiteral("RegionFinish.png"), [] { return RegionGlyph(102); }},
        {QStringLiteral("ZoomIn.png"), [] { return RegionGlyph(103); }},
        {QStringLiteral("ZoomOut.png"), [] { return RegionGlyph(104); }},
        {QStringLiteral("DropPlace.png"), [] { return Solid(QSize(4, 4), QColor(0x2F, 0x6F, 0xEB)); }},
        {QStringLiteral("LineH.png"), [] { return Solid(QSize(4, 1), QColor(0xC4, 0xCB, 0xD3)); }},
        {QStringLiteral("LineV.png"), [] { return Solid(QSize(1, 4), QColor(0xC4, 0xCB, 0xD3)); }},
        {QStringLiteral("OptionRefresh.png"), [] { return OptionButton(1, false); }},
        {QStringLiteral("OptionRefreshSel.png"), [] { return OptionButton(1, true); }},
        {QStringLiteral("OptionNewWindow.png"), [] { return OptionButton(2, false); }},
        {QStringLiteral("OptionNewWindowSel.png"), [] { return OptionButton(2, true); }},
        {QStringLiteral("OptionDelete.png"), [] { return OptionButton(5, false); }},
        {QStringLiteral("OptionDeleteSel.png"), [] { return OptionButton(5, true); }},
    };
    return pictures;
}

// Every "file" attribute of the document.
void Files(const TXmlNode* node, QStringList& out) {
    const QString f = node->Attribute(QStringLiteral("file"));
    if (!f.isEmpty() && !out.contains(f))
        out << f;
    for (const auto& c : node->Children)
        Files(c.get(), out);
}

class TCollectingBox : public ISkinStorageMessageBox {
public:
    QStringList Reports;
    void Show(const QString&, const QString& Text, TSkinMessageIcon) override { Reports << Text; }
};

bool WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = src ? zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(za, zip_uint64_t(i), 315532800, 0); // 1 January 1980, the first zip time
    }
    return zip_close(za) == 0;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "skin_pack: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return Fail(QStringLiteral("usage: skin_pack <source folder> <archive>"));
    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QString archive = QString::fromLocal8Bit(argv[2]);
    QFile doc(source.filePath(QStringLiteral("skin.xml")));
    if (!doc.open(QIODevice::ReadOnly))
        return Fail(doc.fileName() + QStringLiteral(" cannot be read"));
    const QByteArray xml = doc.readAll();
    TXmlDocument parsed;
    QString error;
    if (!parsed.Parse(xml, &error) || !parsed.Root)
        return Fail(QStringLiteral("skin.xml: ") + error);
    QStringList files;
    Files(parsed.Root.get(), files);
    files.sort();

    std::vector<std::pair<QString, QByteArray>> entries{{QStringLiteral("skin.xml"), xml}};
    for (const QString& f : files) {
        QByteArray data;
        const auto drawn = Drawn().find(f);
        if (drawn != Drawn().end()) {
            data = drawn->second();
        } else {
            QFile made(source.filePath(QStringLiteral("images/") + f));
            if (!made.open(QIODevice::ReadOnly))
                return Fail(QStringLiteral("the picture %1 is neither drawn nor in images/").arg(f));
            data = made.readAll();
        }
        entries.emplace_back(QStringLiteral("images/") + f, data);
    }

    // Load what would be written: any report is a broken skin.
    TSkinArchiver check;
    for (const auto& [name, data] : entries)
        check.PutBytes(name, data);
    QByteArray bytes;
    if (!check.SaveToBytes(bytes))
        return Fail(QStringLiteral("the archive cannot be built"));
    auto box = std::make_shared<TCollectingBox>();
    SetSkinStorageMessageBox(box);
    SetSkinStorageMessageBoxesWanted(true);
    TSkinStorage storage;
    const bool loaded = storage.LoadFromBytes(bytes);
    SetSkinStorageMessageBox(nullptr);
    if (!loaded || !box->Reports.isEmpty())
        return Fail(QStringLiteral("the skin does not load cleanly: ") +
                    box->Reports.join(QStringLiteral("; ")));
    for (int i = 0; i < storage.RootSkinElement()->ChildsCount(); ++i) {
        TSkinElement* e = storage.RootSkinElement()->GetChild(i);
        for (int j = 0; j < e->PropertiesCount(); ++j) {
            TSkinProperty* p = e->GetProperty(j);
            const bool bmp = p->InheritsFrom(&TSkinBitmapProperty::ClassInfo);
            const bool gpbmp = p->InheritsFrom(&TSkinGPBitmapProperty::ClassInfo);
            if ((bmp && p->GetAsCreateBitmap().isNull()) || (gpbmp && p->GetAsCreateGPBitmap().isNull()))
                return Fail(
                    QStringLiteral("the picture %1.%2 does not load").arg(e->SkinName(), p->PropertyName()));
        }
    }

    QDir().mkpath(QFileInfo(archive).absolutePath());
    const QString temp = archive + QStringLiteral(".part");
    QFile::remove(temp);
    if (!WriteZip(temp, entries))
        return Fail(QStringLiteral("%1 cannot be written").arg(temp));
    QFile::remove(archive);
    if (!QFile::rename(temp, archive))
        return Fail(QStringLiteral("%1 cannot be replaced").arg(archive));
    return 0;
}
