#include "ui/dialogs.h"

#include "ui/controls.h"
#include "ui/forms.h"

#include "common/base/logger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {
TMessageBoxHandler GHandler;
TMessageBoxButtonCaptions GButtonCaptions;
TOpenPictureHandler GPictureHandler;

// Whether a window manager runs on the X server of connection c with the root window root.
bool WindowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
    std::free(r);
    return runs;
}
// Steps a message box aside for the modal window that blocks it, and brings it back when it is
// answerable again.
class TBlockedQuestionKeeper : public QObject {
public:
    explicit TBlockedQuestionKeeper(QWidget* Box) : FBox(Box) { Box->installEventFilter(this); }
    ~TBlockedQuestionKeeper() override {
        if (FBox)
            FBox->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != FBox.data())
            return false;
        if (Event->type() == QEvent::WindowBlocked) {
            // The blocking window is being shown: once it is, it is kept above the question.
            QTimer::singleShot(0, this, [this] {
                QPointer<QWidget> blocker = QApplication::activeModalWidget();
                if (!FBox || !blocker || blocker == FBox || !blocker->isVisible())
                    return;
                KeepAboveWindow(blocker, FBox.data());
                blocker->raise();
            });
        } else if (Event->type() == QEvent::WindowUnblocked) {
            KeepAboveProgramWindows(FBox.data());
            FBox->raise();
            FBox->activateWindow();
        }
        return false;
    }

private:
    QPointer<QWidget> FBox;
};

} // namespace

namespace {
// Makes Window (one of the program's shown top-level windows) transient for the window Parent
// gives (from the root window), under a window manager on X11; nothing otherwise.
void SetTransientFor(QWidget* Window, const std::function<xcb_window_t(xcb_window_t Root)>& Parent) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !Window || !Window->isWindow() || !Window->isVisible())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t window = xcb_window_t(Window->winId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const xcb_window_t root = tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(tree);
    if (root == XCB_WINDOW_NONE || !WindowManagerRuns(c, root))
        return;
    const xcb_window_t parent = Parent(root);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &parent);
    xcb_flush(c);
}
} // namespace

void KeepAboveWindow(QWidget* Window, QWidget* Below) {
    if (!Below || !Below->isWindow() || !Below->isVisible())
        return;
    SetTransientFor(Window, [Below](xcb_window_t) { return xcb_window_t(Below->winId()); });
}

void KeepAboveProgramWindows(QWidget* Window) {
    // Transient for the root window: for the window manager, transient for every window of the
    // program's group (Qt puts all of the program's windows into one).
    SetTransientFor(Window, [](xcb_window_t Root) { return Root; });
}

void SetOpenPictureHandler(TOpenPictureHandler handler) {
    GPictureHandler = std::move(handler);
}

QString PictureFileFilter() {
    QStringList patterns;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    return QStringLiteral("Pictures (%1);;All files (*)").arg(patterns.join(u' '));
}

bool OpenPictureDialog(TWinControl* owner, QString& fileName, const QString& title) {
    const QString filter = PictureFileFilter();
    QString chosen;
    if (GPictureHandler)
        chosen = GPictureHandler(fileName, filter);
    else
        chosen = QFileDialog::getOpenFileName(owner ? owner->Widget() : nullptr,
                                              title.isEmpty() ? QStringLiteral("Open Picture") : title,
                                              fileName, filter);
    if (chosen.isEmpty())
        return false;
    // What is returned must be a picture the program can read, whatever its name says.
    QImageReader reader(chosen);
    if (!reader.canRead()) {
        ErrorLog(QStringLiteral("OpenPictureDialog"), chosen + QStringLiteral(": not a readable picture"));
        return false;
    }
    fileName = chosen;
    return true;
}

void SetMessageBoxButtonCaptions(TMessageBoxButtonCaptions captions) {
    GButtonCaptions = std::move(captions);
}

void CaptionMessageBoxButtons(QMessageBox& Box) {
    if (!GButtonCaptions)
        return;
    static constexpr struct {
        QMessageBox::StandardButton Button;
        int Id;
    } Answers[] = {{QMessageBox::Ok, IDOK},        {QMessageBox::Cancel, IDCANCEL},
                   {QMessageBox::Yes, IDYES},      {QMessageBox::No, IDNO},
                   {QMessageBox::Retry, IDRETRY},  {QMessageBox::Abort, IDABORT},
                   {QMessageBox::Ignore, IDIGNORE}};
    for (const auto& a : Answers)
        if (QAbstractButton* button = Box.button(a.Button))
            if (const QString caption = GButtonCaptions(a.Id); !caption.isEmpty())
                button->setText(caption);
}

void SetMessageBoxHandler(TMessageBoxHandler handler) {
    GHandler = std::move(handler);
}

int MessageBox(TWinControl* owner, const QString& text, const QString& caption, UINT flags) {
    if (GHandler)
        return GHandler(text, caption, flags);
    // The box belongs to its owner's window: the window system keeps it above that window, and
    // a window that stays on top gets a box that does too. The owner may be freed while the box
    // waits (its loop lets notices through), and the box with it: the box lives on the heap.
    QWidget* parent = owner ? owner->Widget() : nullptr;
    QPointer<QMessageBox> box = new QMessageBox(parent);
    if (parent && (parent->window()->windowFlags() & Qt::WindowStaysOnTopHint))
        flags |= MB_TOPMOST;
    box->setWindowTitle(caption);
    box->setText(text);
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct B {
        QMessageBox::StandardButton Button;
        int Id;
    };
    std::vector<B> buttons;
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_RETRYIGNORE:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons)
        set |= b.Button;
    box->setStandardButtons(set);
    CaptionMessageBoxButtons(*box);
    const size_t def = (flags & 0xF00) / 0x100;
    if (def < buttons.size())
        box->setDefaultButton(buttons[def].Button);
    if (flags & MB_TOPMOST)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    KeepModalWindowsAbove();
    // Once shown (Qt sets the window's owner as it shows it), the question is kept above all of
    // the program's windows, those that open or come to the front while it waits too. A modal
    // window that opens later (a window of the tray menu) blocks the question: that window is kept
    // above the question, so the question never covers the window it must wait for.
    QTimer::singleShot(0, box.data(), [box] { KeepAboveProgramWindows(box.data()); });
    TBlockedQuestionKeeper keeper(box.data());
    const int r = box->exec();
    delete box.data(); // nothing when it went with its owner
    for (const B& b : buttons)
        if (b.Button == r)
            return b.Id;
    return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

// Closes the visible modal windows: a dialog is rejected (a question counts as not answered
// yes), the program's own forms are asked to close, which ends their modal loop with mrCancel.
void CloseModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QList<QPointer<QWidget>> modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            modal << w;
    // All at once: the loops of windows opened over others end one after the other as control
    // gets back to each of them.
    for (const QPointer<QWidget>& w : modal) {
        if (!w || !w->isVisible())
            continue; // freed or hidden by an earlier one's close
        if (auto* dialog = qobject_cast<QDialog*>(w.data()))
            dialog->reject();
        else
            w->close();
    }
}
