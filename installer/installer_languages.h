#pragma once
// The installer's language files: the program folder's Languages/*.ini, chosen by the user's
// interface language with the manager's own language routine (core/global_texts.h), and the two
// button captions of the chosen file.
#include "core/global_texts.h"

#include <QList>
#include <QString>

struct TInstallerLanguages {
    QList<TLangFile> Files;
    int Chosen = -1;
    QString OpenCaption; // empty until LoadButtonCaptions succeeds
    QString AddCaption;

    // Fills the list from the program folder and chooses a file.
    void LoadLanguageFiles();
    // [ToolButtons] "1" (default "Open Quarn Favorites") and "2" (default "Add to Quarn
    // Favorites") of file index; false, and the captions as they were, when there is no such file.
    bool LoadButtonCaptions(int index);
};
