#include "app/test_control.h"

#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/forms_manager.h"

#include "common/base/logger.h"
#include "common/db/db_open_guard.h"
#include "search/index_favorites_writer.h"
#include "skin/skin_controls.h"
#include "skin/view_controls.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/std_controls.h"
#include "views/fav_item_controls.h"
#include "views/thumbnail_tile_base.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<QLocalServer> g_server;

QString Clean(QString Text) {
    Text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Text.remove(QLatin1Char('&'));
    return Text;
}

QString Line(const QString& Kind, const QString& Text, const QRect& Screen, const QStringList& Extra = {}) {
    QStringList fields{Kind,
                       Clean(Text),
                       QString::number(Screen.x()),
                       QString::number(Screen.y()),
                       QString::number(Screen.width()),
                       QString::number(Screen.height())};
    for (const QString& e : Extra)
        fields << Clean(e);
    return fields.join(QLatin1Char('\t'));
}

QRect ScreenRect(const TControl* Control) {
    return QRect(Control->ClientToScreen(QPoint(0, 0)), QSize(Control->Width(), Control->Height()));
}

// The control layer's windowless items: labels, skinned buttons and the favorites' tiles.
void ListControls(TWinControl* Parent, QStringList& Out) {
    for (int i = 0; i < Parent->ControlCount(); ++i) {
        TControl* c = Parent->Controls(i);
        if (!c || !c->Visible() || c->Width() <= 0 || c->Height() <= 0)
            continue;
        const QRect r = ScreenRect(c);
        if (auto* tile = dynamic_cast<TThumbnailLook*>(c)) {
            // Then the picture's rectangle as drawn now and the title line's, on the screen.
            auto part = [tile](const TRect& Part) {
                const QPoint at = tile->ClientToScreen(QPoint(Part.Left, Part.Top));
                return QStringLiteral("%1,%2,%3,%4")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(Part.Width())
                    .arg(Part.Height());
            };
            Out << Line(QStringLiteral("stacktile"), tile->GetName(), r,
                        {tile->GetLink(), QStringLiteral("0"), tile->GetThumbnail() ? "1" : "0",
                         tile->GetRefreshSite() ? "1" : "0", part(tile->ImageRect), part(tile->NameRect)});
        } else if (auto* item = dynamic_cast<TViewItemLook*>(c)) {
            const bool folder = dynamic_cast<TViewItemFolderControl*>(c) != nullptr;
            Out << Line(QStringLiteral("tile"), item->GetName(), r,
                        {item->GetLink(), folder ? "1" : "0", item->GetThumbnail() ? "1" : "0",
                         item->GetRefreshSite() ? "1" : "0", item->GetDropHighlight() ? "1" : "0"});
        } else if (auto* bar = dynamic_cast<TNavigationBarLook*>(c)) {
            if (bar->BackEnabled && !bar->BackRect.IsEmpty())
                Out << Line(QStringLiteral("button"), QStringLiteral("Back"),
                            QRect(c->ClientToScreen(QPoint(bar->BackRect.Left, bar->BackRect.Top)),
                                  QSize(bar->BackRect.Width(), bar->BackRect.Height())),
                            {QStringLiteral("0")});
        } else if (auto* label = dynamic_cast<TLabel*>(c)) {
            Out << Line(QStringLiteral("label"), label->Caption(), r);
        } else if (auto* option = dynamic_cast<TSingleOptionButton*>(c)) {
            // A tile's option button shows a picture only: named by its hint.
            Out << Line(QStringLiteral("button"), option->Hint, r, {QStringLiteral("0")});
        } else if (auto* skinned = dynamic_cast<TSkinGraphicControlWE*>(c)) {
            const QString text = skinned->Caption().isEmpty() ? c->Name : skinned->Caption();
            if (!text.isEmpty())
                Out << Line(QStringLiteral("button"), text, r, {QStringLiteral("0")});
        }
        if (auto* win = dynamic_cast<TWinControl*>(c); win && win->Showing())
            ListControls(win, Out);
    }
}

QStringList List() {
    QStringList out;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto* menu = qobject_cast<QMenu*>(top)) {
            for (QAction* a : menu->actions())
                if (a->isVisible() && !a->isSeparator())
                    out << Line(QStringLiteral("menu"), a->text(),
                                QRect(menu->mapToGlobal(menu->actionGeometry(a).topLeft()),
                                      menu->actionGeometry(a).size()));
            continue;
        }
        if (top->inherits("QSystemTrayIconSys"))
            continue;
        if (auto* hint = dynamic_cast<THintWindow*>(FindControl(top))) {
            out << Line(QStringLiteral("hint"), hint->Text(), top->geometry());
            continue;
        }
        out << Line(QStringLiteral("window"), top->windowTitle(), top->frameGeometry());
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                out << Line(QStringLiteral("button"), b->text(), r, {b->isChecked() ? "1" : "0"});
            else if (auto* l = qobject_cast<QLabel*>(w))
                out << Line(QStringLiteral("label"), l->text(), r);
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                out << Line(QStringLiteral("edit"), e->text(), r);
            else if (auto* p = qobject_cast<QProgressBar*>(w))
                out << Line(QStringLiteral("progress"), QString::number(p->value()), r);
        }
        // Every control tree in the window: the form itself, or forms placed into a host widget.
        QList<QWidget*> widgets{top};
        widgets += top->findChildren<QWidget*>();
        for (QWidget* w : widgets)
            if (TWinControl* root = FindControl(w); root && !root->Parent() && w->isVisible())
                ListControls(root, out);
    }
    // The strokes each favorites window handed on that have not arrived yet, shown or aside, and
    // how many follow steps after a stroke have decided where the keyboard stays.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TFavoritesWindowForm*>(FindControl(top))) {
            out << Line(QStringLiteral("keysontheirway"), QString::number(form->KeysOnTheirWay()),
                        top->geometry());
            out << Line(QStringLiteral("keyfollow"), QString::number(form->FollowSteps()), top->geometry());
        }
    if (TFormsManager* manager = FormsManager())
        for (THostWindowHandle host : manager->Hosts())
            if (std::unique_ptr<IHostWindow> w = BrowserWindowHost().Windows().Window(host)) {
                // And whether its page last told it has the keyboard (1, 0, -1 not told).
                int64_t changedMs = 0;
                bool whileActive = false;
                const int keyboard = w->PageKeyboardReport(changedMs, whileActive);
                // How many keyboard reports of its pages it took, and the manager's follow steps so
                // far: a test that checks that something does not happen first waits for the
                // manager to have looked at a report made after its step.
                out << Line(QStringLiteral("pagearea"), QString::number(host), w->ContentRect(),
                            {w->ContentKnown() ? "1" : "0", QString::number(keyboard),
                             QString::number(w->PageKeyboardReports()),
                             QString::number(manager->FollowSteps())});
            }
    return out;
}

} // namespace

void StartTestControl() {
    const QString path = qEnvironmentVariable("QUARN_TEST_CONTROL");
    if (path.isEmpty() || g_server)
        return;
    // A test that starves the database check gives it a short whole time (and the processor and
    // file bounds of a small file).
    bool wallGiven = false;
    const int wall = qEnvironmentVariableIntValue("QUARN_TEST_CHECK_WALL_SECONDS", &wallGiven);
    if (wallGiven && wall > 0) {
        TDatabaseCheckBounds bounds = DatabaseCheckBounds(0);
        bounds.WallSeconds = wall;
        SetDatabaseCheckBoundsForTests(bounds);
    }
    if (!qEnvironmentVariableIsEmpty("QUARN_TEST_SLOW_INDEX_LOOK"))
        TQRNIndexWriter::SetSlowLookForTests(true);
    QFile::remove(path);
    g_server = std::make_unique<QLocalServer>();
    g_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!g_server->listen(path)) {
        ErrorLog(QStringLiteral("StartTestControl"), g_server->errorString());
        g_server.reset();
        return;
    }
    QObject::connect(g_server.get(), &QLocalServer::newConnection, [] {
        while (QLocalSocket* socket = g_server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray command = socket->readLine().trimmed();
                QStringList lines;
                if (command == "list")
                    lines = List();
                lines << QStringLiteral(".");
                socket->write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
}

void StopTestControl() {
    g_server.reset();
}

void TestPausePoint(const char* Point) {
    if (qEnvironmentVariableIsEmpty("QUARN_TEST_CONTROL") ||
        qEnvironmentVariable("QUARN_TEST_PAUSE_AT") != QLatin1String(Point))
        return;
    const QByteArray line = QByteArrayLiteral("Quarnhive paused at ") + Point + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    for (;;)
        ::pause();
}
