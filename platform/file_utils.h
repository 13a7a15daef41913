#pragma once
// Whole-file reads and writes. Writes go to a temporary file beside the target and are renamed
// into place, so a crash or a full disk never leaves a half-written file; a short or failed write
// is reported as a failure.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

// The whole file, or nullopt when it cannot be opened or read.
std::optional<QByteArray> ReadWholeFile(const QString& path);

// Writes data to path through a temporary file and a rename. When permissions is given the file
// gets exactly those (for example owner read/write only for settings).
bool WriteFileAtomically(const QString& path, const QByteArray& data,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Whether path (a file or folder) lies on a file system mounted read-only; false when that cannot
// be told.
bool OnReadOnlyFileSystem(const QString& path);

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
