#pragma once
// TGPBitmap: a decoded picture that remembers the encoded file it came from.
//
//   TGPBitmap b = TGPBitmap::FromEncoded(bytes);  // PNG, JPEG, BMP, GIF, ICO...; RawFormat tells which
//   TGPBitmap m = TGPBitmap::FromImage(image);    // made in memory: RawFormat is ImageFormatMemoryBMP
//   QByteArray out; b.SaveToBytes(ImageFormatPNG, out);
//
// Saving in the picture's own raw format hands back the original encoded bytes unchanged, so a
// stored picture keeps its bytes; saving in another format encodes the pixels with Qt's codec for
// it. The in-memory format has no encoder (as with GDI+): SaveToBytes returns false. Image format
// identifiers are the GDI+ ones.
#include "platform/guid.h"

#include <QByteArray>
#include <QImage>

extern const TGUID ImageFormatMemoryBMP; // {B96B3CAA-0728-11D3-9D7B-0000F81EF32E}
extern const TGUID ImageFormatBMP;       // {B96B3CAB-...}
extern const TGUID ImageFormatJPEG;      // {B96B3CAE-...}
extern const TGUID ImageFormatPNG;       // {B96B3CAF-...}
extern const TGUID ImageFormatGIF;       // {B96B3CB0-...}
extern const TGUID ImageFormatTIFF;      // {B96B3CB1-...}
extern const TGUID ImageFormatIcon;      // {B96B3CB5-...}

class TGPBitmap {
public:
    TGPBitmap() = default; // no size; pixel format 32-bit premultiplied ARGB
    // Decodes an image file; a picture with no size when the bytes cannot be decoded.
    static TGPBitmap FromEncoded(const QByteArray& bytes);
    static TGPBitmap FromImage(const QImage& image);

    const QImage& Image() const { return FImage; }
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool IsEmpty() const { return FImage.width() == 0 || FImage.height() == 0; }
    TGUID RawFormat() const { return FRawFormat; }
    const QByteArray& EncodedBytes() const { return FEncoded; }

    // The picture as a file of the given format; false (and out empty) when there is no encoder.
    bool SaveToBytes(const TGUID& format, QByteArray& out) const;

private:
    QImage FImage;
    TGUID FRawFormat = ImageFormatMemoryBMP;
    QByteArray FEncoded;
};
