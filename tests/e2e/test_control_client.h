#pragma once
// The end-to-end tests' side of the program's test channel (app/test_control.h): what the running
// program's windows show, read over the local socket named by QUARN_TEST_CONTROL.
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// What the channel reports of one control.
struct TItem {
    QString Kind, Text;
    QRect Rect;
    QStringList Extra;
    QPoint Centre() const { return Rect.center(); }
    QString Link() const { return Extra.value(0); }
    bool Folder() const { return Extra.value(1) == "1"; }
    bool Picture() const { return Extra.value(2) == "1"; }
    bool Pending() const { return Extra.value(3) == "1"; }
    // A view's tile drawn lit as the place where the drag under the pointer would drop.
    bool Lit() const { return Kind == "tile" && Extra.value(4) == "1"; }
    // A stack tile's picture as drawn now and its title line, on the screen.
    QRect PictureRect() const { return RectAt(4); }
    QRect TitleRect() const { return RectAt(5); }

private:
    QRect RectAt(int Index) const {
        const QStringList v = Extra.value(Index).split(',');
        return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
    }
};

class TTestControlClient {
public:
    explicit TTestControlClient(QString Path = {}) : FPath(std::move(Path)) {}
    void SetPath(const QString& Path) { FPath = Path; }

    // What the program's windows show now (empty while the program does not answer).
    std::vector<TItem> List() const { return Ask().value_or(std::vector<TItem>{}); }
    // The same, or nothing when the program did not answer (an answer may hold no item).
    std::optional<std::vector<TItem>> Ask() const {
        QLocalSocket socket;
        socket.connectToServer(FPath);
        if (!socket.waitForConnected(5000))
            return {};
        socket.write("list\n");
        socket.flush();
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        while (!reply.endsWith(".\n") && t.elapsed() < 20000 &&
               socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(200);
            reply += socket.readAll();
        }
        reply += socket.readAll();
        if (!reply.endsWith(".\n"))
            return std::nullopt;
        std::vector<TItem> items;
        for (const QByteArray& raw : reply.split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split('\t');
            if (f.size() < 6)
                continue;
            items.push_back(
                {f[0], f[1], QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()), f.mid(6)});
        }
        return items;
    }
    std::optional<TItem> Find(const QString& Kind, const QString& Text, bool Exact = true) const {
        for (const TItem& i : List())
            if (i.Kind == Kind && (Exact ? i.Text == Text : i.Text.contains(Text, Qt::CaseInsensitive)))
                return i;
        return std::nullopt;
    }
    std::optional<TItem> WaitItem(const QString& Kind, const QString& Text, bool Exact = true,
                                  int Ms = 60000) const {
        std::optional<TItem> found;
        WaitFor([&] { return (found = Find(Kind, Text, Exact)).has_value(); }, Ms);
        return found;
    }
    // Items as "kind 'text'" lines, for a failed assertion's message.
    static std::string Describe(const std::vector<TItem>& Items) {
        QString out;
        for (const TItem& i : Items)
            out += QStringLiteral("\n  %1 '%2'").arg(i.Kind, i.Text.left(60));
        return Items.empty() ? std::string(" (nothing)") : out.toStdString();
    }
    std::optional<TItem> TileWithLink(const QString& Kind, const QString& Link) const {
        for (const TItem& i : List())
            if (i.Kind == Kind && i.Link() == Link)
                return i;
        return std::nullopt;
    }

private:
    QString FPath;
};
