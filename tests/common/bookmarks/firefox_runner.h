#pragma once
// Runs Debian's firefox-esr headless on a test profile: to hold the profile as a running browser
// does, or to ask Firefox itself about the profile's database through its remote protocol
// (Marionette, on a loopback port Firefox picks and names in the profile).
//
// Every run is bounded in time; the browser's whole process group is killed when the object goes.
// The browser runs under another program name (a copy of its small launcher beside links to the
// rest of its folder), so that the browser-process checks of other tests running at the same time
// do not take it for the user's Firefox.
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// The firefox-esr (or firefox) program, or empty when none is installed.
QString FirefoxProgram();

class TFirefoxRun {
public:
    TFirefoxRun() = default;
    ~TFirefoxRun();
    TFirefoxRun(const TFirefoxRun&) = delete;
    TFirefoxRun& operator=(const TFirefoxRun&) = delete;

    // Starts the browser on AProfile; with ARemote it listens for remote commands with system access.
    bool Start(const QString& AProfile, bool ARemote);
    // Runs privileged script text as the body of an async function inside the browser and returns
    // what it returns (a thrown error comes back as the text "ERROR: ...").
    QJsonValue RunScript(const QString& ABody);
    // Asks the browser to quit and waits for it to end; true when it ended on its own.
    bool Quit();
    // Ends the browser at once.
    void Kill();
    QString Error() const { return FError; }

private:
    bool Connect();
    QJsonValue Command(const QString& AName, const QJsonValue& AParams);
    QByteArray ReadMessage();

    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<QTemporaryDir> FProgramDir;
    QString FProfile;
    QString FError;
    int FSocket = -1;
    int FNextId = 1;
    QByteArray FBuffer;
};
