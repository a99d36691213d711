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

cmsPluginMutex plugin = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMutexSig, nullptr},
                         CreateMutex,
                         DestroyMutex,
                         LockMutex,
                         UnlockMutex};

}  // namespace

void* CheckedMutexPlugin() {
  return &plugin;
}

void UseCheckedMutexes() {
  // The global context's mutex functions are a fixed slot: registering takes no memory.
  static const bool registered = cmsPlugin(&plugin) != 0;
  (void)registered;
}

}  // namespace slidepack::tooling
