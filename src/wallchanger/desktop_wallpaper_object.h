#pragma once
// The desktop wallpaper object (IDesktopWallpaper) came with Windows 8. The program still
// runs on Windows 7, where it asks for the object at run time and is told there is none,
// so only the files that call the object see its declaration: this header comes before
// any system header there.
#if defined(NTDDI_VERSION) && NTDDI_VERSION < 0x06020000
#error "desktop_wallpaper_object.h must come before the system headers"
#endif
#define NTDDI_VERSION 0x06020000  // NTDDI_WIN8

#include <windows.h>
#include <shobjidl.h>
