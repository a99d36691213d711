/* SPDX-License-Identifier: MIT */
/*
 * slidepack: the driver's whole contract with the module.
 *
 * The driver fills a PackagerDescriptor, allocates a packager from it, and then asks, for each kind
 * of downloadable data, three questions in this order: does anything need downloading, how large is
 * the packet, and fill this buffer with the packet. A fill returns 0 when the whole packet was
 * written at the start of the buffer and -1 when it was not; it never writes past the packet.
 *
 * Every argument and result is 32 bits wide on the 32-bit Windows module. The callee removes its
 * arguments there (__stdcall), so the number and order of arguments below are part of the ABI.
 * 64-bit Windows and Linux have one calling convention each; pointers are 64 bits wide there,
 * every other argument and result is 32 bits wide on every platform. The convention is stated on
 * Windows, so a client's default (/Gd, /Gz, /Gr, /Gv) never changes how it calls the module.
 * Compiles as C99 and as C++, beside <windows.h> and the driver's own DllMain.
 */
#ifndef SLIDEPACK_SLIDEPACK_H
#define SLIDEPACK_SLIDEPACK_H

#include <stddef.h>
#include <stdint.h>

/* x64 Windows has one convention, but /Gv would make vectorcall the default: __cdecl names it. */
#if defined(_WIN64)
#define SLIDEPACK_CALL __cdecl
#elif defined(_WIN32)
#define SLIDEPACK_CALL __stdcall
#else
#define SLIDEPACK_CALL
#endif

#if defined(SLIDEPACK_BUILDING_MODULE)
#if defined(_WIN32)
#define SLIDEPACK_API
#else
#define SLIDEPACK_API __attribute__((visibility("default")))
#endif
#else
#define SLIDEPACK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The 36-byte job record, little-endian, no padding. Only AllocatePackager writes to it. */
typedef struct PackagerDescriptor {
  uint32_t size;      /* must be 36 for AllocatePackager */
  int32_t deviceType; /* selects the slider packet form and feeds resource classification */
  int32_t auxIndex;   /* AllocatePackager resets 32 and above to 0 */
  int32_t categoryCode;
  int32_t levelCode;
  int32_t
      rangeMode; /* 1 selects the 32..255 range-limited adjuster; AllocatePackager resets >= 5 */
  /* SliderSettings: seven signed sliders, each valid in -50..+50, 0 meaning no change. */
  int8_t whitePointSlider;
  int8_t toneSlider;
  int8_t saturationSlider;
  int8_t blackSlider;
  int8_t cyanSlider;
  int8_t magentaSlider;
  int8_t yellowSlider;
  uint8_t reserved[5];
} PackagerDescriptor;

#define SLIDEPACK_DESCRIPTOR_SIZE 36u
#define SLIDEPACK_INTERLEAVED_PACKET_SIZE 4964u /* 9x9x9 lattice, then 8x8x8 */
#define SLIDEPACK_GRID_PACKET_SIZE 19652u       /* 17x17x17 lattice */
#define SLIDEPACK_MEDIA_SIGNATURES_PACKET_SIZE 1u

/* Opaque to the driver: made by AllocatePackager, released by DeallocatePackager. */
#ifdef __cplusplus
}
namespace slidepack {
class Packager;
}
typedef slidepack::Packager SlidepackPackager;
extern "C" {
#else
typedef struct SlidepackPackager SlidepackPackager;
#endif

/* Ordinal 1. Checks size == 36, corrects rangeMode and auxIndex in place; null on failure. */
SLIDEPACK_API SlidepackPackager* SLIDEPACK_CALL AllocatePackager(PackagerDescriptor* descriptor);
/* Ordinal 2. Null is ignored. */
SLIDEPACK_API void SLIDEPACK_CALL DeallocatePackager(SlidepackPackager* packager);
/* Ordinal 3, exported as _DllMain@12 on 32-bit Windows, DllMain elsewhere. Returns 1 always.
 * Declared for the module's own build only: a driver DLL declares its own DllMain (<windows.h>'s
 * types), and finds the module's, which is never imported, through GetProcAddress. */
#if defined(SLIDEPACK_BUILDING_MODULE)
SLIDEPACK_API int32_t SLIDEPACK_CALL DllMain(void* instance, uint32_t reason, void* reserved);
#endif

/* Ordinals 4, 8, 7: media signatures never need a download; the packet is one zero byte. */
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadMediaSignatures(uint32_t ignored);
SLIDEPACK_API uint32_t SLIDEPACK_CALL ResMgrGetMediaSignaturesPacketSize(void);
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetMediaSignaturesPacket(uint32_t ignored,
                                                                    uint8_t* buffer,
                                                                    uint32_t bufferSize);

/* Ordinals 5, 10, 9: resources. A null packager answers 0, 0 and -1. Note the argument orders. */
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadResources(const PackagerDescriptor* descriptor,
                                                             SlidepackPackager* packager);
SLIDEPACK_API uint32_t SLIDEPACK_CALL ResMgrGetResourcePacketSize(SlidepackPackager* packager);
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetResourcePacket(uint8_t* buffer, uint32_t bufferSize,
                                                             SlidepackPackager* packager);

/* Ordinals 6, 12, 11: the slider look-up table. Needs only the descriptor. */
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadSliders(const PackagerDescriptor* descriptor);
SLIDEPACK_API uint32_t SLIDEPACK_CALL
ResMgrGetSliderPacketSize(const PackagerDescriptor* descriptor);
SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetSliderPacket(const PackagerDescriptor* descriptor,
                                                           uint8_t* buffer, uint32_t bufferSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The record's layout is the ABI: any change here is a breaking change for every driver. */
#if defined(__cplusplus)
#define SLIDEPACK_STATIC_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SLIDEPACK_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#else
/* C99 has no static assertion: a negative array size stops the build instead. */
#define SLIDEPACK_STATIC_ASSERT_NAME2(line) slidepack_layout_check_##line
#define SLIDEPACK_STATIC_ASSERT_NAME(line) SLIDEPACK_STATIC_ASSERT_NAME2(line)
#define SLIDEPACK_STATIC_ASSERT(cond, what) \
  typedef char SLIDEPACK_STATIC_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
SLIDEPACK_STATIC_ASSERT(sizeof(PackagerDescriptor) == 36, "PackagerDescriptor is 36 bytes");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, size) == 0, "size at 0");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, deviceType) == 4, "deviceType at 4");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, auxIndex) == 8, "auxIndex at 8");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, categoryCode) == 12, "categoryCode at 12");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, levelCode) == 16, "levelCode at 16");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, rangeMode) == 20, "rangeMode at 20");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, whitePointSlider) == 24, "whitePoint at 24");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, toneSlider) == 25, "tone at 25");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, saturationSlider) == 26, "saturation at 26");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, blackSlider) == 27, "black at 27");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, cyanSlider) == 28, "cyan at 28");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, magentaSlider) == 29, "magenta at 29");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, yellowSlider) == 30, "yellow at 30");
SLIDEPACK_STATIC_ASSERT(offsetof(PackagerDescriptor, reserved) == 31, "reserved at 31");

#endif /* SLIDEPACK_SLIDEPACK_H */
