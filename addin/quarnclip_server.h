#pragma once
// The in-process server Quarnclip: its class (the add button's object), the class factory, and
// the class and type-library registration in the emulated HKEY_CLASSES_ROOT. The shared library
// (addin/library) exports these as DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer.
//
// Registration writes:
//   CLSID\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}                  (default) ""
//   CLSID\{DC8DD02C-...}\InprocServer32                           (default) <library path>,
//                                                                  ThreadingModel "Apartment"
//   CLSID\{DC8DD02C-...}\ProgID                                   (default) "Quarnclip.AddUrlToFav"
//   Quarnclip.AddUrlToFav                                          (default) ""
//   Quarnclip.AddUrlToFav\Clsid                                    (default) "{DC8DD02C-...}"
//   TypeLib\{AC0E46FB-F977-4A12-BE1C-6BB07C5FA36C}\1.0             (default) "Quarnclip Library"
//   TypeLib\{AC0E46FB-...}\1.0\409\linux                           (default) <library path>
//   TypeLib\{AC0E46FB-...}\1.0\FLAGS                               (default) "0"
//   TypeLib\{AC0E46FB-...}\1.0\HELPDIR                             (default) <library folder>
// Unregistering removes all of it, and the CLSID and TypeLib keys when nothing else is left in
// them.
#include "platform/com_objects.h"

#include <QString>

inline const TGUID CLSID_AddUrlToFav{
    0xDC8DD02C, 0xC44B, 0x47EE, {0x85, 0x58, 0xF1, 0xC1, 0x73, 0x07, 0xA7, 0x9A}};
inline const TGUID LIBID_Quarnclip{
    0xAC0E46FB, 0xF977, 0x4A12, {0xBE, 0x1C, 0x6B, 0xB0, 0x7C, 0x5F, 0xA3, 0x6C}};
inline const char* const AddUrlToFavClassName = "AddUrlToFav";
inline const char* const AddUrlToFavProgId = "Quarnclip.AddUrlToFav";
inline const char* const QuarnclipLibraryName = "Quarnclip";
inline const char* const QuarnclipLibraryHelp = "Quarnclip Library";
constexpr int QuarnclipLibraryLocale = 0x409;

HRESULT QuarnclipGetClassObject(const TGUID& clsid, const TGUID& iid, void** object);
// S_OK when no object of the module is alive and the server is not locked, else S_FALSE.
HRESULT QuarnclipCanUnloadNow();
HRESULT QuarnclipRegisterServer(const QString& libraryPath);
HRESULT QuarnclipUnregisterServer();
