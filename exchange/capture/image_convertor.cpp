#include "exchange/capture/image_convertor.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// libpng and libjpeg report errors by long-jumping back into the function that set the jump
// point. The functions that set one hold only plain data; every object with a destructor lives in
// their callers, so a jump skips no destructor.

struct TPngWriteTarget {
    QByteArray* out;
};

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<TPngWriteTarget*>(png_get_io_ptr(png));
    target->out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void PngFlush(png_structp) {}

void PngWarning(png_structp, png_const_charp) {}

// Writes a gray image of width x height whose rows are rows[y]; false on any libpng error.
bool WriteGrayPng(int width, int height, png_bytep* rows, QByteArray* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    TPngWriteTarget target{out};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, PngWriteData, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 7);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct TJpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// Encodes 24-bit RGB rows as a gray progressive JPEG of quality 50 into *buffer / *size (allocated
// by libjpeg, freed by the caller with free()); false on any libjpeg error.
bool WriteGrayJpeg(int width, int height, JSAMPROW* rows, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows, JDIMENSION(height));
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::optional<QByteArray> TImageConvertor::MakeCompactGrayImage(const TGPBitmap& bitmap) {
    if (bitmap.IsEmpty())
        return std::nullopt;
    // The two encodings are independent: the JPEG is made on another thread meanwhile.
    std::future<std::optional<QByteArray>> jpeg =
        std::async(std::launch::async, [&bitmap] { return EncodeGrayJPEG(bitmap); });
    std::optional<QByteArray> png = EncodeGrayPNG(bitmap);
    std::optional<QByteArray> jpg = jpeg.get();
    if (png && jpg)
        return png->size() < jpg->size() ? png : jpg;
    return png ? png : jpg;
}

std::optional<QByteArray> TImageConvertor::EncodeGrayPNG(const TGPBitmap& bitmap) {
    const QImage& image = bitmap.Image();
    const QImage::Format format = image.format();
    const bool bytes24 = format == QImage::Format_RGB888 || format == QImage::Format_BGR888;
    const bool bytes32 = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    if ((!bytes24 && !bytes32) || bitmap.IsEmpty())
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    const int pixelBytes = bytes24 ? 3 : 4;
    std::vector<png_byte> gray(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uchar* src = image.constScanLine(y);
        png_bytep dst = gray.data() + size_t(y) * size_t(width);
        rows[size_t(y)] = dst;
        for (int x = 0; x < width; ++x, src += pixelBytes) {
            // The three colour bytes, in whichever order: their sum is what counts.
            int sum;
            if (bytes24) {
                sum = src[0] + src[1] + src[2];
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(src)[0];
                sum = qRed(p) + qGreen(p) + qBlue(p);
            }
            dst[x] = png_byte((sum / 3) / 8 * 8 + 4);
        }
    }
    QByteArray out;
    if (!WriteGrayPng(width, height, rows.data(), &out))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> TImageConvertor::EncodeGrayJPEG(const TGPBitmap& bitmap, QImage* readyBitmap) {
    QImage own;
    QImage* dib = readyBitmap;
    if (!dib) {
        own = GPBitmapToBitmap(bitmap);
        dib = &own;
    }
    if (dib->isNull() || dib->width() == 0 || dib->height() == 0)
        return std::nullopt;
    // The candidate is always made from 24-bit pixels; other ready bitmaps are converted first.
    if (dib->format() != QImage::Format_RGB888)
        *dib = dib->convertToFormat(QImage::Format_RGB888);
    SmoothBitmap(*dib);
    std::vector<JSAMPROW> rows(size_t(dib->height()));
    for (int y = 0; y < dib->height(); ++y)
        rows[size_t(y)] = const_cast<JSAMPROW>(dib->constScanLine(y));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = WriteGrayJpeg(dib->width(), dib->height(), rows.data(), &buffer, &size);
    std::optional<QByteArray> out;
    if (ok && buffer)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QImage TImageConvertor::GPBitmapToBitmap(const TGPBitmap& bitmap) {
    if (bitmap.IsEmpty())
        return {};
    return bitmap.Image().convertToFormat(QImage::Format_RGB888);
}

void TImageConvertor::SmoothBitmap(QImage& bitmap) {
    if (bitmap.format() != QImage::Format_RGB888 && bitmap.format() != QImage::Format_BGR888)
        return;
    const int width = bitmap.width();
    const int height = bitmap.height();
    if (width == 0 || height == 0)
        return;
    const QImage input = bitmap.copy();
    auto usable = [&](int row, int col) {
        return row >= 1 && row <= height - 1 && col >= 1 && col <= width - 1;
    };
    for (int y = 0; y < height; ++y) {
        uchar* dst = bitmap.scanLine(y);
        const uchar* centreRow = input.constScanLine(y);
        const uchar* upRow = usable(y - 1, 1) ? input.constScanLine(y - 1) : nullptr;
        const uchar* downRow = y + 1 <= height - 1 ? input.constScanLine(y + 1) : nullptr;
        const auto smoothOne = [&](int x) {
            const uchar* centre = centreRow + 3 * x;
            const uchar* up = upRow && usable(y - 1, x) ? upRow + 3 * x : centre;
            const uchar* down = downRow && usable(y + 1, x) ? downRow + 3 * x : centre;
            const uchar* left = usable(y, x - 1) ? centreRow + 3 * (x - 1) : centre;
            const uchar* right = usable(y, x + 1) ? centreRow + 3 * (x + 1) : centre;
            for (int c = 0; c < 3; ++c)
                dst[3 * x + c] = uchar((centre[c] + up[c] + down[c] + left[c] + right[c]) / 5);
        };
        // In rows and columns 2 .. size - 2 all four neighbours count: one sum over the row's
        // bytes, which the compiler makes many bytes at a time. The pixels around them take the
        // rule above.
        const bool innerRow = y >= 2 && y <= height - 2;
        const int innerFrom = innerRow ? std::min(2, width) : width;
        const int innerTo = innerRow ? std::max(innerFrom, width - 1) : width; // past the last
        for (int x = 0; x < innerFrom; ++x)
            smoothOne(x);
        for (int i = 3 * innerFrom; i < 3 * innerTo; ++i)
            dst[i] = uchar((centreRow[i] + upRow[i] + downRow[i] + centreRow[i - 3] + centreRow[i + 3]) / 5);
        for (int x = innerTo; x < width; ++x)
            smoothOne(x);
    }
}
