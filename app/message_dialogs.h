#pragma once
// Two plain modal dialogs: a Yes/No message the user can silence for good with a check box
// (ShowMessageWithOption), and a question with two answer buttons whose captions the caller sets
// (TQuestionForm, ui/question_form.h, which the exchange windows ask through as well).
#include "ui/forms.h"
#include "ui/question_form.h"
#include "ui/std_controls.h"

#include <functional>

// The Yes/No message with "Don't show this message again" (client 598 x 193, centred on screen).
class TMessageWithOptionForm : public TForm {
public:
    TMessageWithOptionForm();
    TLabel* lblMessage = nullptr;
    TCheckBox* chkDontShowAgain = nullptr;
    TButton* btnYes = nullptr; // mrYes (6)
    TButton* btnNo = nullptr;  // mrNo (7)
};

// The setting that silences a message: "Messages\<Key>\Show" (Boolean, default true).
QString MessageShowSettingPath(const QString& Key);

// The caption of a message box's button in the applied language, by the answer the button gives
// (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY, IDABORT, IDIGNORE); empty for another answer.
QString MessageBoxButtonCaption(int Answer);

// Shows the message unless the user silenced it for Key; the answer is mrYes, mrNo or mrCancel
// (window closed otherwise). A silenced message returns DefaultResult without showing anything.
// A checked "Don't show again" stores false whatever the answer. Without a settings store the
// message always shows and the check box has no lasting effect.
int ShowMessageWithOption(const QString& Key, const QString& Title, const QString& Text, int DefaultResult);

// How the message form is run modally (the person in front of the screen is outside the program);
// tests drive the real form through this. Null restores TForm::ShowModal.
using TMessageFormRunner = std::function<TModalResult(TMessageWithOptionForm*)>;
void SetMessageFormRunner(TMessageFormRunner runner);

// The message that tells the person a browser (or the opener of addresses) the program started
// ended at once with an error, so the page did not open: the text [Strings] 35 of the applied
// language with the program's name, then the last lines it wrote. Shown with MessageBox; while
// one is open, further failures are only logged.
struct TProgramEndedAtOnce;
QString ProgramEndedAtOnceText(const TProgramEndedAtOnce& Facts);
void ShowProgramEndedAtOnce(const TProgramEndedAtOnce& Facts);
// Makes every watched start (platform/processes.h) report through ShowProgramEndedAtOnce, shown
// from the main thread's event loop once the watch has done its work; Off restores the log alone.
void ReportProgramsEndedAtOnce(bool On);
