#include "installer/installer_languages.h"

#include "platform/ini_file.h"

#include <QFileInfo>

void TInstallerLanguages::LoadLanguageFiles() {
    Files = ScanLanguageFiles(LanguagesFolder());
    Chosen = ChooseLanguageFile(Files, QString(), UserInterfaceLanguage());
}

bool TInstallerLanguages::LoadButtonCaptions(int index) {
    if (Files.isEmpty() || index < 0 || index >= Files.size() || !QFileInfo::exists(Files.at(index).FilePath))
        return false;
    const TIniFile ini(Files.at(index).FilePath);
    OpenCaption = ini.ReadString(QStringLiteral("ToolButtons"), QStringLiteral("1"),
                                 QStringLiteral("Open Quarn Favorites"));
    AddCaption = ini.ReadString(QStringLiteral("ToolButtons"), QStringLiteral("2"),
                                QStringLiteral("Add to Quarn Favorites"));
    return true;
}
