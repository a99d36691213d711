/* SPDX-License-Identifier: MIT */
/*
 * A client as a driver built with Microsoft's toolchain links it: compiled in MSVC mode and linked
 * against slidepack.lib alone, with no C runtime and no MinGW library. It calls every export: the
 * eleven the header declares through the import library, and the module entry (never imported)
 * through GetProcAddress. It fills a slider packet and checks a node of it.
 */
#include <stddef.h>
#include <stdint.h>

#include "every_export.h"

/* The three KERNEL32 functions it needs, declared as <windows.h> would. */
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

typedef int(__stdcall* EntryPoint)(void* module, unsigned long reason, void* reserved);

static void say(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length] != 0)
    ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, NULL);
}

static int run(void) {
  void* module;
  EntryPoint entry;
  int ok = call_every_export();

  /* The module entry, ordinal 3: a thread attach must succeed. */
  module = GetModuleHandleA("slidepack.dll");
  entry = module != NULL ? (EntryPoint)GetProcAddress(module, (const char*)(uintptr_t)3) : NULL;
  ok = ok && entry != NULL && entry(module, 2 /* DLL_THREAD_ATTACH */, NULL) == 1;
  return ok;
}

void __cdecl client_main(void) {
  int ok = run();
  say(ok ? "MSVC import library client: ok\n" : "MSVC import library client: FAILED\n");
  ExitProcess(ok ? 0 : 1);
}
