#pragma once
// Two plain modal dialogs: a Yes/No message the user can silence for good with a check box
// (ShowMessageWithOption), and a question with two answer buttons whose captions the caller sets.
#include "ui/forms.h"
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

// A question with two answers: btnOne ends with QuestionResultOne, btnTwo with QuestionResultTwo,
// closing the window otherwise with mrCancel (client 504 x 189, centred on screen).
constexpr TModalResult QuestionResultOne = 1001;
constexpr TModalResult QuestionResultTwo = 1002;
class TQuestionForm : public TForm {
public:
    TQuestionForm();
    TLabel* lblQuestion = nullptr;
    TButton* btnOne = nullptr;
    TButton* btnTwo = nullptr;
};

// The setting that silences a message: "Messages\<Key>\Show" (Boolean, default true).
QString MessageShowSettingPath(const QString& Key);

// Shows the message unless the user silenced it for Key; the answer is mrYes, mrNo or mrCancel
// (window closed otherwise). A silenced message returns DefaultResult without showing anything.
// A checked "Don't show again" stores false whatever the answer. Without a settings store the
// message always shows and the check box has no lasting effect.
int ShowMessageWithOption(const QString& Key, const QString& Title, const QString& Text, int DefaultResult);

// How the message form is run modally (the person in front of the screen is outside the program);
// tests drive the real form through this. Null restores TForm::ShowModal.
using TMessageFormRunner = std::function<TModalResult(TMessageWithOptionForm*)>;
void SetMessageFormRunner(TMessageFormRunner runner);
