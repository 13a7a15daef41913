#include "ui/question_form.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

TButton* MakeDialogButton(TForm* form, const QString& name, const TRect& r, TModalResult result) {
    auto* b = new TButton(form);
    b->Name = name;
    b->SetBoundsRect(r);
    b->ModalResult = result;
    b->SetAnchors(akRight | akBottom);
    b->SetTabStop(true);
    return b;
}

TQuestionForm::TQuestionForm() {
    Name = QStringLiteral("QuestionForm");
    // The size first: a fixed border keeps the size the form has when the border is set.
    SetBounds(0, 0, 504, 189);
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    lblQuestion = new TLabel(this);
    lblQuestion->Name = QStringLiteral("lblQuestion");
    lblQuestion->AutoSize = false;
    lblQuestion->WordWrap = true;
    lblQuestion->Alignment = taCenter;
    lblQuestion->Layout = tlCenter;
    lblQuestion->SetBounds(16, 12, 472, 124);
    lblQuestion->SetAnchors(akLeft | akTop | akRight | akBottom);
    btnOne = MakeDialogButton(this, QStringLiteral("btnOne"), Bounds(96, 150, 150, 25), QuestionResultOne);
    btnTwo = MakeDialogButton(this, QStringLiteral("btnTwo"), Bounds(258, 150, 150, 25), QuestionResultTwo);
}

void TQuestionForm::FitButtonsToCaptions() {
    constexpr int kMinWidth = 150, kGap = 12, kPadding = 24;
    int width = kMinWidth;
    for (TButton* b : {btnOne, btnTwo})
        width = std::max(width, QFontMetrics(b->Widget()->font()).horizontalAdvance(b->Caption()) + kPadding);
    width = std::min(width, (ClientRect().Width() - 3 * kGap) / 2);
    const int left = (ClientRect().Width() - 2 * width - kGap) / 2;
    btnOne->SetBounds(left, btnOne->Top(), width, btnOne->Height());
    btnTwo->SetBounds(left + width + kGap, btnTwo->Top(), width, btnTwo->Height());
}
