#pragma once
// A whole manager start-up for the main form's tests: a temporary HOME and a temporary program
// folder holding the language files, the page and the default skin (and options.xml in portable
// mode), a fresh favorites database already in the data folder, a free loopback port, captured
// message boxes and a simulated browser-window host. The services are the program's own except
// for the windows, which only write their name into Calls, and the browser: the addresses the
// program would open are kept in Opened (no browser is ever started).
#include "app/main_form.h"
#include "support/temp_home.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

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

    // The addresses handed to the browser so far (from any thread), kept by the opener hook the
    // fixture installs; a test that puts its own hook in place puts this one back with
    // InstallOpenerHook.
    QStringList Opened() const;
    void InstallOpenerHook();

    QStringList Boxes; // texts of the message boxes shown
    QStringList Calls; // the windows the services were asked for, in order
    int Port = 0;

private:
    mutable std::mutex FOpenedLock;
    QStringList FOpened;
    TempHome FHome;
    QTemporaryDir FProgram;
    bool FPortable;
    std::unique_ptr<TMainForm> FForm;
};
