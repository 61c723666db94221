/*
 * Provides events inside one process, plus sleeping and atomic operations on 32-bit values. An
 * Event is a handle to a shared EventState, and named events find the same state through a map of
 * weak pointers. Set marks the state and wakes every waiter; each waiter then checks its own
 * events under the common mutex and goes back to sleep if none is signalled. Wait and IsSet both
 * end up in WaitForEvents, so signals are consumed in one place.
 */
#include "thread/event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Every event shares one mutex and one condition variable. That keeps a wait
// on several events as simple as a wait on one, and the system has only a
// handful of events, so the shared wake-ups cost nothing worth measuring.
namespace {

std::mutex& EventMutex() {
  static auto* m = new std::mutex;  // never destroyed: events may outlive static clean-up
  return *m;
}

std::condition_variable& EventCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// Guarded by EventMutex. The weak pointers keep no event alive: a name lasts as long as some
// handle or running wait holds its state.
std::map<std::string, std::weak_ptr<EventState>>& NamedEvents() {
  static auto* names = new std::map<std::string, std::weak_ptr<EventState>>;
  return *names;
}

}  // namespace

struct EventState {
  bool manualReset = false;
  bool signalled = false;
};

namespace {

std::shared_ptr<EventState> NewState(bool manualReset, bool initiallySet) {
  auto s = std::make_shared<EventState>();
  s->manualReset = manualReset;
  s->signalled = initiallySet;
  return s;
}

// Caller holds EventMutex. Returns true and consumes an auto-reset signal.
bool TryTake(EventState& s) {
  if (!s.signalled) return false;
  // A manual-reset event stays signalled until Reset, so it releases every waiter; an auto-reset
  // one releases a single waiter per signal.
  if (!s.manualReset) s.signalled = false;
  return true;
}

}  // namespace

Event::Event() = default;

Event::Event(bool manualReset, bool initiallySet) { Create(manualReset, initiallySet); }

Event::Event(const char* name, bool manualReset, bool initiallySet) {
  CreateNamed(name, manualReset, initiallySet);
}

Event::~Event() { Close(); }

bool Event::Create(bool manualReset, bool initiallySet) {
  Close();
  state_ = NewState(manualReset, initiallySet);
  return true;
}

bool Event::CreateNamed(const char* name, bool manualReset, bool initiallySet) {
  // Must come before the guard below, because Close takes the same mutex, which is not recursive.
  Close();
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> g(EventMutex());
  auto& slot = NamedEvents()[name];
  // A new name has an empty slot, so this gives null and a state is made. For an existing event
  // the two flags passed in are ignored and its current state is kept.
  state_ = slot.lock();
  if (!state_) {
    state_ = NewState(manualReset, initiallySet);
    slot = state_;
  }
  return true;
}

bool Event::OpenNamed(const char* name) {
  Close();
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> g(EventMutex());
  auto it = NamedEvents().find(name);
  if (it == NamedEvents().end()) return false;
  // Null when the entry has expired. That can happen when a wait held the last reference, since it
  // lets go without sweeping the map.
  state_ = it->second.lock();
  return state_ != nullptr;
}

void Event::Close() {
  if (!state_) return;
  std::lock_guard<std::mutex> g(EventMutex());
  state_.reset();
  // Sweeps the whole map, so it also removes names whose last reference went away elsewhere.
  for (auto it = NamedEvents().begin(); it != NamedEvents().end();) {
    it = it->second.expired() ? NamedEvents().erase(it) : std::next(it);
  }
}

int Event::Set() {
  if (!state_) return 0;
  {
    std::lock_guard<std::mutex> g(EventMutex());
    state_->signalled = true;
  }
  // Must wake all: the condition is shared, so a single wake-up could reach a thread waiting for
  // another event and leave the right one asleep.
  EventCondition().notify_all();
  return 1;
}

int Event::Reset() {
  if (!state_) return 0;
  std::lock_guard<std::mutex> g(EventMutex());
  state_->signalled = false;
  return 1;
}

int Event::IsSet() { return Wait(0) == 1 ? 1 : 0; }

int Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  int32_t r = WaitForEvents(1, &self, timeoutMs, false);
  return r == 1 ? 1 : (r == 0 ? 0 : -1);
}

int32_t WaitForEvents(int32_t count, Event* const* events, uint32_t timeoutMs, bool /*alertable*/) {
  // Nothing on this platform queues completion routines, so -2 never arises.
  constexpr int32_t kMaxWait = 64;
  if (count <= 0 || count > kMaxWait || events == nullptr) return -1;
  // Copies of the pointers keep the states alive if an Event is closed during the wait.
  std::vector<std::shared_ptr<EventState>> states;
  states.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    if (events[i] == nullptr || !events[i]->HasHandle()) return -1;
    states.push_back(events[i]->Handle());
  }
  std::unique_lock<std::mutex> lock(EventMutex());
  int32_t hit = 0;
  // Runs under the mutex, before sleeping and after each wake-up. The lowest position wins and
  // only its signal is consumed: with the second and third of three events set, the result is 2
  // and the third stays set.
  auto ready = [&] {
    for (int32_t i = 0; i < count; ++i) {
      if (TryTake(*states[i])) {
        hit = i + 1;
        return true;
      }
    }
    return false;
  };
  // Handled apart because the constant is no real number of milliseconds. A time-out of 0 takes
  // the other branch and still checks the events once, which makes it a poll.
  if (timeoutMs == os::kWaitForever) {
    EventCondition().wait(lock, ready);
  } else if (!EventCondition().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return 0;
  }
  return hit;
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int32_t InterlockedIncrement32(volatile int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
int32_t InterlockedDecrement32(volatile int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
int32_t InterlockedExchange32(volatile int32_t* target, int32_t value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the value from before the addition, unlike the increment and decrement above: adding 3
// to 5 returns 5 and leaves 8.
int32_t InterlockedExchangeAdd32(volatile int32_t* target, int32_t value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Returns the previous value either way, because a failed exchange writes the current value into
// comparand. With 7 stored, comparand 7 and exchange 9 return 7 and store 9; comparand 4 returns 7
// and stores nothing.
int32_t InterlockedCompareExchange32(volatile int32_t* target, int32_t exchange, int32_t comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
