#pragma once
// The question with two answers whose captions the caller sets: a plain modal dialog (dialog
// border, client 504 x 189, centred on the screen) with the question word-wrapped and centred
// above the two buttons. The caller sets the title, the question, the captions and the default
// button, shows it modally and reads the answer.
#include "ui/forms.h"
#include "ui/std_controls.h"

// A dialog's answer button: anchored to the bottom right, in the tab order, ending the dialog
// with result.
TButton* MakeDialogButton(TForm* form, const QString& name, const TRect& r, TModalResult result);

// btnOne ends the dialog with QuestionResultOne, btnTwo with QuestionResultTwo; closing the window
// otherwise ends it with mrCancel.
constexpr TModalResult QuestionResultOne = 1001;
constexpr TModalResult QuestionResultTwo = 1002;
class TQuestionForm : public TForm {
public:
    TQuestionForm();
    TLabel* lblQuestion = nullptr;
    TButton* btnOne = nullptr;
    TButton* btnTwo = nullptr;
    // Widens the two buttons alike to hold the longer caption (they are never narrower than
    // made) and centres them under the question; the caller calls it once the captions are set.
    void FitButtonsToCaptions();
};
