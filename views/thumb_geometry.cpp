#include "views/thumb_geometry.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int TruncInt(double v) {
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, -2.0e9, 2.0e9);
    return static_cast<int>(std::trunc(v));
}

// The next multiple of Step at or above v (v itself when it is one).
int CeilToMultiple(int v, int Step) {
    int r = v % Step;
    if (r < 0)
        r += Step;
    return r == 0 ? v : v + (Step - r);
}

} // namespace

double ClampThumbScale(double Scale) {
    if (!std::isfinite(Scale) || Scale <= 0)
        return 1.0;
    return std::clamp(Scale, MinRegionScale, MaxRegionScale);
}

TThumbnailCut ThumbnailCut(QSize Picture, double Scale, QPoint Origin) {
    TThumbnailCut cut;
    const int W = Picture.width(), H = Picture.height();
    if (W <= 0 || H <= 0)
        return cut;
    const double s = ClampThumbScale(Scale);
    int w = TruncInt(W / s);
    int h = TruncInt(std::nearbyint(H / s)); // the default rounding mode: to nearest, ties to even
    w = std::min(w, W);
    h = std::min(h, H);
    int x = std::max(Origin.x(), 0);
    const int y = std::max(Origin.y(), 0);
    // The origin comes from the database and may lie anywhere up to INT_MAX: sum in 64 bits.
    if (int64_t(x) + w > W)
        x = W - w;
    if (int64_t(y) + h > H)
        h = H - y;
    cut.StoredSize = QSize(std::max(w, 0), std::max(h, 0));
    if (w > 0 && h > 0)
        cut.Region = QRect(x, y, w, h);
    return cut;
}

QSize ThumbnailSizeFor(QSize Region) {
    const int w = Region.width(), h = Region.height();
    if (w <= 0 || h <= 0)
        return QSize();
    if (w <= MaxThumbnailWidth)
        return Region;
    const int64_t rh = int64_t(MaxThumbnailWidth) * h / w;
    return QSize(MaxThumbnailWidth, static_cast<int>(std::max<int64_t>(rh, 1)));
}

QImage BuildThumbnail(const QImage& Picture, double Scale, QPoint Origin, QSize* StoredSize) {
    const TThumbnailCut cut = ThumbnailCut(Picture.size(), Scale, Origin);
    if (StoredSize)
        *StoredSize = cut.StoredSize;
    if (Picture.isNull() || cut.Region.isEmpty())
        return QImage();
    QImage region = Picture.copy(cut.Region); // keeps the picture's pixel format
    const QSize size = ThumbnailSizeFor(region.size());
    if (size == region.size())
        return region;
    return region.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage RebuildOriginalPicture(const QImage& Thumb, double Scale, QPoint Origin) {
    if (Thumb.width() <= 0 || Thumb.height() <= 0)
        return QImage();
    const double s = ClampThumbScale(Scale);
    QImage picture(RebuiltPictureSide, RebuiltPictureSide, QImage::Format_ARGB32_Premultiplied);
    picture.fill(s >= 1 ? Qt::white : Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (s >= 1) {
        const int side = TruncInt(RebuiltPictureSide / s);
        p.drawImage(QRect(Origin.x(), Origin.y(), side, side), Thumb);
    } else {
        p.drawImage(QRect(0, 0, RebuiltPictureSide, RebuiltPictureSide), Thumb);
    }
    p.end();
    return picture;
}

TThumbPlacement PlaceThumbnail(const QRect& Display, double Scale, QPoint Origin, QSize Picture,
                               QSize Thumb) {
    TThumbPlacement r;
    const int tw = Thumb.width(), th = Thumb.height();
    if (Display.width() <= 0 || Display.height() <= 0 || tw <= 0 || th <= 0)
        return r;
    const double s = ClampThumbScale(Scale);
    int dx = Display.x(), dy = Display.y(), dw = Display.width(), dh = Display.height();
    if (s < 1) {
        dx += TruncInt((1 - s) * dw / 2);
        dw = TruncInt(s * dw);
    }
    int cx = dx, cy = dy, cw = dw, ch = dh;
    const int W = Picture.width(), H = Picture.height();
    const int ox = Origin.x(), oy = Origin.y();
    if (W > 0 && H > 0 && (ox < 0 || oy < 0 || int64_t(ox) + TruncInt(W / s) > W)) {
        const double q = double(Display.width()) / W * s;
        if (ox < 0) {
            const int e = TruncInt(-double(ox) * q);
            dx += e;
            cx = dx;
            cw = dw - e;
        }
        if (oy < 0) {
            const int e = TruncInt(-double(oy) * q);
            dy += e;
            cy = dy;
            ch = dh - e;
        }
        const int v = s < 1 ? W : TruncInt(W / s);
        if (int64_t(ox) + v > W) {
            const int e = TruncInt((double(ox) + v - W) * q);
            cw = dw - e;
            dx -= e;
        }
    }
    if (dw <= 0 || dh <= 0 || cw <= 0 || ch <= 0)
        return r;
    // The thumbnail's source height follows the drawing rectangle's shape.
    int sh = th;
    const int64_t cutHeight = int64_t(tw) * dh / dw; // trunc(tw / (dw / dh))
    if (cutHeight < th)
        sh = static_cast<int>(cutHeight);
    if (sh <= 0)
        return r;
    dh = static_cast<int>(int64_t(dw) * sh / tw); // trunc(dw / (tw / sh))
    if (dh <= 0)
        return r;
    r.Valid = true;
    r.Draw = QRect(dx, dy, dw, dh);
    r.Clip = QRect(cx, cy, cw, ch);
    r.Source = QRect(0, 0, tw, sh);
    return r;
}

QImage BuildDisplayBitmap(const QImage& Thumb, const TThumbPlacement& Placement) {
    if (!Placement.Valid || Thumb.width() <= 0 || Thumb.height() <= 0 || Placement.Clip.isEmpty())
        return QImage();
    QImage bitmap(Placement.Clip.size(), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    const int w = Placement.Draw.width();
    const int h = static_cast<int>(int64_t(Thumb.height()) * w / Thumb.width());
    if (w > 0 && h > 0) {
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(
            QRect(Placement.Draw.x() - Placement.Clip.x(), Placement.Draw.y() - Placement.Clip.y(), w, h),
            Thumb);
    }
    return bitmap;
}

TRect RestingThumbRect(const TRect& Full, int ReduceSize, double Factor, int AlignStep) {
    if (Full.IsEmpty())
        return TRect(Full.Left, Full.Top, Full.Left, Full.Top);
    if (ReduceSize <= 0)
        return Full;
    const int m = TruncInt(ReduceSize * Factor);
    TRect r = Full;
    r.Top = Full.Top + m;
    if (r.Top >= r.Bottom)
        return TRect(Full.Left, Full.Bottom, Full.Left, Full.Bottom);
    const int w = static_cast<int>(int64_t(r.Bottom - r.Top) * Full.Width() / Full.Height());
    const int margin = (Full.Width() - w) / 2;
    r.Left = Full.Left + margin;
    r.Right = Full.Right - margin;
    if (AlignStep > 0) {
        const int dl = CeilToMultiple(r.Left, AlignStep) - r.Left;
        r.Left += dl;
        r.Right -= dl;
        const int dt = CeilToMultiple(r.Top, AlignStep) - r.Top;
        r.Top += dt;
        r.Bottom -= dt;
        if (r.IsEmpty())
            return TRect(r.Left, r.Top, r.Left, r.Top);
    }
    return r;
}

QPoint DraggedRegionOrigin(QPoint PressOrigin, QPoint PressPoint, QPoint Point, int DisplayWidth,
                           int PictureWidth, double Scale) {
    if (DisplayWidth <= 0 || PictureWidth <= 0)
        return PressOrigin;
    const double f = double(DisplayWidth) / PictureWidth * ClampThumbScale(Scale);
    const double dx = std::nearbyint((PressPoint.x() - Point.x()) / f);
    const double dy = std::nearbyint((PressPoint.y() - Point.y()) / f);
    return QPoint(TruncInt(PressOrigin.x() + dx), TruncInt(PressOrigin.y() + dy));
}

QPoint ClampRegionOrigin(QPoint Origin, QSize Picture, double Scale) {
    const double s = ClampThumbScale(Scale);
    const int maxX = s > 1 ? TruncInt(Picture.width() * (1 - 1 / s)) : 0;
    const int maxY = Picture.height() - RegionBottomReserve;
    const int x = std::max(std::min(Origin.x(), maxX), 0);
    const int y = std::max(std::min(Origin.y(), maxY), 0);
    return QPoint(x, y);
}

double ZoomedScale(double Current, double Requested) {
    if (std::isnan(Requested))
        return Current;
    // Steps of 0.1 add up with binary rounding errors; the scale is kept to thousandths.
    const double r = std::round(Requested * 1000) / 1000;
    return std::clamp(r, MinRegionScale, MaxRegionScale);
}

double WheelZoomedScale(double Current, int Delta) {
    if (Delta == 0)
        return Current;
    return ZoomedScale(Current, Current - Delta / 120.0 * RegionZoomStep);
}
