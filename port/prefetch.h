// A hint to the processor that memory is about to be written, so that its
// cache line is fetched for this thread ahead of the store. Changes nothing
// that a program can observe; any thread may call.
#pragma once

namespace os {

// The cache line that holds `p`.
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler drops a write prefetch for processors it does not know to
  // have one; every x86 processor takes this one (older ones as a no-op).
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

}  // namespace os
