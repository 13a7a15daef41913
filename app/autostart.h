#pragma once
// Starting the manager with the user's session. The switch of the tray menu keeps two things in
// step: the value "Quarnhive" under the current user's key
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" (the quoted program path, as the settings have
// always kept it) and the entry that Linux desktops actually start programs from,
// $XDG_CONFIG_HOME/autostart/Quarnhive.desktop. The entry decides whether the switch is on.
#include <QString>

// The Run value's key and name under HKEY_CURRENT_USER.
extern const QString AutostartRunKey;
extern const QString AutostartValueName;

// The entry's file: $XDG_CONFIG_HOME/autostart/Quarnhive.desktop.
QString AutostartEntryFile();

// One argument of a desktop entry's Exec line: quoted as a whole, with the characters that stay
// special inside quotes (", `, $ and \) escaped by a backslash and "%" doubled; then written as
// the entry's string value (each backslash doubled). Empty for a text that an Exec line cannot
// carry (control characters such as a line break).
QString DesktopExecArgument(const QString& Argument);

// Writes the entry for ProgramFile (a temporary file renamed into place) and the Run value. False
// with the reason in Error when the program path cannot be written or the entry cannot be made;
// the Run value is then left as it was.
bool WriteAutostartEntry(const QString& ProgramFile, QString* Error = nullptr);
// Removes the entry and the Run value; what is not there is no failure.
void RemoveAutostartEntry();
// True when the entry exists.
bool AutostartEntryExists();
