// SPDX-License-Identifier: MIT
#pragma once

namespace slidepack::tooling {

// Little CMS 2.14 makes a mutex for every profile and transform without checking its allocation,
// and some of its clean-up after a failed allocation reads fields it never set: out of memory it
// crashes instead of failing. These plugins (for cmsPlugin or cmsPluginTHR) make it fail cleanly:
// a mutex that is null when the memory cannot be had, taken as no lock (every profile and
// transform here is used by one thread only), and allocations that come zeroed.
void* CheckedMutexPlugin();

// How many of Little CMS's allocations have failed on this thread so far. Little CMS 2.14 makes
// some objects whole though an allocation inside failed (cmsPipelineCat drops a stage it could not
// copy, and the transform then reads past its buffers), so an object made while this count moved
// is not to be used.
unsigned LittleCmsFailedAllocations();

// Registers CheckedMutexPlugin's plugins for Little CMS's global context, once; before any profile
// is made.
void UseCheckedMutexes();

}  // namespace slidepack::tooling
