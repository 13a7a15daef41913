#include "support/test_site.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <httplib.h>

namespace {

QByteArray SmallPng(QRgb colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

QByteArray TTestSite::LinkedIcon() {
    return SmallPng(qRgb(200, 30, 30));
}
QByteArray TTestSite::FavIcon() {
    return SmallPng(qRgb(30, 200, 30));
}

TTestSite::TTestSite() : FServer(std::make_unique<httplib::Server>()) {
    const std::string page1 = std::string(R"(<!DOCTYPE html><html><head><title>)") + Title +
                              R"(</title><meta name="Description" content=")" + Description +
                              R"("><link rel="shortcut icon" href="img/site-icon.png"></head>
<body style="margin:0;background:#ffffff">
<div style="position:absolute;left:0;top:0;width:300px;height:200px;background:#204080"></div>
<p style="position:absolute;left:20px;top:300px;font-size:40px">Hello from the test page</p>
</body></html>)";
    const std::string page2 = R"(<!DOCTYPE html><html><head></head><body><p>Plain page</p></body></html>)";
    FServer->Get("/page1.html", [page1](const httplib::Request&, httplib::Response& res) {
        res.set_content(page1, "text/html; charset=utf-8");
    });
    FServer->Get("/page2.html", [page2](const httplib::Request&, httplib::Response& res) {
        res.set_content(page2, "text/html; charset=utf-8");
    });
    const QByteArray linked = LinkedIcon();
    const QByteArray fav = FavIcon();
    FServer->Get("/img/site-icon.png", [linked](const httplib::Request&, httplib::Response& res) {
        res.set_content(linked.toStdString(), "image/png");
    });
    FServer->Get("/favicon.ico", [fav](const httplib::Request&, httplib::Response& res) {
        res.set_content(fav.toStdString(), "image/png");
    });
    FPort = FServer->bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // A stop before the listening loop runs would be missed.
    while (!FServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TTestSite::~TTestSite() {
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TTestSite::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

QString RenderServiceLogText(const QString& home, const QString& fileName) {
    QString text;
    for (QDirIterator it(home, {fileName}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile log(it.next());
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = log.readAll();
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
}

QStringList RenderSlotLines(const QString& home) {
    QStringList lines;
    for (const QString& line : RenderServiceLogText(home, QStringLiteral("render_service.log")).split('\n'))
        if (line.contains(QStringLiteral("slot timing|")))
            lines << line.trimmed();
    return lines;
}
