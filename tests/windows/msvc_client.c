/* SPDX-License-Identifier: MIT */
/*
 * A client as a driver built with Microsoft's toolchain links it: compiled in MSVC mode and linked
 * against slidepack.lib alone, with no C runtime and no MinGW library. It calls every export: the
 * eleven the header declares through the import library, and the module entry (never imported)
 * through GetProcAddress. It fills a slider packet and checks a node of it.
 */
#include <stddef.h>
#include <stdint.h>

#include "slidepack/slidepack.h"

/* The three KERNEL32 functions it needs, declared as <windows.h> would. */
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

typedef int(__stdcall* EntryPoint)(void* module, unsigned long reason, void* reserved);

static uint8_t buffer[SLIDEPACK_GRID_PACKET_SIZE];

static void say(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length] != 0)
    ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, NULL);
}

static int run(void) {
  PackagerDescriptor d;
  uint8_t* bytes = (uint8_t*)&d;
  size_t i;
  uint8_t media = 0xEE;
  SlidepackPackager* packager;
  void* module;
  EntryPoint entry;
  int ok;

  for (i = 0; i < sizeof d; ++i)
    bytes[i] = 0;
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = 7;
  d.toneSlider = 50;

  packager = AllocatePackager(&d);
  ok = packager != NULL;
  ok = ok && ResMgrDownloadResources(&d, packager) == 0;
  ok = ok && ResMgrGetResourcePacketSize(packager) == 0;
  ok = ok && ResMgrGetResourcePacket(buffer, sizeof buffer, packager) == 0;
  ok = ok && ResMgrDownloadMediaSignatures(0) == 0;
  ok = ok && ResMgrGetMediaSignaturesPacketSize() == 1;
  ok = ok && ResMgrGetMediaSignaturesPacket(0, &media, 1) == 0 && media == 0;
  ok = ok && ResMgrDownloadSliders(&d) == 1;
  ok = ok && ResMgrGetSliderPacketSize(&d) == SLIDEPACK_GRID_PACKET_SIZE;
  /* Grey (127, 127, 127) at byte 9824 under tone +50. */
  ok = ok && ResMgrGetSliderPacket(&d, buffer, sizeof buffer) == 0 && buffer[9825] == 191;
  DeallocatePackager(packager);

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
