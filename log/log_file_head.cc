/*
 * Holds one process-wide head pointer and, per thread, a scope depth and current writer that
 * nested scopes save and restore.
 */
#include "log/log_file_head.h"

#include <atomic>

namespace {

std::atomic<LogFileHead*> registered{nullptr};

}  // namespace

// Release pairs with the acquire load below, so the loading thread sees the head fully built.
void SetLogFileHead(LogFileHead* head) { registered.store(head, std::memory_order_release); }

LogFileHead* CurrentLogFileHead() { return registered.load(std::memory_order_acquire); }

namespace {

// Counted apart from the writer: a scope with a null writer is still active.
thread_local int headScopes = 0;
thread_local LogFileHeadWriter* headWriter = nullptr;

}  // namespace

LogFileHeadScope::LogFileHeadScope(LogFileHeadWriter* writer) : outer_(headWriter) {
  ++headScopes;
  headWriter = writer;
}

LogFileHeadScope::~LogFileHeadScope() {
  --headScopes;
  // Right only when scopes end innermost first, on their own thread.
  headWriter = outer_;
}

bool LogFileHeadScope::Active() { return headScopes > 0; }

LogFileHeadWriter* LogFileHeadScope::Writer() { return headWriter; }
