/* SPDX-License-Identifier: MIT */
/*
 * Plays a printer driver against slidepack.dll: loads it by path, finds every export by name and
 * by ordinal, and runs the query/size/fill protocol of all three kinds of data. Every call goes
 * through CallStdcall, which checks that the callee removed exactly its own arguments from the
 * stack and kept the registers a caller relies on, whatever the compiler would have assumed.
 * Usage: slidepack_driver_harness PATH-TO-DLL
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "slidepack/slidepack.h"

/*
 * Pushes `count` 32-bit arguments (args[0] last, so it ends up first), calls `function` and
 * returns its EAX. *stackDelta is ESP after the call minus ESP before the pushes: 0 when the
 * callee popped exactly its arguments. *registersKept is 1 when EBX and EDI survived the call.
 * ESP is restored from ESI whatever the callee did, so a wrong pop is reported, not fatal.
 */
uint32_t CallStdcall(FARPROC function, const uint32_t* args, uint32_t count, int32_t* stackDelta,
                     uint32_t* registersKept);
__asm__(
    ".text\n"
    ".globl _CallStdcall\n"
    "_CallStdcall:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %edx\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl %esp, %esi\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edx,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl $0x5a5a0001, %ebx\n"
    "  movl $0x5a5a0002, %edi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %esi, %ecx\n"
    "  movl %esi, %esp\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  xorl %ecx, %ecx\n"
    "  cmpl $0x5a5a0001, %ebx\n"
    "  jne 3f\n"
    "  cmpl $0x5a5a0002, %edi\n"
    "  jne 3f\n"
    "  incl %ecx\n"
    "3:\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

/* The export table a driver relies on: ordinal, name, number of 32-bit arguments. */
enum Export {
  kAllocatePackager,
  kDeallocatePackager,
  kDllMain,
  kDownloadMediaSignatures,
  kDownloadResources,
  kDownloadSliders,
  kGetMediaSignaturesPacket,
  kGetMediaSignaturesPacketSize,
  kGetResourcePacket,
  kGetResourcePacketSize,
  kGetSliderPacket,
  kGetSliderPacketSize,
  kExportCount
};

static const struct {
  unsigned ordinal;
  const char* name;
  uint32_t arguments;
} kExports[kExportCount] = {
    {1, "AllocatePackager", 1},
    {2, "DeallocatePackager", 1},
    {3, "_DllMain@12", 3},
    {4, "ResMgrDownloadMediaSignatures", 1},
    {5, "ResMgrDownloadResources", 2},
    {6, "ResMgrDownloadSliders", 1},
    {7, "ResMgrGetMediaSignaturesPacket", 3},
    {8, "ResMgrGetMediaSignaturesPacketSize", 0},
    {9, "ResMgrGetResourcePacket", 3},
    {10, "ResMgrGetResourcePacketSize", 1},
    {11, "ResMgrGetSliderPacket", 3},
    {12, "ResMgrGetSliderPacketSize", 1},
};

static FARPROC entry[kExportCount];
static unsigned checks;
static unsigned failures;

static void Check(int ok, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    printf("FAILED: %s\n", what);
  }
}

static uint32_t Arg(const void* pointer) {
  return (uint32_t)(uintptr_t)pointer;
}

/* Calls one export with its own number of arguments, checking the stack and the registers. */
static uint32_t Call(enum Export which, ...) {
  uint32_t args[3] = {0, 0, 0};
  va_list list;
  va_start(list, which);
  for (uint32_t i = 0; i < kExports[which].arguments; ++i) {
    args[i] = va_arg(list, uint32_t);
  }
  va_end(list);
  int32_t stackDelta = 0;
  uint32_t registersKept = 0;
  const uint32_t result =
      CallStdcall(entry[which], args, kExports[which].arguments, &stackDelta, &registersKept);
  if (stackDelta != 0) {
    printf("FAILED: %s left ESP off by %ld bytes\n", kExports[which].name, (long)stackDelta);
    ++failures;
  }
  if (!registersKept) {
    printf("FAILED: %s did not keep EBX and EDI\n", kExports[which].name);
    ++failures;
  }
  checks += 2;
  return result;
}

static PackagerDescriptor Descriptor(int32_t deviceType, int32_t rangeMode, int8_t tone) {
  PackagerDescriptor d;
  memset(&d, 0, sizeof d);
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = deviceType;
  d.rangeMode = rangeMode;
  d.toneSlider = tone;
  return d;
}

static int AllBytes(const uint8_t* bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != value) {
      return 0;
    }
  }
  return 1;
}

static void ResolveExports(HMODULE module) {
  for (int i = 0; i < kExportCount; ++i) {
    char text[160];
    entry[i] = GetProcAddress(module, kExports[i].name);
    snprintf(text, sizeof text, "%s is exported by name", kExports[i].name);
    Check(entry[i] != NULL, text);
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA((WORD)kExports[i].ordinal));
    snprintf(text, sizeof text, "ordinal %u is %s", kExports[i].ordinal, kExports[i].name);
    Check(byOrdinal != NULL && byOrdinal == entry[i], text);
    if (i != kDllMain) {
      /* No stdcall-decorated duplicate beside the plain name. */
      char decorated[96];
      snprintf(decorated, sizeof decorated, "%s@%u", kExports[i].name,
               (unsigned)(4 * kExports[i].arguments));
      snprintf(text, sizeof text, "%s is not exported", decorated);
      Check(GetProcAddress(module, decorated) == NULL, text);
    }
  }
  Check(GetProcAddress(module, "DllMain") == NULL, "DllMain is exported decorated only");
  Check(GetProcAddress(module, MAKEINTRESOURCEA(13)) == NULL, "no ordinal 13");
}

static void EntryPoint(HMODULE module) {
  for (uint32_t reason = 0; reason <= 3; ++reason) {
    char text[64];
    snprintf(text, sizeof text, "DllMain answers 1 to reason %lu", (unsigned long)reason);
    Check(Call(kDllMain, Arg(module), reason, 0u) == 1, text);
  }
}

static void PackagerLifetime(void) {
  PackagerDescriptor d = Descriptor(0, 7, 0);
  d.auxIndex = 40;
  d.size = 35;
  Check(Call(kAllocatePackager, Arg(&d)) == 0, "AllocatePackager refuses size 35");
  Check(d.rangeMode == 7 && d.auxIndex == 40, "a refused record is left as it was");
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  const uint32_t first = Call(kAllocatePackager, Arg(&d));
  const uint32_t second = Call(kAllocatePackager, Arg(&d));
  Check(first != 0 && second != 0 && first != second, "two packagers from one record");
  Check(d.rangeMode == 0 && d.auxIndex == 0, "AllocatePackager corrects the record");
  Call(kDeallocatePackager, first);
  Call(kDeallocatePackager, second);
  Call(kDeallocatePackager, 0u);
}

static void MediaSignatureProtocol(void) {
  uint8_t buffer[8];
  Check(Call(kDownloadMediaSignatures, 0u) == 0, "media signatures need no download");
  Check(Call(kDownloadMediaSignatures, 0xFFFFFFFFu) == 0, "whatever the first argument");
  Check(Call(kGetMediaSignaturesPacketSize) == 1, "media signature packet is one byte");
  memset(buffer, 0xEE, sizeof buffer);
  Check(Call(kGetMediaSignaturesPacket, 0u, Arg(buffer), 0u) == (uint32_t)-1,
        "media fill refuses size 0");
  Check(AllBytes(buffer, sizeof buffer, 0xEE), "refused media fill writes nothing");
  Check(Call(kGetMediaSignaturesPacket, 0x12345678u, Arg(buffer), 8u) == 0, "media fill");
  Check(buffer[0] == 0 && AllBytes(buffer + 1, 7, 0xEE), "media fill writes one zero byte");
}

static void ResourceProtocol(void) {
  PackagerDescriptor d = Descriptor(2, 0, 0);
  d.categoryCode = 7;
  d.levelCode = 4;
  const uint32_t packager = Call(kAllocatePackager, Arg(&d));
  uint8_t byte = 0xEE;
  Check(packager != 0, "packager for resources");
  Check(Call(kDownloadResources, Arg(&d), packager) == 0, "resources need no download");
  Check(Call(kGetResourcePacketSize, packager) == 0, "resource packet is empty");
  Check(Call(kGetResourcePacket, Arg(&byte), 1u, packager) == 0, "resource fill succeeds");
  Check(byte == 0xEE, "empty resource fill writes nothing");
  Check(Call(kDownloadResources, Arg(&d), 0u) == 0, "null packager: no download");
  Check(Call(kGetResourcePacketSize, 0u) == 0, "null packager: size 0");
  Check(Call(kGetResourcePacket, Arg(&byte), 1u, 0u) == (uint32_t)-1, "null packager: -1");
  Check(byte == 0xEE, "null packager fill writes nothing");
  Call(kDeallocatePackager, packager);
}

static void SliderProtocol(void) {
  static uint8_t buffer[SLIDEPACK_GRID_PACKET_SIZE + 16];
  static const struct {
    int32_t deviceType;
    uint32_t size;
  } forms[] = {{0, SLIDEPACK_INTERLEAVED_PACKET_SIZE},
               {9, SLIDEPACK_INTERLEAVED_PACKET_SIZE},
               {-1, SLIDEPACK_INTERLEAVED_PACKET_SIZE},
               {7, SLIDEPACK_GRID_PACKET_SIZE},
               {15, SLIDEPACK_GRID_PACKET_SIZE}};
  for (size_t f = 0; f < sizeof forms / sizeof forms[0]; ++f) {
    for (int32_t rangeMode = 0; rangeMode <= 1; ++rangeMode) {
      const PackagerDescriptor d = Descriptor(forms[f].deviceType, rangeMode, 50);
      const uint32_t size = Call(kGetSliderPacketSize, Arg(&d));
      char text[96];
      snprintf(text, sizeof text, "device type %ld: packet of %lu bytes", (long)d.deviceType,
               (unsigned long)forms[f].size);
      Check(Call(kDownloadSliders, Arg(&d)) == 1, "tone slider needs a download");
      Check(size == forms[f].size, text);
      memset(buffer, 0xEE, sizeof buffer);
      Check(Call(kGetSliderPacket, Arg(&d), Arg(buffer), size - 1) == (uint32_t)-1,
            "slider fill refuses a buffer one byte short");
      Check(AllBytes(buffer, sizeof buffer, 0xEE), "refused slider fill writes nothing");
      Check(Call(kGetSliderPacket, Arg(&d), Arg(buffer), size + 16) == 0, "slider fill");
      Check(AllBytes(buffer + size, 16, 0xEE), "slider fill stops at the packet's end");
      int nodesOk = 1;
      for (uint32_t node = 0; node < size; node += 4) {
        nodesOk = nodesOk && buffer[node] == 0;
      }
      Check(nodesOk, "byte 0 of every node is 0");
    }
  }
  /* No slider set: no download, and a fill gives the lattice itself (node 1 is 0, 0, 31). */
  const PackagerDescriptor plain = Descriptor(0, 0, 0);
  Check(Call(kDownloadSliders, Arg(&plain)) == 0, "no slider, no download");
  Check(Call(kGetSliderPacket, Arg(&plain), Arg(buffer), SLIDEPACK_INTERLEAVED_PACKET_SIZE) == 0,
        "fill without sliders");
  Check(buffer[4] == 0 && buffer[5] == 0 && buffer[6] == 0 && buffer[7] == 31,
        "fill without sliders gives the lattice");
}

static void VersionResource(const char* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  static char data[4096];
  Check(size > 0 && size <= sizeof data, "version resource present");
  if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data)) {
    return;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  Check(VerQueryValueA(data, "\\", (void**)&fixed, &length) && fixed != NULL &&
            fixed->dwFileVersionMS ==
                ((DWORD)SLIDEPACK_VERSION_MAJOR << 16 | (DWORD)SLIDEPACK_VERSION_MINOR) &&
            fixed->dwFileVersionLS == ((DWORD)SLIDEPACK_VERSION_PATCH << 16),
        "file version is the project version");
  char* product = NULL;
  Check(
      VerQueryValueA(data, "\\StringFileInfo\\040904B0\\ProductName", (void**)&product, &length) &&
          product != NULL && strcmp(product, "slidepack") == 0,
      "product name is slidepack");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: slidepack_driver_harness PATH-TO-DLL\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == NULL) {
    printf("FAILED: cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  ResolveExports(module);
  if (failures == 0) {
    EntryPoint(module);
    PackagerLifetime();
    MediaSignatureProtocol();
    ResourceProtocol();
    SliderProtocol();
  }
  VersionResource(argv[1]);
  FreeLibrary(module);
  printf("driver harness: %u checks, %u failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
