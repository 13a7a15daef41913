#pragma once
// Moves HOME and every XDG_* folder into a fresh temporary folder for the lifetime of the object,
// so tests never touch the real user's files.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    // Absolute path of a file or folder below the temporary HOME.
    QString file(const QString& relative) const { return m_dir.path() + "/" + relative; }

private:
    void setVar(const char* name, const QByteArray& value);
    QTemporaryDir m_dir;
    std::map<std::string, std::optional<QByteArray>> m_saved;
};
