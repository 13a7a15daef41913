#include "script_driver.h"

#include "converter/forms/conv_main_form.h"
#include "ui/dialogs.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {

// Shown and reachable: every parent visible, and every tab sheet on the way the active page of
// its page control.
bool OnScreen(TControl* Control) {
    for (TControl* c = Control; c; c = c->Parent()) {
        if (auto* sheet = dynamic_cast<TTabSheet*>(c)) {
            if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet)
                return false;
        } else if (!c->Visible() && !dynamic_cast<TForm*>(c)) {
            return false;
        }
    }
    return true;
}

int SafeAnswer(UINT flags) {
    switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_RETRYCANCEL:
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_RETRYIGNORE:
        return IDIGNORE;
    default:
        return IDOK;
    }
}

} // namespace

TScriptDriver::TScriptDriver(Quarnshift::TMainForm& Form, const QStringList& Lines, int StepLimitMs,
                             std::function<void(const QString&)> Output)
    : FForm(Form), FLines(Lines), FStepLimitMs(StepLimitMs), FOutput(std::move(Output)) {
    SetMessageBoxHandler([this](const QString& text, const QString&, UINT flags) {
        FOutput(QStringLiteral("box: ") +
                QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" | ")));
        return SafeAnswer(flags);
    });
    FForm.OnPageActivated = [this](const QString& page) { FOutput(QStringLiteral("page: ") + page); };
    FStepStart = QDateTime::currentMSecsSinceEpoch();
    FTimer = new QTimer();
    QObject::connect(FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer->start(50);
}

TScriptDriver::~TScriptDriver() {
    delete FTimer;
    FForm.OnPageActivated = nullptr;
    SetMessageBoxHandler(nullptr);
}

bool TScriptDriver::ReadScript(const QString& File, QStringList& Lines, QString& Error) {
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("The script %1 cannot be read").arg(File);
        return false;
    }
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString step = line.trimmed();
        if (!step.isEmpty() && !step.startsWith(u'#'))
            Lines << step;
    }
    return true;
}

void TScriptDriver::Tick() {
    // One step a tick, so what a step posted (the page's action) runs before the next step, as
    // it would between two clicks of a person; a step runs handlers with nested loops, so the
    // timer waits for it.
    FTimer->stop();
    if (FNext >= FLines.size())
        return;
    if (Step(FLines[FNext])) {
        FOutput(QStringLiteral("done: ") + FLines[FNext].section(u' ', 0, 1));
        ++FNext;
        FStepStart = QDateTime::currentMSecsSinceEpoch();
        if (FNext < FLines.size())
            FTimer->start(50);
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - FStepStart > FStepLimitMs) {
        FOutput(QStringLiteral("script: the step \"%1\" did not become possible").arg(FLines[FNext]));
        QCoreApplication::exit(3);
        return;
    }
    FTimer->start(50);
}

bool TScriptDriver::Step(const QString& Line) {
    const QString verb = Line.section(u' ', 0, 0);
    const QString name = Line.section(u' ', 1, 1);
    const QString rest = Line.section(u' ', 2);
    if (verb == QStringLiteral("wait"))
        return FForm.ActivePageName() == name;
    TControl* control = FForm.FindControl(name);
    if (!control)
        return false;
    if (verb == QStringLiteral("show")) {
        auto* sheet = dynamic_cast<TTabSheet*>(control);
        if (!sheet || !sheet->PageControl() || !OnScreen(sheet->PageControl()))
            return false;
        sheet->PageControl()->SetActivePage(sheet);
        return true;
    }
    if (!OnScreen(control) || !control->Enabled())
        return false;
    if (verb == QStringLiteral("click")) {
        control->Click();
        return true;
    }
    if (verb == QStringLiteral("set")) {
        auto* edit = dynamic_cast<TEdit*>(control);
        if (!edit)
            return false;
        edit->SetText(rest);
        return true;
    }
    if (verb == QStringLiteral("check")) {
        auto* box = dynamic_cast<TCheckBox*>(control);
        if (!box)
            return false;
        box->SetChecked(rest.trimmed() == QStringLiteral("1"));
        if (box->OnClick)
            box->OnClick(box);
        return true;
    }
    return false;
}
