#pragma once
// Message boxes with the Windows flags and answers.
#include "ui/messages.h"

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;
class TWinControl;

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
               MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100,
               MB_DEFBUTTON3 = 0x200, MB_APPLMODAL = 0x0, MB_TOPMOST = 0x40000;
// Retry and Ignore (no Windows value: the old class library's button set [Retry, Ignore]).
constexpr UINT MB_RETRYIGNORE = 0x7;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Shows a modal message box and returns the answer (IDOK, IDYES, ...). Under a window manager
// (X11) the box stays above all of the program's windows while it waits, also those that open or
// come to the front later, and above no other program's window; only a modal window that opens
// while it waits (and so blocks it) comes above it, until that window closes.
int MessageBox(TWinControl* owner, const QString& text, const QString& caption, UINT flags);

// The captions of a message box's buttons, by the answer each gives (IDOK, IDCANCEL, IDYES, IDNO,
// IDRETRY, IDABORT, IDIGNORE), asked each time a box is shown: the program gives the texts of its
// language. Without it, or for an empty caption, a button keeps the toolkit's own caption.
using TMessageBoxButtonCaptions = std::function<QString(int answer)>;
void SetMessageBoxButtonCaptions(TMessageBoxButtonCaptions captions);
// Gives the buttons of Box (one the program builds itself, not through MessageBox) those captions.
void CaptionMessageBoxButtons(QMessageBox& Box);

// Under a window manager on X11, makes Window (one of the program's shown top-level windows) stay
// above all of the program's other windows, not above other programs' windows (it becomes
// transient for the program's window group). Nothing without a window manager, where the owner Qt
// gave the window stays (and KeepModalWindowsAbove raises a waiting window), or on other displays.
void KeepAboveProgramWindows(QWidget* Window);
// Under a window manager on X11, keeps Window (shown) above Below (shown): it becomes transient for
// Below (a modal window over the question it blocks). Nothing without a window manager or on other
// displays.
void KeepAboveWindow(QWidget* Window, QWidget* Below);

// Closes the visible modal windows (a program that must end now, on a termination signal): a
// dialog is rejected (a question counts as not answered yes), the program's own forms are asked
// to close, which ends their modal loop with mrCancel.
void CloseModalWindows();

// Tests answer message boxes through this (the person in front of the screen is outside the
// program); null restores the real dialog.
using TMessageBoxHandler = std::function<int(const QString& text, const QString& caption, UINT flags)>;
void SetMessageBoxHandler(TMessageBoxHandler handler);

// The open-picture dialog: lets the user choose one picture file of a format the program reads.
// True with the chosen file's path in fileName (which also gives the folder and file to start
// from); false when cancelled or when the chosen file is not a readable picture.
bool OpenPictureDialog(TWinControl* owner, QString& fileName, const QString& title = QString());
// Tests choose the file through this (null restores the real dialog); it returns the path or an
// empty string for cancel.
using TOpenPictureHandler = std::function<QString(const QString& startFile, const QString& filter)>;
void SetOpenPictureHandler(TOpenPictureHandler handler);
// The file-name filter of the picture formats the program reads ("Pictures (*.png *.jpg ...)").
QString PictureFileFilter();
