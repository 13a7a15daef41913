#pragma once
// A small web site on a loopback port for render tests: two pages (one with a title, a meta
// description and an icon link, one with none of them), the linked icon, /favicon.ico and
// anything a test adds.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

class TTestSite {
public:
    TTestSite();
    ~TTestSite();

    QString Url(const QString& path) const;
    httplib::Server& Server() { return *FServer; }

    static constexpr const char* Title = "Quarn test page";
    static constexpr const char* Description = "A page with a description";
    // The page with title and description paints a blue block at the top left, 300 x 200.
    static constexpr unsigned BlockRgb = 0x204080;
    // Bytes of the linked icon and of /favicon.ico (two different small PNG pictures).
    static QByteArray LinkedIcon();
    static QByteArray FavIcon();

private:
    std::unique_ptr<httplib::Server> FServer;
    int FPort = 0;
    std::thread FThread;
};

// The text of every log of the page-render service named fileName below home (UTF-16 files, one
// after the other).
QString RenderServiceLogText(const QString& home, const QString& fileName);
// The lines of the page-render service's timing log below home (written with
// QUARN_RENDER_TIMINGS=1) about used render slots: "slot timing|clear=..|kept=1" for one cleared
// for the next page, "..|kept=0|why=.." for one replaced.
QStringList RenderSlotLines(const QString& home);
