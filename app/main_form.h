#pragma once
// The manager's main form: hidden for the whole run. Its creation does the start-up (settings
// store and data folder, log, language files, the main form's messages) and it reacts to the
// broadcasts of later starts: ExitMessage ends the program, SecondInstanceMessage opens the local
// page in the default browser.
#include "platform/window_messages.h"

#include <QObject>
#include <QString>

class TMainForm : public QObject {
public:
    TMainForm();
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return FHandle; }

    // Fills LangFiles, chooses and applies a file.
    void LoadLanguageFiles();
    void ApplyLanguage(int Index);

    // The page the running instance opens on a second start.
    static const QString LocalPageAddress;

private:
    void FormCreate();
    void DefaultHandler(TMessage& Message);

    HWND FHandle = 0;
};

extern TMainForm* MainForm;
