/* SPDX-License-Identifier: MIT */
/*
 * Plays a printer driver against slidepack.dll: loads it by path, finds every export by name and
 * by ordinal, and runs the query/size/fill protocol of all three kinds of data. Every call goes
 * through a thunk that checks what the calling convention promises the caller, whatever the
 * compiler would have assumed: on 32-bit Windows that the callee removed exactly its own
 * arguments (stdcall) and kept EBX and EDI; on 64-bit Windows that RSP came back unchanged and
 * every register the Win64 convention makes the callee keep (RBX, RBP, RDI, RSI, R12 to R15,
 * XMM6 to XMM15, MXCSR's control bits, the x87 control word) holds what it held before. On 64-bit
 * Windows each 32-bit argument is passed with garbage in the upper half of its register, as the
 * convention allows a caller to, and only the lower half of a 32-bit result is read.
 * Usage: slidepack_driver_harness PATH-TO-DLL
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "slidepack/slidepack.h"

/* One argument or result register: 32 bits on 32-bit Windows, 64 bits on 64-bit Windows. */
typedef uintptr_t Word;

static unsigned checks;
static unsigned failures;

#if defined(_WIN64)

/*
 * What CallWin64 loads before the call and finds after it. The offsets are the thunk's, so the
 * layout is checked below.
 */
struct CallFrame {
  uint64_t args[4];          /* 0: RCX, RDX, R8, R9 */
  uint64_t gprIn[8];         /* 32: RBX, RBP, RDI, RSI, R12, R13, R14, R15 before the call */
  uint64_t gprOut[8];        /* 96: the same after it */
  uint8_t xmmIn[10][16];     /* 160: XMM6 to XMM15 before the call */
  uint8_t xmmOut[10][16];    /* 320: the same after it */
  uint64_t rspBefore;        /* 480: RSP at the call instruction */
  uint64_t rspAfter;         /* 488: RSP once the callee has returned */
  uint32_t mxcsrBefore;      /* 496 */
  uint32_t mxcsrAfter;       /* 500 */
  uint16_t fpuControlBefore; /* 504 */
  uint16_t fpuControlAfter;  /* 506 */
  uint32_t unused;
};
typedef char CallFrameLayoutCheck[(offsetof(struct CallFrame, gprIn) == 32 &&
                                   offsetof(struct CallFrame, gprOut) == 96 &&
                                   offsetof(struct CallFrame, xmmIn) == 160 &&
                                   offsetof(struct CallFrame, xmmOut) == 320 &&
                                   offsetof(struct CallFrame, rspBefore) == 480 &&
                                   offsetof(struct CallFrame, mxcsrBefore) == 496 &&
                                   offsetof(struct CallFrame, fpuControlBefore) == 504)
                                      ? 1
                                      : -1];

/*
 * Calls `function` with the four argument registers, the callee-saved registers and 32 bytes of
 * shadow space set up from `frame`, and records RSP and the callee-saved state after it returns;
 * returns RAX. RSP and the thunk's own registers are restored from what it saved, whatever the
 * callee did, so a broken convention is reported, not fatal. Not reentrant (one static frame).
 */
uint64_t CallWin64(FARPROC function, struct CallFrame* frame);
__asm__(
    ".bss\n"
    ".p2align 3\n"
    "harnessFrame:\n"
    "  .space 8\n"
    ".text\n"
    ".globl CallWin64\n"
    "CallWin64:\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %rdi\n"
    "  pushq %rsi\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    /* 16-byte aligned again: 32 bytes of shadow space, then our caller's XMM6 to XMM15. */
    "  subq $200, %rsp\n"
    "  movdqu %xmm6, 32(%rsp)\n"
    "  movdqu %xmm7, 48(%rsp)\n"
    "  movdqu %xmm8, 64(%rsp)\n"
    "  movdqu %xmm9, 80(%rsp)\n"
    "  movdqu %xmm10, 96(%rsp)\n"
    "  movdqu %xmm11, 112(%rsp)\n"
    "  movdqu %xmm12, 128(%rsp)\n"
    "  movdqu %xmm13, 144(%rsp)\n"
    "  movdqu %xmm14, 160(%rsp)\n"
    "  movdqu %xmm15, 176(%rsp)\n"
    "  movq %rdx, harnessFrame(%rip)\n"
    "  movq %rsp, 480(%rdx)\n"
    "  stmxcsr 496(%rdx)\n"
    "  fnstcw 504(%rdx)\n"
    "  movq %rcx, %rax\n"
    /* Garbage in the shadow space, which the callee owns. */
    "  movq $0x5a5a5a5a5a5a5a5a, %r10\n"
    "  movq %r10, 0(%rsp)\n"
    "  movq %r10, 8(%rsp)\n"
    "  movq %r10, 16(%rsp)\n"
    "  movq %r10, 24(%rsp)\n"
    "  movdqu 160(%rdx), %xmm6\n"
    "  movdqu 176(%rdx), %xmm7\n"
    "  movdqu 192(%rdx), %xmm8\n"
    "  movdqu 208(%rdx), %xmm9\n"
    "  movdqu 224(%rdx), %xmm10\n"
    "  movdqu 240(%rdx), %xmm11\n"
    "  movdqu 256(%rdx), %xmm12\n"
    "  movdqu 272(%rdx), %xmm13\n"
    "  movdqu 288(%rdx), %xmm14\n"
    "  movdqu 304(%rdx), %xmm15\n"
    "  movq 32(%rdx), %rbx\n"
    "  movq 40(%rdx), %rbp\n"
    "  movq 48(%rdx), %rdi\n"
    "  movq 56(%rdx), %rsi\n"
    "  movq 64(%rdx), %r12\n"
    "  movq 72(%rdx), %r13\n"
    "  movq 80(%rdx), %r14\n"
    "  movq 88(%rdx), %r15\n"
    "  movq 0(%rdx), %rcx\n"
    "  movq 16(%rdx), %r8\n"
    "  movq 24(%rdx), %r9\n"
    "  movq 8(%rdx), %rdx\n"
    "  call *%rax\n"
    "  movq harnessFrame(%rip), %r11\n"
    "  movq %rsp, 488(%r11)\n"
    "  movq %rbx, 96(%r11)\n"
    "  movq %rbp, 104(%r11)\n"
    "  movq %rdi, 112(%r11)\n"
    "  movq %rsi, 120(%r11)\n"
    "  movq %r12, 128(%r11)\n"
    "  movq %r13, 136(%r11)\n"
    "  movq %r14, 144(%r11)\n"
    "  movq %r15, 152(%r11)\n"
    "  movdqu %xmm6, 320(%r11)\n"
    "  movdqu %xmm7, 336(%r11)\n"
    "  movdqu %xmm8, 352(%r11)\n"
    "  movdqu %xmm9, 368(%r11)\n"
    "  movdqu %xmm10, 384(%r11)\n"
    "  movdqu %xmm11, 400(%r11)\n"
    "  movdqu %xmm12, 416(%r11)\n"
    "  movdqu %xmm13, 432(%r11)\n"
    "  movdqu %xmm14, 448(%r11)\n"
    "  movdqu %xmm15, 464(%r11)\n"
    "  stmxcsr 500(%r11)\n"
    "  fnstcw 506(%r11)\n"
    "  movq 480(%r11), %rsp\n"
    "  movdqu 32(%rsp), %xmm6\n"
    "  movdqu 48(%rsp), %xmm7\n"
    "  movdqu 64(%rsp), %xmm8\n"
    "  movdqu 80(%rsp), %xmm9\n"
    "  movdqu 96(%rsp), %xmm10\n"
    "  movdqu 112(%rsp), %xmm11\n"
    "  movdqu 128(%rsp), %xmm12\n"
    "  movdqu 144(%rsp), %xmm13\n"
    "  movdqu 160(%rsp), %xmm14\n"
    "  movdqu 176(%rsp), %xmm15\n"
    "  addq $200, %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rsi\n"
    "  popq %rdi\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n");

static const char* const kCalleeSaved[8] = {"RBX", "RBP", "RDI", "RSI", "R12", "R13", "R14", "R15"};

/* The upper half of a register that carries a 32-bit argument: the callee must not look at it. */
static const uint64_t kUpperGarbage = 0xA5A5A5A500000000u;

#else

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

#endif

/*
 * The export table a driver relies on: ordinal, name, and its arguments in order, 'p' for a
 * pointer and 'u' for a 32-bit value. The module entry is decorated on 32-bit Windows only.
 */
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

#if defined(_WIN64)
#define ENTRY_EXPORT "DllMain"
#define ENTRY_NOT_EXPORTED "_DllMain@12"
#else
#define ENTRY_EXPORT "_DllMain@12"
#define ENTRY_NOT_EXPORTED "DllMain"
#endif

static const struct {
  unsigned ordinal;
  const char* name;
  const char* arguments;
} kExports[kExportCount] = {
    {1, "AllocatePackager", "p"},
    {2, "DeallocatePackager", "p"},
    {3, ENTRY_EXPORT, "pup"},
    {4, "ResMgrDownloadMediaSignatures", "u"},
    {5, "ResMgrDownloadResources", "pp"},
    {6, "ResMgrDownloadSliders", "p"},
    {7, "ResMgrGetMediaSignaturesPacket", "upu"},
    {8, "ResMgrGetMediaSignaturesPacketSize", ""},
    {9, "ResMgrGetResourcePacket", "pup"},
    {10, "ResMgrGetResourcePacketSize", "p"},
    {11, "ResMgrGetSliderPacket", "ppu"},
    {12, "ResMgrGetSliderPacketSize", "p"},
};

static FARPROC entry[kExportCount];

static void Check(int ok, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    printf("FAILED: %s\n", what);
  }
}

static Word Arg(const void* pointer) {
  return (Word)pointer;
}

#if defined(_WIN64)

static void Fail(const char* name, const char* what) {
  printf("FAILED: %s %s\n", name, what);
  ++failures;
}

/* Calls one export the Win64 way and checks everything the convention makes the callee keep. */
static Word CallExport(enum Export which, const Word* args, uint32_t count) {
  const char* name = kExports[which].name;
  struct CallFrame frame;
  memset(&frame, 0, sizeof frame);
  for (uint32_t i = 0; i < 4; ++i) {
    /* Unused argument registers carry garbage too. */
    frame.args[i] = i < count ? args[i] : 0xDEADBEEF00000000u + i;
    if (i < count && kExports[which].arguments[i] == 'u') {
      frame.args[i] = (uint32_t)args[i] | kUpperGarbage;
    }
  }
  for (uint32_t r = 0; r < 8; ++r) {
    frame.gprIn[r] = 0x5a5a000000000001u + ((uint64_t)r << 32) + r;
  }
  for (uint32_t x = 0; x < 10; ++x) {
    for (uint32_t b = 0; b < 16; ++b) {
      frame.xmmIn[x][b] = (uint8_t)(0x61 + 16 * x + b);
    }
  }
  const Word result = CallWin64(entry[which], &frame);
  checks += 5;
  if (frame.rspAfter != frame.rspBefore) {
    char text[64];
    snprintf(text, sizeof text, "changed RSP by %lld bytes",
             (long long)(frame.rspAfter - frame.rspBefore));
    Fail(name, text);
  }
  for (uint32_t r = 0; r < 8; ++r) {
    if (frame.gprOut[r] != frame.gprIn[r]) {
      char text[64];
      snprintf(text, sizeof text, "did not keep %s", kCalleeSaved[r]);
      Fail(name, text);
    }
  }
  for (uint32_t x = 0; x < 10; ++x) {
    if (memcmp(frame.xmmOut[x], frame.xmmIn[x], 16) != 0) {
      char text[64];
      snprintf(text, sizeof text, "did not keep XMM%u", (unsigned)(x + 6));
      Fail(name, text);
    }
  }
  /* Only MXCSR's control bits are the callee's to keep; its exception flags (0 to 5) are not. */
  if ((frame.mxcsrAfter & ~0x3Fu) != (frame.mxcsrBefore & ~0x3Fu)) {
    char text[64];
    snprintf(text, sizeof text, "changed MXCSR's control bits (%04x to %04x)",
             (unsigned)frame.mxcsrBefore, (unsigned)frame.mxcsrAfter);
    Fail(name, text);
  }
  if (frame.fpuControlAfter != frame.fpuControlBefore) {
    Fail(name, "changed the x87 control word");
  }
  return result;
}

#else

/* Calls one export the stdcall way, checking the stack pop and the registers. */
static Word CallExport(enum Export which, const Word* args, uint32_t count) {
  int32_t stackDelta = 0;
  uint32_t registersKept = 0;
  const uint32_t result = CallStdcall(entry[which], args, count, &stackDelta, &registersKept);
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

#endif

/*
 * Calls one export with the arguments given, which must be as many as it takes; a 32-bit
 * result is read as 32 bits. Each argument is a Word by the prototypes, so no conversion is left
 * to chance.
 */
static Word CallWith(enum Export which, const Word* args, uint32_t count) {
  if (count != (uint32_t)strlen(kExports[which].arguments)) {
    printf("FAILED: harness calls %s with %u arguments\n", kExports[which].name, (unsigned)count);
    ++failures;
    return 0;
  }
  const Word result = CallExport(which, args, count);
  return which == kAllocatePackager ? result : (Word)(uint32_t)result;
}

static Word Call0(enum Export which) {
  return CallWith(which, NULL, 0);
}

static Word Call1(enum Export which, Word a) {
  const Word args[1] = {a};
  return CallWith(which, args, 1);
}

static Word Call2(enum Export which, Word a, Word b) {
  const Word args[2] = {a, b};
  return CallWith(which, args, 2);
}

static Word Call3(enum Export which, Word a, Word b, Word c) {
  const Word args[3] = {a, b, c};
  return CallWith(which, args, 3);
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
               (unsigned)(4 * strlen(kExports[i].arguments)));
      snprintf(text, sizeof text, "%s is not exported", decorated);
      Check(GetProcAddress(module, decorated) == NULL, text);
    }
  }
  Check(GetProcAddress(module, ENTRY_NOT_EXPORTED) == NULL,
        "the module entry is exported as " ENTRY_EXPORT " only");
  Check(GetProcAddress(module, MAKEINTRESOURCEA(13)) == NULL, "no ordinal 13");
}

static void EntryPoint(HMODULE module) {
  for (uint32_t reason = 0; reason <= 3; ++reason) {
    char text[64];
    snprintf(text, sizeof text, "DllMain answers 1 to reason %lu", (unsigned long)reason);
    Check(Call3(kDllMain, Arg(module), reason, 0u) == 1, text);
  }
}

static void PackagerLifetime(void) {
  PackagerDescriptor d = Descriptor(0, 7, 0);
  d.auxIndex = 40;
  d.size = 35;
  Check(Call1(kAllocatePackager, Arg(&d)) == 0, "AllocatePackager refuses size 35");
  Check(d.rangeMode == 7 && d.auxIndex == 40, "a refused record is left as it was");
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  const Word first = Call1(kAllocatePackager, Arg(&d));
  const Word second = Call1(kAllocatePackager, Arg(&d));
  Check(first != 0 && second != 0 && first != second, "two packagers from one record");
  Check(d.rangeMode == 0 && d.auxIndex == 0, "AllocatePackager corrects the record");
  Call1(kDeallocatePackager, first);
  Call1(kDeallocatePackager, second);
  Call1(kDeallocatePackager, 0u);
}

static void MediaSignatureProtocol(void) {
  uint8_t buffer[8];
  Check(Call1(kDownloadMediaSignatures, 0u) == 0, "media signatures need no download");
  Check(Call1(kDownloadMediaSignatures, 0xFFFFFFFFu) == 0, "whatever the first argument");
  Check(Call0(kGetMediaSignaturesPacketSize) == 1, "media signature packet is one byte");
  memset(buffer, 0xEE, sizeof buffer);
  Check(Call3(kGetMediaSignaturesPacket, 0u, Arg(buffer), 0u) == (uint32_t)-1,
        "media fill refuses size 0");
  Check(AllBytes(buffer, sizeof buffer, 0xEE), "refused media fill writes nothing");
  Check(Call3(kGetMediaSignaturesPacket, 0x12345678u, Arg(buffer), 8u) == 0, "media fill");
  Check(buffer[0] == 0 && AllBytes(buffer + 1, 7, 0xEE), "media fill writes one zero byte");
}

static void ResourceProtocol(void) {
  PackagerDescriptor d = Descriptor(2, 0, 0);
  d.categoryCode = 7;
  d.levelCode = 4;
  const Word packager = Call1(kAllocatePackager, Arg(&d));
  uint8_t byte = 0xEE;
  Check(packager != 0, "packager for resources");
  Check(Call2(kDownloadResources, Arg(&d), packager) == 0, "resources need no download");
  Check(Call1(kGetResourcePacketSize, packager) == 0, "resource packet is empty");
  Check(Call3(kGetResourcePacket, Arg(&byte), 1u, packager) == 0, "resource fill succeeds");
  Check(byte == 0xEE, "empty resource fill writes nothing");
  Check(Call2(kDownloadResources, Arg(&d), 0u) == 0, "null packager: no download");
  Check(Call1(kGetResourcePacketSize, 0u) == 0, "null packager: size 0");
  Check(Call3(kGetResourcePacket, Arg(&byte), 1u, 0u) == (uint32_t)-1, "null packager: -1");
  Check(byte == 0xEE, "null packager fill writes nothing");
  Call1(kDeallocatePackager, packager);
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
      const uint32_t size = (uint32_t)Call1(kGetSliderPacketSize, Arg(&d));
      char text[96];
      snprintf(text, sizeof text, "device type %ld: packet of %lu bytes", (long)d.deviceType,
               (unsigned long)forms[f].size);
      Check(Call1(kDownloadSliders, Arg(&d)) == 1, "tone slider needs a download");
      Check(size == forms[f].size, text);
      memset(buffer, 0xEE, sizeof buffer);
      Check(Call3(kGetSliderPacket, Arg(&d), Arg(buffer), size - 1) == (uint32_t)-1,
            "slider fill refuses a buffer one byte short");
      Check(AllBytes(buffer, sizeof buffer, 0xEE), "refused slider fill writes nothing");
      Check(Call3(kGetSliderPacket, Arg(&d), Arg(buffer), size + 16) == 0, "slider fill");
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
  Check(Call1(kDownloadSliders, Arg(&plain)) == 0, "no slider, no download");
  Check(Call3(kGetSliderPacket, Arg(&plain), Arg(buffer), SLIDEPACK_INTERLEAVED_PACKET_SIZE) == 0,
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
  /* The holder and the copyright line, as LICENSE gives them. */
  char* company = NULL;
  Check(
      VerQueryValueA(data, "\\StringFileInfo\\040904B0\\CompanyName", (void**)&company, &length) &&
          company != NULL && strcmp(company, "the slidepack developers") == 0,
      "company name is the slidepack developers");
  char* copyright = NULL;
  const char* holder = " the slidepack developers";
  Check(VerQueryValueA(data, "\\StringFileInfo\\040904B0\\LegalCopyright", (void**)&copyright,
                       &length) &&
            copyright != NULL && strncmp(copyright, "Copyright (c) 20", 16) == 0 &&
            strlen(copyright) > strlen(holder) &&
            strcmp(copyright + strlen(copyright) - strlen(holder), holder) == 0,
        "legal copyright names the slidepack developers");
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
