#include "port/native_thread.h"

#include <windows.h>


#include "port/clock.h"

namespace os {

struct NativeThreadState {
  HANDLE handle = nullptr;
  bool resumed = false;
};

namespace {

struct Start {
  NativeThread::Entry entry;
  void* argument;
};

DWORD WINAPI Trampoline(void* raw) {
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  return start.entry(start.argument);
}

// The seam speaks in niceness; Windows threads have seven priority levels.
// Each level stands for a band of niceness around the value that the thread
// layer uses for it, so that a level set is read back as that value.
int PriorityForNice(int nice) {
  if (nice >= 15) return THREAD_PRIORITY_IDLE;
  if (nice >= 8) return THREAD_PRIORITY_LOWEST;
  if (nice >= 3) return THREAD_PRIORITY_BELOW_NORMAL;
  if (nice > -3) return THREAD_PRIORITY_NORMAL;
  if (nice > -8) return THREAD_PRIORITY_ABOVE_NORMAL;
  if (nice > -15) return THREAD_PRIORITY_HIGHEST;
  return THREAD_PRIORITY_TIME_CRITICAL;
}

int NiceForPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
  }
}

}  // namespace

NativeThread::NativeThread(std::shared_ptr<NativeThreadState> state) : state_(std::move(state)) {}

std::unique_ptr<NativeThread> NativeThread::CreateSuspended(Entry entry, void* argument, uint32_t* threadId,
                                                            int* error) {
  auto* start = new Start{entry, argument};
  DWORD id = 0;
  HANDLE handle = ::CreateThread(nullptr, 0, Trampoline, start, CREATE_SUSPENDED, &id);
  if (handle == nullptr) {
    delete start;
    if (error != nullptr) *error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  if (threadId != nullptr) *threadId = id;
  if (error != nullptr) *error = 0;
  auto state = std::make_shared<NativeThreadState>();
  state->handle = handle;
  return std::unique_ptr<NativeThread>(new NativeThread(std::move(state)));
}

NativeThread::~NativeThread() {
  // A thread still held would wait for ever; let it run to its end. Closing
  // the handle neither waits for nor stops the thread.
  Resume();
  ::CloseHandle(state_->handle);
}

void NativeThread::Resume() {
  if (state_->resumed) return;
  state_->resumed = true;
  ::ResumeThread(state_->handle);
}

int NativeThread::Wait(uint32_t timeoutMs) {
  return ::WaitForSingleObject(state_->handle, timeoutMs == kWaitForever ? INFINITE : timeoutMs) == WAIT_OBJECT_0
             ? 1
             : 0;
}

unsigned long NativeThread::NumericHandle() const {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(state_->handle));
}

bool SetThreadNice(uint32_t threadId, int nice) {
  HANDLE thread = ::OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return false;
  bool ok = ::SetThreadPriority(thread, PriorityForNice(nice)) != 0;
  ::CloseHandle(thread);
  return ok;
}

int GetThreadNice(uint32_t threadId) {
  HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return 0;
  int priority = ::GetThreadPriority(thread);
  ::CloseHandle(thread);
  return priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : NiceForPriority(priority);
}

}  // namespace os
