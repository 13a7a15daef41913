#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdio>

int ShowGallery(TForm& Form, const QString& ShotFile, bool Around) {
    if (ShotFile.isEmpty())
        return QApplication::exec();
    QElapsedTimer t;
    t.start();
    while (!(Form.Widget()->windowHandle() && Form.Widget()->windowHandle()->isExposed()) &&
           t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.restart();
    while (t.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (Around && !shot.isNull())
        shot = shot.copy(QRect(Form.Left() - 16, Form.Top() - 16, Form.Width() + 32, Form.Height() + 32));
    if (shot.isNull() || !shot.save(ShotFile)) {
        std::fprintf(stderr, "the screenshot could not be saved to %s\n", qPrintable(ShotFile));
        return 1;
    }
    return 0;
}
