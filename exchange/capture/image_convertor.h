#pragma once
// Compact gray copies of page pictures: an 8-bit gray PNG with 32 coarse gray levels and a gray
// progressive JPEG of a smoothed copy; the smaller one is kept.
//
//   std::optional<QByteArray> bytes = TImageConvertor::MakeCompactGrayImage(picture);
//
// Pixel formats follow the picture's QImage format: RGB888/BGR888 are the 24-bit formats,
// RGB32 the 32-bit RGB one and ARGB32 the 32-bit (not premultiplied) ARGB one.
#include "common/db/db_picture.h"

#include <QByteArray>
#include <QImage>
#include <optional>

class TImageConvertor {
public:
    // The chosen encoding (the PNG only when strictly smaller than the JPEG); nothing for an
    // empty picture or when neither encoding could be made.
    static std::optional<QByteArray> MakeCompactGrayImage(const TGPBitmap& bitmap);
    // Gray = ((B + G + R) div 3) div 8 * 8 + 4; only 24-bit RGB, 32-bit RGB and 32-bit ARGB
    // pictures are handled (nothing for any other format). No interlacing, row filter None,
    // zlib level 7.
    static std::optional<QByteArray> EncodeGrayPNG(const TGPBitmap& bitmap);
    // Smooths a 24-bit copy (or the given ready bitmap, which is smoothed in place) and encodes
    // it as a gray progressive JPEG of quality 50 with the slow, exact DCT.
    static std::optional<QByteArray> EncodeGrayJPEG(const TGPBitmap& bitmap, QImage* readyBitmap = nullptr);
    // The picture as a 24-bit device-independent bitmap (alpha dropped); a null image when the
    // picture is empty.
    static QImage GPBitmapToBitmap(const TGPBitmap& bitmap);
    // 3 x 3 smoothing of a 24-bit bitmap in place: each channel becomes (centre + up + down + left
    // + right) div 5, reading only the unchanged input. A neighbour counts only when its row lies
    // in 1 .. height - 1 and its column in 1 .. width - 1; otherwise the centre counts in its place.
    static void SmoothBitmap(QImage& bitmap);
};
