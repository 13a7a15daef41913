#pragma once
// Class registration of the page-render service in the emulated HKEY_CLASSES_ROOT: both classes
// under CLSID\{class id} with their names and a LocalServer32 key naming the program.
#include <QString>

inline const char* const RenderClassId = "{7AAA6702-3057-465A-8765-C7D72C4A959F}";
inline const char* const ShutdownClassId = "{DCC313A4-67D6-4FBA-B9E1-2F320345FDE8}";

bool RegisterRenderServiceClasses(const QString& programPath);
bool UnregisterRenderServiceClasses();
