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

// Reads the byte at `address` and drops it: a load the processor must carry out, page walk and
// all, where a prefetch may be dropped when the address misses the TLB (as it is on the
// virtual machines measured). Issued a few steps ahead, its wait overlaps the steps between.
inline void TouchAddress(const void* address) {
  const char byte = *static_cast<const volatile char*>(address);
  (void)byte;
}

}  // namespace tindral
