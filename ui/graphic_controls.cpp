#include "ui/graphic_controls.h"

#include "common/base/logger.h"

#include <QImageReader>
#include <algorithm>

// ---- TImage

TImage::TImage(TWinControl* AParent) : TGraphicControl(AParent) {
    ControlStyle |= csClickEvents;
    SetBounds(Left(), Top(), 105, 105);
}

void TImage::SetPicture(const QImage& image) {
    FPicture = image;
    if (AutoSize && !image.isNull())
        SetBounds(Left(), Top(), image.width(), image.height());
    Invalidate();
}

bool TImage::LoadFromFile(const QString& fileName) {
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        ErrorLog(QStringLiteral("TImage.LoadFromFile"),
                 fileName + QStringLiteral(": ") + reader.errorString());
        return false;
    }
    SetPicture(image);
    return true;
}

TRect TImage::DestRect() const {
    if (FPicture.isNull())
        return TRect();
    int w = FPicture.width(), h = FPicture.height();
    const int cw = Width(), ch = Height();
    if (Stretch || (Proportional && (w > cw || h > ch))) {
        if (Proportional && w > 0 && h > 0) {
            // The larger side fills the control, the other keeps the picture's proportions.
            if (qint64(cw) * h > qint64(ch) * w) {
                w = int(qint64(ch) * w / h);
                h = ch;
            } else {
                h = int(qint64(cw) * h / w);
                w = cw;
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    int x = 0, y = 0;
    if (Center) {
        x = (cw - w) / 2;
        y = (ch - h) / 2;
    }
    return Bounds(x, y, w, h);
}

void TImage::Paint() {
    const TRect r = DestRect();
    if (r.IsEmpty())
        return;
    Canvas().DrawImage(r, FPicture);
}

// ---- TShape

TShape::TShape(TWinControl* AParent) : TGraphicControl(AParent) {
    SetBounds(Left(), Top(), 65, 65);
}

void TShape::SetShape(TShapeType v) {
    if (v == FShape)
        return;
    FShape = v;
    Invalidate();
}

void TShape::Paint() {
    TCanvas& c = Canvas();
    c.Pen() = Pen;
    c.Brush() = Brush;
    // The pen lies inside the bounds, as in the class library.
    const int pw = std::max(1, Pen.Width);
    int x = pw / 2, y = pw / 2;
    int w = Width() - pw + 1, h = Height() - pw + 1;
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
        const int side = std::min(w, h);
        x += (w - side) / 2;
        y += (h - side) / 2;
        w = h = side;
    }
    switch (FShape) {
    case stRectangle:
    case stSquare:
        c.Rectangle(x, y, x + w, y + h);
        break;
    case stRoundRect:
    case stRoundSquare: {
        const int radius = std::min(w, h) / 4;
        c.RoundRect(x, y, x + w, y + h, radius, radius);
        break;
    }
    case stEllipse:
    case stCircle:
        c.Ellipse(x, y, x + w, y + h);
        break;
    }
}
