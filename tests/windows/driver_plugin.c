/* SPDX-License-Identifier: MIT */
/*
 * A printer-driver plug-in as driver teams write one: a DLL that includes <windows.h> and the
 * public header, has its own DllMain with <windows.h>'s types, and links slidepack's import
 * library. Built as C and as C++, by MinGW and by clang-cl in MSVC mode; plugin_host.c loads it
 * and calls PluginRun, which calls every export (the module entry through GetProcAddress).
 */
#include <windows.h>

#include "every_export.h"

#ifdef __cplusplus
#define PLUGIN_C extern "C"
#else
#define PLUGIN_C
#endif

typedef int32_t(SLIDEPACK_CALL* ModuleEntry)(void* instance, uint32_t reason, void* reserved);

static int attached;

PLUGIN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH)
    attached = 1;
  return TRUE;
}

/* 1 when the loader ran this DllMain and every export answered as documented. */
PLUGIN_C __declspec(dllexport) int __cdecl PluginRun(void) {
  HMODULE module;
  ModuleEntry entry = NULL;
  int ok = attached && call_every_export();

  /* The module entry, ordinal 3, through a pointer of the header's convention. */
  module = GetModuleHandleA("slidepack.dll");
  if (module != NULL)
    entry = (ModuleEntry)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(3));
  ok = ok && entry != NULL && entry(module, DLL_THREAD_ATTACH, NULL) == 1;
  return ok;
}
