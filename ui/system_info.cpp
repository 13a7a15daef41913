#include "ui/system_info.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <atomic>

namespace {
std::atomic<int> GBeeps{0};
TCursor GScreenCursor = crDefault;

int StyleMetric(QStyle::PixelMetric m) {
    return QApplication::style() ? QApplication::style()->pixelMetric(m) : 0;
}
} // namespace

int GetSystemMetrics(int index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (index) {
    case SM_CXSCREEN:
        return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN:
        return screen ? screen->geometry().height() : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return StyleMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return StyleMetric(QStyle::PM_ScrollBarSliderMin);
    case SM_CYCAPTION:
        return StyleMetric(QStyle::PM_TitleBarHeight);
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return StyleMetric(QStyle::PM_LargeIconSize);
    case SM_CXSMICON:
    case SM_CYSMICON:
        return StyleMetric(QStyle::PM_SmallIconSize);
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return StyleMetric(QStyle::PM_MenuBarItemSpacing) + QFontMetrics(QApplication::font()).height() + 6;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
        // The size of the rectangle around the press point that a drag has to leave.
        return QGuiApplication::styleHints()->startDragDistance();
    default:
        return 0;
    }
}

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

TRect ScreenWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? TRect::FromQRect(screen->availableGeometry()) : TRect();
}

TRect ScreenWorkAreaAt(QPoint p) {
    const QScreen* screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? TRect::FromQRect(screen->availableGeometry()) : TRect();
}

int DragDelay() {
    return QGuiApplication::styleHints()->startDragTime();
}

void MessageBeep(UINT) {
    ++GBeeps;
    QApplication::beep();
}

int MessageBeepCount() {
    return GBeeps;
}

TCursor ScreenCursor() {
    return GScreenCursor;
}

void SetScreenCursor(TCursor cursor) {
    if (cursor == GScreenCursor)
        return;
    if (GScreenCursor != crDefault)
        QApplication::restoreOverrideCursor();
    GScreenCursor = cursor;
    if (cursor != crDefault)
        QApplication::setOverrideCursor(QCursor(ToQtCursor(cursor)));
}
