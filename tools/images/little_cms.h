// SPDX-License-Identifier: MIT
#pragma once

namespace slidepack::tooling {

// Little CMS 2.14 makes a mutex for every profile and transform without checking its allocation:
// out of memory there it crashes instead of failing. This mutex plugin (a cmsPluginMutex, for
// cmsPlugin or cmsPluginTHR) returns null when the memory cannot be had and takes a null mutex
// as no lock; every profile and transform here is used by one thread only.
void* CheckedMutexPlugin();

// Registers CheckedMutexPlugin for Little CMS's global context, once; before any profile is made.
void UseCheckedMutexes();

}  // namespace slidepack::tooling
