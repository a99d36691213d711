/* SPDX-License-Identifier: MIT */
/*
 * A C client linked against slidepack.dll's import library with nothing but the public header:
 * it only starts if every stdcall symbol the header declares binds to the DLL's plain export.
 */
#include <stdio.h>

#include "every_export.h"

int main(void) {
  const int ok = call_every_export();
  printf("import library client: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
