#pragma once
// Windowless picture controls the dialogs use: an image and a geometric shape.
#include "ui/controls.h"

#include <QImage>

// Shows a picture: at its own size in the top-left corner, centred, or stretched (keeping its
// proportions when Proportional); its transparent pixels show what lies behind.
class TImage : public TGraphicControl {
public:
    explicit TImage(TWinControl* AParent = nullptr);
    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& image);
    bool LoadFromFile(const QString& fileName); // false (and the picture unchanged) when unreadable
    bool Stretch = false;
    bool Center = false;
    bool Proportional = false;
    bool AutoSize = false; // the control takes the picture's size when it is set
    // Where the picture lands in client coordinates (empty without a picture).
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    QImage FPicture;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A rectangle, square, rounded rectangle or square, ellipse or circle drawn with Pen and Brush.
class TShape : public TGraphicControl {
public:
    explicit TShape(TWinControl* AParent = nullptr);
    TShapeType Shape() const { return FShape; }
    void SetShape(TShapeType v);
    TPen Pen;
    TBrush Brush;

protected:
    void Paint() override;

private:
    TShapeType FShape = stRectangle;
};
