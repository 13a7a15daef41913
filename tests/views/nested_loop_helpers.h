#pragma once
// Helpers for tests that answer a popup menu or a question box while its own loop runs.
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// Runs step whenever the timer fires while a nested loop runs; the step returns true when done.
inline std::unique_ptr<QTimer> Poll(std::function<bool()> step) {
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, step] {
        if (step())
            raw->stop();
    });
    raw->start(10);
    return timer;
}

// The popup menu on screen, if any.
inline QMenu* ShownMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

// A menu's item captions without their accelerator marks.
inline QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().remove('&');
    return texts;
}
