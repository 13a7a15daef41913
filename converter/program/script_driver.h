#pragma once
// Runs the wizard from a script instead of a person, for automated runs of the whole program
// ("Quarnshift --script <file>"). One step a line, done in order; a step waits until what it
// needs is on the screen:
//   click <control>        the control is shown on the active page and enabled: it is clicked
//   set <edit> <text>      the edit box gets the text (the rest of the line)
//   check <box> 0|1        the check box is set and its click handler runs
//   show <tab>             a tab sheet of an inner page control becomes the active one
//   wait <page>            the page is the active one
// Lines starting with "#" and empty lines are skipped. The script never answers for the user
// in the dark: every page shown and every message box is written to standard output ("page: ",
// "box: "), and message boxes get their safe answer (OK, Yes, Cancel of Retry/Cancel, Abort of
// Abort/Retry/Ignore, Ignore of Retry/Ignore). A step that waits more than the limit ends the program with
// code 3.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace Quarnshift {
class TMainForm;
}
class QTimer;

class TScriptDriver {
public:
    TScriptDriver(Quarnshift::TMainForm& Form, const QStringList& Lines, int StepLimitMs,
                  std::function<void(const QString&)> Output);
    ~TScriptDriver();
    // False (and a message on the output) when the file cannot be read.
    static bool ReadScript(const QString& File, QStringList& Lines, QString& Error);

private:
    void Tick();
    bool Step(const QString& Line);

    Quarnshift::TMainForm& FForm;
    QStringList FLines;
    int FNext = 0;
    int FStepLimitMs;
    qint64 FStepStart = 0;
    std::function<void(const QString&)> FOutput;
    QTimer* FTimer = nullptr;
};
