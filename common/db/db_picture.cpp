#include "common/db/db_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace {
// Qt's name for a format's codec; empty when there is none to write with.
QByteArray WriterName(const TGUID& format) {
    if (format == ImageFormatPNG)
        return "png";
    if (format == ImageFormatJPEG)
        return "jpeg";
    if (format == ImageFormatBMP)
        return "bmp";
    if (format == ImageFormatTIFF)
        return "tiff";
    if (format == ImageFormatIcon)
        return "ico";
    if (format == ImageFormatGIF)
        return "gif";
    return {};
}

TGUID FormatOfReader(const QByteArray& name) {
    if (name == "png")
        return ImageFormatPNG;
    if (name == "jpeg" || name == "jpg")
        return ImageFormatJPEG;
    if (name == "bmp")
        return ImageFormatBMP;
    if (name == "gif")
        return ImageFormatGIF;
    if (name == "tif" || name == "tiff")
        return ImageFormatTIFF;
    if (name == "ico" || name == "cur")
        return ImageFormatIcon;
    return ImageFormatMemoryBMP;
}
} // namespace

const TGUID ImageFormatMemoryBMP{
    0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatBMP{0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatJPEG{0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatPNG{0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatGIF{0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatTIFF{0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const TGUID ImageFormatIcon{0xB96B3CB5, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

TGPBitmap TGPBitmap::FromEncoded(const QByteArray& bytes) {
    TGPBitmap b;
    if (bytes.isEmpty())
        return b;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setAutoTransform(false);
    const QByteArray name = reader.format();
    QImage img = reader.read();
    if (img.isNull())
        return b;
    b.FImage = img;
    b.FRawFormat = FormatOfReader(name);
    if (b.FRawFormat != ImageFormatMemoryBMP)
        b.FEncoded = bytes;
    return b;
}

TGPBitmap TGPBitmap::FromImage(const QImage& image) {
    TGPBitmap b;
    b.FImage = image.copy(); // an own full copy, same pixel format
    return b;
}

bool TGPBitmap::SaveToBytes(const TGUID& format, QByteArray& out) const {
    out.clear();
    if (format == FRawFormat && !FEncoded.isEmpty()) {
        out = FEncoded;
        return true;
    }
    const QByteArray writer = WriterName(format);
    if (writer.isEmpty() || FImage.isNull() || !QImageWriter::supportedImageFormats().contains(writer))
        return false;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, writer);
    if (!w.write(FImage)) {
        out.clear();
        return false;
    }
    return true;
}
