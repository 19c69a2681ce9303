#pragma once

namespace tindral {

// Asks for the cache line at `address` to be brought near, ahead of a read that is a step or a
// few steps away; nothing on compilers without the hint.
inline void PrefetchAddress(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace tindral
