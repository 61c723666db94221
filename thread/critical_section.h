// A re-entrant in-process lock that records which thread holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Both do nothing once the lock is destroyed, so a global lock may be used
  // by clean-up code that runs after its own destructor.
  void Lock();
  void Unlock();

  // Bookkeeping for inspection only.
  uint32_t Owner() const { return owner_.load(std::memory_order_relaxed); }
  uint32_t Depth() const { return depth_.load(std::memory_order_relaxed); }
  bool IsValid() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<std::recursive_mutex> lock_;
  std::atomic<uint32_t> owner_{0};
  std::atomic<uint32_t> depth_{0};
};

// Holds a CriticalSection for the life of a scope.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.Lock(); }
  ~CriticalSectionGuard() { cs_.Unlock(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& cs_;
};
