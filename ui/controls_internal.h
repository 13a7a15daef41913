#pragma once
// Helpers shared by the files of the control model (ui/controls.h); not part of its interface.
#include "common/base/logger.h"
#include "ui/controls.h"

#include <QObject>

namespace controls_detail {

inline int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline quint64 CellKey(int cx, int cy) {
    return (quint64(quint32(cx)) << 32) | quint32(cy);
}

// Bounds with the right and bottom edge lines included, as hit testing sees them.
inline bool InHitBounds(const TControl* c, QPoint p) {
    return p.x() >= c->Left() && p.x() <= c->Left() + c->Width() && p.y() >= c->Top() &&
           p.y() <= c->Top() + c->Height();
}

// Turns the events of a wrapped Qt widget into messages; Qt's own handling goes on.
class TWidgetBridge : public QObject {
public:
    TWidgetBridge(TWinControl* control, QObject* parent) : QObject(parent), FControl(control) {}
    TWinControl* FControl;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
};

} // namespace controls_detail
