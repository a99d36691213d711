// SPDX-License-Identifier: MIT
#include "little_cms.h"

#include <lcms2.h>
#include <lcms2_plugin.h>
#include <pthread.h>

#include <cstdlib>

namespace slidepack::tooling {
namespace {

void* CreateMutex(cmsContext) {
  auto* mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  if (mutex != nullptr && pthread_mutex_init(mutex, nullptr) != 0) {
    std::free(mutex);
    return nullptr;
  }
  return mutex;
}

void DestroyMutex(cmsContext, void* mutex) {
  if (mutex != nullptr) {
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
    std::free(mutex);
  }
}

cmsBool LockMutex(cmsContext, void* mutex) {
  return mutex == nullptr || pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)) == 0;
}

void UnlockMutex(cmsContext, void* mutex) {
  if (mutex != nullptr) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
  }
}

// Little CMS's own limit on one allocation.
constexpr cmsUInt32Number kLargestAllocation = 512u * 1024u * 1024u;

thread_local unsigned failedAllocations = 0;

void* Counted(void* block) {
  if (block == nullptr) {
    ++failedAllocations;
  }
  return block;
}

// Zeroed: some of 2.14's clean-up after a failed allocation reads the fields of a structure it
// had not yet set (cmsDupProfileSequenceDescription frees `n` entries of a list never allocated).
void* Allocate(cmsContext, cmsUInt32Number size) {
  return Counted(size > kLargestAllocation ? nullptr : std::calloc(1, size));
}

void Free(cmsContext, void* block) {
  std::free(block);
}

void* Reallocate(cmsContext, void* block, cmsUInt32Number size) {
  return Counted(size > kLargestAllocation ? nullptr : std::realloc(block, size));
}

cmsPluginMemHandler memory = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
                              Allocate,
                              Free,
                              Reallocate,
                              nullptr,
                              nullptr,
                              nullptr};

cmsPluginMutex plugin = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMutexSig,
                          reinterpret_cast<cmsPluginBase*>(&memory)},
                         CreateMutex,
                         DestroyMutex,
                         LockMutex,
                         UnlockMutex};

}  // namespace

unsigned LittleCmsFailedAllocations() {
  return failedAllocations;
}

void* CheckedMutexPlugin() {
  return &plugin;
}

void UseCheckedMutexes() {
  // The global context's mutex and memory functions are fixed slots: registering takes no memory.
  static const bool registered = cmsPlugin(&plugin) != 0;
  (void)registered;
}

}  // namespace slidepack::tooling
