#pragma once
// What every gallery program does the same way: Qt's Fusion style and its --screenshot option, the
// skin renders and the default skin, a favorites database with the program's controllers on it, and
// showing the form (or saving what the screen shows).
#include "ui/forms.h"
#include "views/shared_objects.h"

#include <QString>

class TSkinStorage;
class TConnectionManager;

// Call once the QApplication exists: sets the Fusion style and returns the file named by
// "--screenshot FILE" (empty without one).
QString StartGallery(int argc, char** argv);
// With "--language FILE" among the arguments: applies that file of the languages folder (Russian.ini,
// say) over the one LoadLanguageFiles chose; false when there is no such file.
bool ApplyGalleryLanguage(int argc, char** argv);

// Makes the program's shared objects (InitializeSharedObjects: every skin render, the glass form
// pool, the dab animator, the drag object) and reads the default skin into Skin; false, said on
// stderr, when the default skin does not load. FinalizeSharedObjects frees them at the end.
bool LoadGallerySkin(TSkinStorage& Skin);

// The global texts, the message provider and both favorites controllers over the database at DbPath
// (already made). Undo with FinishGalleryDatabase before Manager goes.
void UseGalleryDatabase(TConnectionManager& Manager, const QString& DbPath);
void FinishGalleryDatabase();

// With a screenshot file, wait until the form is on the screen, let it settle and save what the
// screen shows (Around: only the form with a 16-pixel margin; Crop, when not empty: that rectangle of
// the screen); without one, run the application until it is closed. Returns the program's exit code.
int ShowGallery(TForm& Form, const QString& ShotFile, bool Around = true, QRect Crop = QRect());
