#include "port/native_thread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "port/clock.h"
#include "port/stop_signals.h"

namespace os {

struct NativeThreadState {
  NativeThread::Entry entry = nullptr;
  void* argument = nullptr;
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t threadId = 0;
  bool idKnown = false;
  bool released = false;
  bool ended = false;
};

namespace {

void* Trampoline(void* raw) {
  // The thread holds its own reference: an abandoned thread keeps the state alive.
  std::shared_ptr<NativeThreadState> state(std::move(*static_cast<std::shared_ptr<NativeThreadState>*>(raw)));
  delete static_cast<std::shared_ptr<NativeThreadState>*>(raw);
  // Requests to stop belong to the main thread, which acts on them.
  IgnoreStopRequestsOnThisThread();
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->threadId = CurrentThreadId();
    state->idKnown = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->released; });
  }
  state->entry(state->argument);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
  }
  state->changed.notify_all();
  return nullptr;
}

}  // namespace

NativeThread::NativeThread(std::shared_ptr<NativeThreadState> state) : state_(std::move(state)) {}

std::unique_ptr<NativeThread> NativeThread::CreateSuspended(Entry entry, void* argument, uint32_t* threadId,
                                                            int* error) {
  auto state = std::make_shared<NativeThreadState>();
  state->entry = entry;
  state->argument = argument;
  auto* handOver = new std::shared_ptr<NativeThreadState>(state);
  int rc = pthread_create(&state->thread, nullptr, Trampoline, handOver);
  if (rc != 0) {
    delete handOver;
    if (error) *error = rc;
    return nullptr;
  }
  {
    // The id is the kernel's, known only once the thread runs; it waits at the
    // gate right after publishing it.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] { return state->idKnown; });
    if (threadId) *threadId = state->threadId;
  }
  if (error) *error = 0;
  return std::unique_ptr<NativeThread>(new NativeThread(std::move(state)));
}

NativeThread::~NativeThread() {
  bool ended;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A thread still held at the gate would wait for ever; let it run to its end.
    state_->released = true;
    ended = state_->ended;
  }
  state_->changed.notify_all();
  if (ended) {
    pthread_join(state_->thread, nullptr);
  } else {
    pthread_detach(state_->thread);
  }
}

void NativeThread::Resume() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

int NativeThread::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  auto ended = [&] { return state_->ended; };
  if (timeoutMs == kWaitForever) {
    state_->changed.wait(lock, ended);
    return 1;
  }
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended) ? 1 : 0;
}

unsigned long NativeThread::NumericHandle() const { return static_cast<unsigned long>(state_->thread); }

bool SetThreadNice(uint32_t threadId, int nice) {
  // On Linux the niceness is a property of each thread, addressed by its id.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0;
}

int GetThreadNice(uint32_t threadId) {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
  return errno == 0 ? nice : 0;
}

}  // namespace os
