#pragma once
// A whole manager start-up for the main form's tests: a temporary HOME and a temporary program
// folder holding the language files, the page and the default skin (and options.xml in portable
// mode), a fresh favorites database already in the data folder, a free loopback port, captured
// message boxes and a simulated browser-window host. The services are the program's own except
// for the windows, which only write their name into Calls.
#include "app/main_form.h"
#include "support/temp_home.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TMainFormRun {
public:
    explicit TMainFormRun(bool Portable = false);
    ~TMainFormRun();

    // The program folder with a trailing "/" and the data folder the start-up will choose.
    QString ProgramFolderPath() const;
    QString DataFolderPath() const;
    QString HomePath() const { return FHome.path(); }

    TMainFormServices Services();
    TMainForm& Start(TMainFormServices Services);
    TMainForm& Start() { return Start(Services()); }
    TMainForm* Form() const { return FForm.get(); }
    // FinalizeModules and the form's destruction, as the program ends.
    void Stop();

    // The lines of the data folder's debug.log or error.log (UTF-16 text), fields joined by "|".
    QStringList LogLines(const QString& FileName) const;

    QStringList Boxes; // texts of the message boxes shown
    QStringList Calls; // the windows the services were asked for, in order
    int Port = 0;

private:
    TempHome FHome;
    QTemporaryDir FProgram;
    bool FPortable;
    std::unique_ptr<TMainForm> FForm;
};
