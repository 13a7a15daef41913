#include "ui/imaging.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cmath>

QImage::Format QtFormatOf(TGPPixelFormat format) {
    switch (format) {
    case PixelFormat24bppRGB:
        return QImage::Format_RGB888;
    case PixelFormat32bppRGB:
        return QImage::Format_RGB32;
    case PixelFormat32bppARGB:
        return QImage::Format_ARGB32;
    default:
        return QImage::Format_ARGB32_Premultiplied;
    }
}

TInterpolationMode InterpolationModeFromName(const QString& name, TInterpolationMode def) {
    static const struct {
        const char* Name;
        TInterpolationMode Mode;
    } table[] = {
        {"Default", imDefault},
        {"Bilinear", imBilinear},
        {"Bicubic", imBicubic},
        {"NearestNeighbor", imNearestNeighbor},
        {"HighQualityBilinear", imHighQualityBilinear},
        {"HighQualityBicubic", imHighQualityBicubic},
    };
    for (const auto& e : table)
        if (name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0)
            return e.Mode;
    return def;
}

QImage GPCreateBitmap(int width, int height, TGPPixelFormat format) {
    if (width <= 0 || height <= 0)
        return QImage();
    QImage img(width, height, QtFormatOf(format));
    if (img.isNull())
        return img;
    img.fill(format == PixelFormat24bppRGB || format == PixelFormat32bppRGB ? Qt::black : Qt::transparent);
    return img;
}

QImage GPClone(const QImage& source, const QRect& rect, TGPPixelFormat format) {
    const QRect r = rect & source.rect();
    if (source.isNull() || r.isEmpty())
        return QImage();
    QImage out = source.copy(r).convertToFormat(QtFormatOf(format));
    out.detach(); // convertToFormat may hand back the copy itself: still its own pixels
    return out;
}

void GPRotateFlip(QImage& image, TRotateFlipType type) {
    if (image.isNull())
        return;
    const int t = static_cast<int>(type) & 7;
    const int quarters = t & 3;
    if (quarters) {
        QTransform m;
        m.rotate(90.0 * quarters);
        image = image.transformed(m, Qt::FastTransformation);
    }
    if (t & 4)
        image = image.mirrored(true, false);
}

// ---- image attributes

void TGPImageAttributes::SetColorKey(TARGB low, TARGB high) {
    FKeyLow = low;
    FKeyHigh = high;
    FHasKey = true;
}

QImage TGPImageAttributes::Apply(const QImage& image) const {
    if (IsEmpty() || image.isNull())
        return image;
    // Compared as straight (not premultiplied) ARGB, as the table's colours are.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    img.detach();
    auto inRange = [](uint32_t v, uint32_t lo, uint32_t hi, int shift) {
        const uint32_t c = (v >> shift) & 0xFF;
        return c >= ((lo >> shift) & 0xFF) && c <= ((hi >> shift) & 0xFF);
    };
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            uint32_t v = row[x];
            for (const TColorMap& m : FRemap)
                if (v == m.OldColor) {
                    v = m.NewColor;
                    break;
                }
            if (FHasKey && inRange(v, FKeyLow, FKeyHigh, 16) && inRange(v, FKeyLow, FKeyHigh, 8) &&
                inRange(v, FKeyLow, FKeyHigh, 0))
                v = 0;
            row[x] = v;
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---- resampling

namespace {

double Kernel(TResampleFilter f, double x) {
    x = std::fabs(x);
    switch (f) {
    case rfBox:
        return x < 0.5 ? 1.0 : (x == 0.5 ? 0.5 : 0.0);
    case rfTriangle:
        return x < 1.0 ? 1.0 - x : 0.0;
    case rfCubic:
    case rfMitchell: {
        const double B = f == rfCubic ? 0.0 : 1.0 / 3.0;
        const double C = f == rfCubic ? 0.5 : 1.0 / 3.0;
        if (x < 1.0)
            return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
        if (x < 2.0)
            return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                    (8 * B + 24 * C)) /
                   6.0;
        return 0.0;
    }
    }
    return 0.0;
}

double Support(TResampleFilter f) {
    switch (f) {
    case rfBox:
        return 0.5;
    case rfTriangle:
        return 1.0;
    default:
        return 2.0;
    }
}

struct TContrib {
    int First = 0;
    std::vector<double> Weights;
};

std::vector<TContrib> Contributions(int srcLen, int dstLen, TResampleFilter f, bool prefilter) {
    std::vector<TContrib> out(static_cast<size_t>(dstLen));
    const double scale = double(dstLen) / srcLen;
    const double widen = (prefilter && scale < 1.0) ? 1.0 / scale : 1.0;
    const double support = Support(f) * widen;
    for (int i = 0; i < dstLen; ++i) {
        const double center = (i + 0.5) / scale;
        const int first = static_cast<int>(std::floor(center - support));
        const int last = static_cast<int>(std::ceil(center + support));
        TContrib& c = out[size_t(i)];
        c.First = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = Kernel(f, (j + 0.5 - center) / widen);
            c.Weights.push_back(w);
            sum += w;
        }
        if (sum == 0) {
            // A box narrower than the step: take the nearest pixel.
            std::fill(c.Weights.begin(), c.Weights.end(), 0.0);
            const int nearest = std::clamp(static_cast<int>(std::floor(center)), first, last);
            c.Weights[size_t(nearest - first)] = 1.0;
        } else {
            for (double& w : c.Weights)
                w /= sum;
        }
    }
    return out;
}

} // namespace

namespace {

// Both resamplers: premultiplied keeps each colour at or below its alpha; straight treats the
// four bytes as independent values.
QImage Resample(const QImage& image, QSize size, TResampleFilter filter, bool prefilter, bool premultiplied) {
    if (image.isNull() || size.width() <= 0 || size.height() <= 0)
        return QImage();
    QImage src;
    if (premultiplied) {
        src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32);
    }
    const int sw = src.width(), sh = src.height(), dw = size.width(), dh = size.height();
    QImage out(dw, dh, premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    const auto cx = Contributions(sw, dw, filter, prefilter);
    const auto cy = Contributions(sh, dh, filter, prefilter);
    // Horizontal pass into floats (sh x dw x 4), then vertical.
    std::vector<float> tmp(size_t(sh) * size_t(dw) * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        for (int x = 0; x < dw; ++x) {
            const TContrib& c = cx[size_t(x)];
            double a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const uint32_t v = row[std::clamp(c.First + int(k), 0, sw - 1)];
                const double w = c.Weights[k];
                a += w * qAlpha(v), r += w * qRed(v), g += w * qGreen(v), b += w * qBlue(v);
            }
            float* t = &tmp[(size_t(y) * size_t(dw) + size_t(x)) * 4];
            t[0] = float(a), t[1] = float(r), t[2] = float(g), t[3] = float(b);
        }
    }
    for (int y = 0; y < dh; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        const TContrib& c = cy[size_t(y)];
        for (int x = 0; x < dw; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const int sy = std::clamp(c.First + int(k), 0, sh - 1);
                const float* t = &tmp[(size_t(sy) * size_t(dw) + size_t(x)) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    acc[ch] += c.Weights[k] * t[ch];
            }
            const int a = std::clamp(int(std::lround(acc[0])), 0, 255);
            const int top = premultiplied ? a : 255;
            auto channel = [top](double v) { return std::clamp(int(std::lround(v)), 0, top); };
            row[x] = qRgba(channel(acc[1]), channel(acc[2]), channel(acc[3]), a);
        }
    }
    return out;
}

} // namespace

QImage ResampleImage(const QImage& image, QSize size, TResampleFilter filter, bool prefilter) {
    return Resample(image, size, filter, prefilter, true);
}

QImage ResampleChannels(const QImage& image, QSize size, TResampleFilter filter, bool prefilter) {
    return Resample(image, size, filter, prefilter, false);
}

// ---- drawing

namespace {

bool PreScaled(TInterpolationMode mode, TResampleFilter& filter, bool& prefilter) {
    switch (mode) {
    case imBicubic:
        filter = rfCubic;
        prefilter = false;
        return true;
    case imHighQualityBilinear:
        filter = rfTriangle;
        prefilter = true;
        return true;
    case imHighQuality:
    case imHighQualityBicubic:
        filter = rfCubic;
        prefilter = true;
        return true;
    default:
        return false;
    }
}

} // namespace

void GPDrawImage(QPainter& painter, const QImage& image, const QRectF& dest, const QRectF& source,
                 TInterpolationMode mode, const TGPImageAttributes* attributes) {
    if (image.isNull() || dest.isEmpty() || source.isEmpty())
        return;
    QImage part = GPClone(image, source.toAlignedRect());
    if (part.isNull())
        return;
    if (attributes)
        part = attributes->Apply(part);
    painter.save();
    TResampleFilter filter = rfCubic;
    bool prefilter = false;
    if (PreScaled(mode, filter, prefilter)) {
        // The size the destination covers on the device.
        const QRectF onDevice = painter.transform().mapRect(dest);
        const QSize size(std::max(1, int(std::lround(onDevice.width()))),
                         std::max(1, int(std::lround(onDevice.height()))));
        const QImage scaled = size == part.size() ? part : ResampleImage(part, size, filter, prefilter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(dest, scaled);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, mode != imNearestNeighbor);
        painter.drawImage(dest, part);
    }
    painter.restore();
}

QImage GPScaledImage(const QImage& image, const QRect& source, QSize size, TInterpolationMode mode,
                     const TGPImageAttributes* attributes) {
    QImage out = GPCreateBitmap(size.width(), size.height());
    if (out.isNull())
        return out;
    QPainter p(&out);
    GPDrawImage(p, image, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(source), mode, attributes);
    p.end();
    return out;
}

// ---- icon files

namespace {

uint16_t U16(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<uint16_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
uint32_t U32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The colour depth a PNG stores (from its header chunk); 0 when unreadable.
int PngBitCount(const QByteArray& png) {
    if (png.size() < 29 || !png.startsWith(kPngSignature) || png.mid(12, 4) != "IHDR")
        return 0;
    const int depth = static_cast<uchar>(png[24]);
    switch (static_cast<uchar>(png[25])) {
    case 0:
        return depth; // gray
    case 2:
        return depth * 3;
    case 3:
        return depth; // palette
    case 4:
        return depth * 2;
    case 6:
        return depth * 4;
    default:
        return 0;
    }
}

QImage Decode(const QByteArray& bytes, const char* format) {
    QBuffer buf;
    buf.setData(bytes);
    if (!buf.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buf, format);
    reader.setAutoDetectImageFormat(false);
    QImage img = reader.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

std::vector<TIconImage> ReadIconImages(const QByteArray& data) {
    std::vector<TIconImage> out;
    const qsizetype n = data.size();
    if (n < 6 || U16(data, 0) != 0 || (U16(data, 2) != 1 && U16(data, 2) != 2))
        return out;
    const int count = U16(data, 4);
    if (count == 0 || 6 + qsizetype(count) * 16 > n)
        return out;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + qsizetype(i) * 16;
        const int w = static_cast<uchar>(data[e]);
        const int h = static_cast<uchar>(data[e + 1]);
        const int dirBits = U16(data, e + 6);
        const uint32_t size = U32(data, e + 8);
        const uint32_t offset = U32(data, e + 12);
        if (size == 0 || offset >= uint64_t(n) || uint64_t(offset) + size > uint64_t(n))
            continue;
        const QByteArray entry = data.mid(offset, size);
        TIconImage img;
        img.Width = w == 0 ? 256 : w;
        img.Height = h == 0 ? 256 : h;
        if (entry.startsWith(kPngSignature)) {
            img.Png = true;
            img.BitCount = dirBits ? dirBits : PngBitCount(entry);
            img.Image = Decode(entry, "png");
        } else {
            if (entry.size() < 40 || U32(entry, 0) < 40)
                continue;
            const int headerBits = U16(entry, 14);
            img.BitCount = dirBits ? dirBits : headerBits;
            // Qt decodes the entry as an icon file of that one image.
            QByteArray single;
            single.reserve(22 + entry.size());
            single.append(data.constData(), 4);
            single.append('\x01').append('\x00');
            single.append(data.constData() + e, 12);
            uchar at[4];
            qToLittleEndian<uint32_t>(22, at);
            single.append(reinterpret_cast<const char*>(at), 4);
            single.append(entry);
            img.Image = Decode(single, "ico");
        }
        if (img.Image.isNull())
            continue;
        img.Width = img.Image.width();
        img.Height = img.Image.height();
        out.push_back(std::move(img));
    }
    return out;
}
