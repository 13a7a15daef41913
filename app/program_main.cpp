#include "app/program_main.h"

#include "app/browser_window_host.h"
#include "app/hints_handler.h"
#include "app/main_form.h"
#include "app/message_dialogs.h"
#include "app/test_control.h"
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_open_guard.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/xml_options_manager.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/window_messages.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
QString g_lockName;
} // namespace

bool HasExitSwitch(const QStringList& Arguments) {
    for (const QString& arg : Arguments)
        if (arg.toLower().contains(QLatin1String("exit")))
            return true;
    return false;
}

const char* const QuarnhiveLockName = "Quarnhive";

bool IsAnotherInstanceRunning(const QString& LockName, QString* Error, TInstanceLockFailure* Failure) {
    const TInstanceLockResult result = CreateInstanceLock(LockName, Error, Failure);
    if (result == TInstanceLockResult::Acquired)
        g_lockName = LockName;
    return result != TInstanceLockResult::Acquired;
}

void ReleaseSingleInstanceLock() {
    if (!g_lockName.isEmpty())
        ReleaseInstanceLock(g_lockName);
    g_lockName.clear();
}

bool PortableSettings() {
    return QFileInfo(ProgramFolder() + QStringLiteral("options.xml")).isFile();
}

std::unique_ptr<TAbstractOptionsManager> MakeSettingsStore(bool Portable) {
    if (Portable) {
        auto xml = std::make_unique<TXMLOptionsManager>();
        xml->SetFileName(ProgramFolder() + QStringLiteral("options.xml"));
        return xml;
    }
    auto registry = std::make_unique<TRegistryOptionsManager>();
    registry->SetRootKey(HKEY_CURRENT_USER);
    registry->SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
    return registry;
}

namespace {

// The person's language before the main form reads the language files: the one chosen in the
// settings (or the system's).
void LoadLanguageBeforeStart() {
    if (!LangFiles.isEmpty())
        return;
    const std::unique_ptr<TAbstractOptionsManager> store = MakeSettingsStore(PortableSettings());
    TAbstractOptionsManager* previous = OptionsManager;
    OptionsManager = store.get();
    LoadLanguageFiles();
    OptionsManager = previous;
}

// What the person reads when the lock that keeps the program from running twice cannot be made.
QString InstanceLockFailureText(const TInstanceLockFailure& Failure) {
    LoadLanguageBeforeStart();
    const QString path = QDir::toNativeSeparators(Failure.Path);
    const QString why = QString::fromLocal8Bit(std::strerror(Failure.SystemError));
    const auto text = [](int Key) { return GlobalText(QStringLiteral("Database"), Key); };
    switch (Failure.Kind) {
    case TInstanceLockFailure::lfNoRuntimeFolder:
        return text(26);
    case TInstanceLockFailure::lfFolderNotMade:
        return text(27).arg(path, why);
    case TInstanceLockFailure::lfNotFolder:
        return text(28).arg(path);
    case TInstanceLockFailure::lfOtherUser:
        return text(29).arg(path);
    case TInstanceLockFailure::lfOpenToOthers:
        return text(30).arg(path);
    case TInstanceLockFailure::lfLink:
        return text(31).arg(path);
    case TInstanceLockFailure::lfNotLockFile:
        return text(32).arg(path);
    case TInstanceLockFailure::lfNotUsable:
        break;
    }
    return text(33).arg(path, why);
}

} // namespace

TGuardResult RunSingleInstanceGuard(const QStringList& Arguments, const QString& LockName, QString* Error) {
    if (HasExitSwitch(Arguments)) {
        PostMessage(HWND_BROADCAST, ExitMessage, 0, 0);
        return TGuardResult::EndProcess;
    }
    QString error;
    TInstanceLockFailure failure;
    if (IsAnotherInstanceRunning(LockName, &error, &failure)) {
        if (!error.isEmpty()) {
            // Not "another instance runs": nothing is known to run, so nothing is woken.
            if (Error)
                *Error = InstanceLockFailureText(failure);
            return TGuardResult::Failed;
        }
        PostMessage(HWND_BROADCAST, SecondInstanceMessage, 0, 0);
        return TGuardResult::EndProcess;
    }
    return TGuardResult::Continue;
}

QString DefaultErrorLogFile() {
    const QString program = ProgramFolder();
    if (PortableSettings())
        return program + QStringLiteral("error.log");
    const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
    return (appData.isEmpty() ? program
                              : IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/")) +
           QStringLiteral("error.log");
}

// "Quarn Favorites cannot start: " and why, in the language of the program (English before the
// language files are read).
static QString StartFailureText(const QString& Text) {
    return GlobalText(QStringLiteral("Database"), 1).arg(Text);
}

void ReportStartFailure(const QString& Text) {
    const QByteArray line = StartFailureText(Text).toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    if (GlobalLogger()) {
        ErrorLog(QStringLiteral("ProgramMain"), Text);
        return;
    }
    // Before the log exists: into the error log of the data folder when that folder is there.
    const QString file = DefaultErrorLogFile();
    if (QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        TLogger log(QString(), file);
        log.ErrorLog(QStringLiteral("ProgramMain"), Text);
    }
}

void TellStartupFailure(TMainForm& Form) {
    const QString text = Form.StartupError();
    ReportStartFailure(text);
    if (Form.Services().DisplayAvailable && Form.Services().DisplayAvailable()) {
        // The box answers in the person's language also when the start failed before the main
        // form gave the dialogs their captions (a data folder that cannot be used).
        SetMessageBoxButtonCaptions(MessageBoxButtonCaption);
        MessageBox(nullptr, StartFailureText(text), QStringLiteral("Quarn Favorites"), MB_OK | MB_ICONERROR);
    }
}

int ExitDeadlineFromEnvironment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUARN_EXIT_DEADLINE_MS", &ok);
    if (!ok || ms <= ExitDeadlineMs)
        return ExitDeadlineMs;
    return std::min(ms, MaxExitDeadlineMs);
}

namespace {
// Until the modules' finalization has ended, debug.log tells where the shutdown is.
std::atomic<const char*> gShutdownStep{"the message loop or the modules' finalization (see debug.log)"};

// The time the process's threads have run and waited to run (in the run queue), summed over its
// threads, in nanoseconds: a thread that is given the processor, or would be were the machine less
// busy, adds to it; a thread blocked on a lock, a pause or a wait that never ends adds nothing.
// -1 when the system does not tell (no /proc).
long long ProcessorTimeSought() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long long total = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", entry->d_name);
        FILE* file = std::fopen(path, "re");
        if (!file)
            continue; // the thread has ended meanwhile
        unsigned long long ran = 0, waited = 0;
        if (std::fscanf(file, "%llu %llu", &ran, &waited) == 2)
            total += (long long)(ran + waited);
        std::fclose(file);
    }
    ::closedir(tasks);
    return total;
}
} // namespace

void NoteShutdownStep(const char* Step) {
    gShutdownStep = Step;
}

int ExitHardCapMs(int Ms) {
    return std::max(ExitDeadlineHardCapMs, Ms);
}

void ArmExitDeadline(int Ms) {
    static std::atomic<bool> armed{false};
    if (armed.exchange(true))
        return;
    // The path is taken now: when the deadline passes, the program's log may be gone.
    const QString errorLog =
        DataFolder.isEmpty() ? DefaultErrorLogFile() : DataFolder + QStringLiteral("error.log");
    std::thread([Ms, errorLog] {
        using TClock = std::chrono::steady_clock;
        constexpr auto Tick = std::chrono::milliseconds(250);
        // A tick in which the threads sought less than this share of it was a tick without
        // progress: idle threads that wake now and then stay far below it, one thread that works or
        // waits for the processor reaches nearly the whole tick however busy the machine is.
        constexpr long long ProgressPerTickNs = 50'000'000;
        const auto start = TClock::now();
        const int capMs = ExitHardCapMs(Ms);
        auto lastProgress = start;
        const char* step = gShutdownStep.load();
        long long sought = ProcessorTimeSought();
        bool stalled = false;
        for (;;) {
            std::this_thread::sleep_for(Tick);
            const auto now = TClock::now();
            const char* nowStep = gShutdownStep.load();
            const long long nowSought = ProcessorTimeSought();
            if (nowStep != step || sought < 0 || nowSought - sought >= ProgressPerTickNs)
                lastProgress = now;
            step = nowStep;
            sought = nowSought;
            if (now - lastProgress >= std::chrono::milliseconds(Ms)) {
                stalled = true;
                break;
            }
            if (now - start >= std::chrono::milliseconds(capMs))
                break;
        }
        const qint64 since =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
        const QString text =
            QStringLiteral("the program had not ended %1 ms after the exit request (still at: %2); %3, it "
                           "ends now")
                .arg(since)
                .arg(QString::fromUtf8(gShutdownStep.load()))
                .arg(stalled ? QStringLiteral("its shutdown made no progress for %1 ms").arg(Ms)
                             : QStringLiteral("its shutdown may take at most %1 ms").arg(capMs));
        const QByteArray line = "Quarn Favorites: " + text.toLocal8Bit() + '\n';
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
        if (QFileInfo(QFileInfo(errorLog).absolutePath()).isDir()) {
            TLogger log(QString(), errorLog);
            log.ErrorLog(QStringLiteral("ProgramMain"), text);
        }
        ::_exit(0);
    }).detach();
}

void RecordCleanDatabaseClose(const QString& DatabasePath) {
    if (DatabasePath.isEmpty())
        return;
    QString error;
    if (RecordDatabaseCleanClose(DatabasePath, &error))
        return;
    // The program's log has gone by now: the line goes into the error log of the data folder.
    TLogger log(QString(),
                DataFolder.isEmpty() ? DefaultErrorLogFile() : DataFolder + QStringLiteral("error.log"));
    log.ErrorLog(QStringLiteral("ProgramMain"),
                 QStringLiteral("The database is checked at the next start: ") + error);
}

int ProgramMain() {
    // The application has no taskbar button and no visible window: only the hidden main form.
    QApplication::setApplicationName(QStringLiteral("Quarn Favorites"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quarn Favorites"));
    QApplication::setQuitOnLastWindowClosed(false);
    int code = 0;
    // Termination signals end the message loop the way "exit" does.
    auto signalWatch = std::make_unique<TTerminationSignalWatch>([] {
        if (MainForm)
            MainForm->RequestExit();
        else
            QCoreApplication::quit();
    });
    {
        InstallHintsHandler();
        StartTestControl(); // only for the end-to-end tests (QUARN_TEST_CONTROL)
        TMainFormServices services = DefaultMainFormServices();
        services.ExitRequested = [] { ArmExitDeadline(); };
        TMainForm form(std::move(services));
        // A data folder or database that cannot be made or opened ends the program with a message.
        if (!form.StartupSucceeded()) {
            TellStartupFailure(form);
            code = 1;
        } else {
            // The shutdown that a signal starts closes the database connections itself, once the
            // work under way (stores, the index run) has ended.
            KeepConnectionsOnTerminationSignals();
            code = form.ExitRequested() ? 0 : QApplication::exec();
        }
        // The program's modules finalize before the main form goes: the server and the timers
        // stop first, then the controllers are freed.
        form.FinalizeModules();
        // No key goes to a browser any more: the sender ends before the application object.
        NoteShutdownStep("the key sender's end");
        StopBrowserWindowHostKeys();
        NoteShutdownStep("the test control's, the hints' and the message delivery's end");
        StopTestControl();
        RemoveHintsHandler();
        // Release threads blocked in SendMessage before the modules are torn down.
        StopMessageDelivery();
        NoteShutdownStep("the main form's end");
    }
    signalWatch.reset();
    return code;
}

void ChooseQtPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
