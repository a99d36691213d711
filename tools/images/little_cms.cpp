// SPDX-License-Identifier: MIT
#include "little_cms.h"

#include <lcms2_plugin.h>

#include <mutex>

namespace slidepack::tooling {
namespace {

// Little CMS may take a profile's mutex while it holds another's on the same thread.
std::recursive_mutex& SharedMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void* CreateMutex(cmsContext) {
  return &SharedMutex();
}

void DestroyMutex(cmsContext, void*) {}

cmsBool LockMutex(cmsContext, void* mutex) {
  static_cast<std::recursive_mutex*>(mutex)->lock();
  return TRUE;
}

void UnlockMutex(cmsContext, void* mutex) {
  static_cast<std::recursive_mutex*>(mutex)->unlock();
}

// Mutex plugins exist since Little CMS 2.6.
cmsPluginMutex plugin = {{cmsPluginMagicNumber, 2060, cmsPluginMutexSig, nullptr},
                         CreateMutex,
                         DestroyMutex,
                         LockMutex,
                         UnlockMutex};

}  // namespace

void* LittleCmsMutexPlugin() {
  return &plugin.base;
}

void UseLittleCmsMutexPlugin() {
  // The global context's plugin slots are static: registering allocates nothing.
  static const bool registered = cmsPlugin(&plugin) != 0;
  static_cast<void>(registered);
}

}  // namespace slidepack::tooling
