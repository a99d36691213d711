/* SPDX-License-Identifier: MIT */
/*
 * The host a driver plug-in (driver_plugin.c) lives in: loads it as the spooler would, which runs
 * its DllMain, calls its PluginRun and unloads it.
 */
#include <stdio.h>
#include <windows.h>

typedef int(__cdecl* PluginRun)(void);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: slidepack_plugin_host PATH-TO-PLUGIN-DLL\n");
    return 2;
  }
  HMODULE plugin = LoadLibraryA(argv[1]);
  if (plugin == NULL) {
    printf("FAILED: cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  PluginRun run = (PluginRun)(void (*)(void))GetProcAddress(plugin, "PluginRun");
  const int ok = run != NULL && run() == 1;
  const int unloaded = FreeLibrary(plugin) != 0;
  printf("driver plug-in %s: %s\n", argv[1], ok && unloaded ? "ok" : "FAILED");
  return ok && unloaded ? 0 : 1;
}
