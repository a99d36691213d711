// SPDX-License-Identifier: MIT
#pragma once

namespace slidepack::tooling {

// Little CMS's own mutexes are allocated, and its default plugin initialises the one that failed
// to be allocated, so a profile made on an exhausted heap crashes the process. This plugin's
// mutex is one recursive mutex shared by every profile, so nothing is allocated for it.
void* LittleCmsMutexPlugin();

// Registers that plugin with Little CMS's global context, once; call before any profile is made
// there. Contexts of our own take LittleCmsMutexPlugin() at cmsCreateContext.
void UseLittleCmsMutexPlugin();

}  // namespace slidepack::tooling
