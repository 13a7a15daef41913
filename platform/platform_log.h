#pragma once
// Error reports of the platform layer. The platform library sits below the program log, so a
// program hands its log writer in at start-up (main() passes ErrorLog); until then, and in tests
// that set nothing, reports go to Qt's warning output.
#include <QString>
#include <functional>

using TPlatformLogSink = std::function<void(const QString& Source, const QString& Text)>;

void SetPlatformLogSink(TPlatformLogSink sink); // an empty sink restores the warning output
void PlatformErrorLog(const QString& Source, const QString& Text);
