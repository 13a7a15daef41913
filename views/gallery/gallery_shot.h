#pragma once
// The views' galleries: with a screenshot file, wait until the form is on the screen, let it settle
// and save what the screen shows (Around: only the form with a 16-pixel margin); without one, run
// the application until it is closed. Returns the program's exit code.
#include "ui/forms.h"

#include <QString>

int ShowGallery(TForm& Form, const QString& ShotFile, bool Around = true);
