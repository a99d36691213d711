/* SPDX-License-Identifier: MIT */
/*
 * A printer-driver plug-in as driver teams write one: a DLL that includes <windows.h> and the
 * public header, has its own DllMain with <windows.h>'s types, and links slidepack's import
 * library. Built as C and as C++, by MinGW and by clang-cl in MSVC mode; plugin_host.c loads it
 * and calls PluginRun, which calls every export (the module entry through GetProcAddress).
 */
#include <windows.h>

#include "slidepack/slidepack.h"

#ifdef __cplusplus
#define PLUGIN_C extern "C"
#else
#define PLUGIN_C
#endif

typedef int32_t(SLIDEPACK_CALL* ModuleEntry)(void* instance, uint32_t reason, void* reserved);

static int attached;
static uint8_t buffer[SLIDEPACK_GRID_PACKET_SIZE];

PLUGIN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH)
    attached = 1;
  return TRUE;
}

/* 1 when the loader ran this DllMain and every export answered as documented. */
PLUGIN_C __declspec(dllexport) int __cdecl PluginRun(void) {
  PackagerDescriptor d;
  uint8_t* bytes = (uint8_t*)&d;
  size_t i;
  uint8_t media = 0xEE;
  SlidepackPackager* packager;
  HMODULE module;
  ModuleEntry entry = NULL;
  int ok = attached;

  for (i = 0; i < sizeof d; ++i)
    bytes[i] = 0;
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = 7;
  d.toneSlider = 50;

  packager = AllocatePackager(&d);
  ok = ok && packager != NULL;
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

  /* The module entry, ordinal 3, through a pointer of the header's convention. */
  module = GetModuleHandleA("slidepack.dll");
  if (module != NULL)
    entry = (ModuleEntry)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(3));
  ok = ok && entry != NULL && entry(module, DLL_THREAD_ATTACH, NULL) == 1;
  return ok;
}
