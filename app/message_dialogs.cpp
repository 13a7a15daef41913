#include "app/message_dialogs.h"

#include "core/global_texts.h"
#include "platform/processes.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <memory>

namespace {

TMessageFormRunner& runner() {
    static TMessageFormRunner r;
    return r;
}

void MakeDialogWindow(TForm* form, const QString& caption, int clientWidth, int clientHeight) {
    // The size first: a fixed border keeps the size the form has when the border is set.
    form->SetBounds(0, 0, clientWidth, clientHeight);
    form->SetBorderStyle(bsDialog);
    form->SetBorderIcons(biSystemMenu);
    form->SetCaption(caption);
    form->Position = poScreenCenter;
}

TButton* MakeButton(TForm* form, const QString& name, const QString& caption, const TRect& r,
                    TModalResult result) {
    TButton* b = MakeDialogButton(form, name, r, result);
    b->SetCaption(caption);
    return b;
}

} // namespace

TMessageWithOptionForm::TMessageWithOptionForm() {
    Name = QStringLiteral("MessageWithOptionForm");
    MakeDialogWindow(this, QString(), 598, 193);
    lblMessage = new TLabel(this);
    lblMessage->Name = QStringLiteral("lblMessage");
    lblMessage->AutoSize = false;
    lblMessage->WordWrap = true;
    lblMessage->Layout = tlCenter;
    lblMessage->SetBounds(16, 12, 566, 120);
    lblMessage->SetAnchors(akLeft | akTop | akRight | akBottom);
    chkDontShowAgain = new TCheckBox(this);
    chkDontShowAgain->Name = QStringLiteral("chkDontShowAgain");
    // The texts of the applied language.
    chkDontShowAgain->SetCaption(GlobalText(QStringLiteral("Strings"), 28));
    chkDontShowAgain->SetBounds(16, 160, 300, 17);
    chkDontShowAgain->SetAnchors(akLeft | akBottom);
    chkDontShowAgain->SetTabStop(true);
    btnYes = MakeButton(this, QStringLiteral("btnYes"), GlobalText(QStringLiteral("Strings"), 26),
                        Bounds(416, 156, 75, 25), mrYes);
    btnNo = MakeButton(this, QStringLiteral("btnNo"), GlobalText(QStringLiteral("Strings"), 27),
                       Bounds(503, 156, 75, 25), mrNo);
    btnNo->Cancel = true;
}

QString MessageShowSettingPath(const QString& Key) {
    return QStringLiteral("Messages\\") + Key + QStringLiteral("\\Show");
}

QString MessageBoxButtonCaption(int Answer) {
    // The answer's key among the program's texts.
    static constexpr struct {
        int Answer, Key;
    } Keys[] = {{IDOK, 1},     {IDCANCEL, 2}, {IDYES, 26},   {IDNO, 27},
                {IDRETRY, 30}, {IDABORT, 31}, {IDIGNORE, 32}};
    for (const auto& k : Keys)
        if (k.Answer == Answer)
            return GlobalText(QStringLiteral("Strings"), k.Key);
    return QString();
}

int ShowMessageWithOption(const QString& Key, const QString& Title, const QString& Text, int DefaultResult) {
    bool show = true;
    if (OptionsManager)
        show = OptionsManager->ReadBoolean(MessageShowSettingPath(Key), true);
    if (!show)
        return DefaultResult;
    auto form = std::make_unique<TMessageWithOptionForm>();
    form->SetCaption(Title);
    form->lblMessage->SetCaption(Text);
    form->btnYes->SetDefault(true);
    std::weak_ptr<bool> alive = form->Alive();
    const TMessageFormRunner run = runner();
    const TModalResult result = run ? run(form.get()) : form->ShowModal();
    if (alive.expired()) { // freed while it ran: nothing of it may be touched
        (void)form.release();
        return mrCancel;
    }
    if (form->chkDontShowAgain->Checked() && OptionsManager)
        OptionsManager->WriteBoolean(MessageShowSettingPath(Key), false);
    return result;
}

void SetMessageFormRunner(TMessageFormRunner r) {
    runner() = std::move(r);
}

QString ProgramEndedAtOnceText(const TProgramEndedAtOnce& Facts) {
    QString text =
        FormatGlobalText(GlobalText(QStringLiteral("Strings"), 35), QFileInfo(Facts.Program).fileName());
    // Its own words, the last three lines: what the person may act on ("run without the sandbox").
    const QStringList lines = Facts.LastWords.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString words = lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char('\n'));
    if (!words.isEmpty())
        text += QStringLiteral("\n\n") + words;
    return text;
}

void ShowProgramEndedAtOnce(const TProgramEndedAtOnce& Facts) {
    static bool showing = false;
    if (showing)
        return; // logged; one message at a time
    showing = true;
    MessageBox(nullptr, ProgramEndedAtOnceText(Facts), QStringLiteral("Quarn Favorites"),
               MB_OK | MB_ICONWARNING);
    showing = false;
}

void ReportProgramsEndedAtOnce(bool On) {
    if (!On) {
        SetProgramEndedAtOnceHandler(nullptr);
        return;
    }
    SetProgramEndedAtOnceHandler([](const TProgramEndedAtOnce& Facts) {
        // Not inside the watch's own call: the message waits for the person.
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(0, app, [Facts] { ShowProgramEndedAtOnce(Facts); });
    });
}
