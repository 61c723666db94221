/*
 * Writes entries to the Windows event log through a registered source. Open yields an object only
 * once registration has succeeded, so Report can use the handle unchecked, and destroying the
 * object deregisters the source.
 */
#include "port/event_log.h"

#include <windows.h>

#include "port/code_page.h"

namespace os {

struct EventLogSource::State {
  HANDLE handle = nullptr;
};

EventLogSource::EventLogSource(std::unique_ptr<State> state) : state_(std::move(state)) {}

EventLogSource::~EventLogSource() {
  if (state_ && state_->handle != nullptr) ::DeregisterEventSource(state_->handle);
}

std::unique_ptr<EventLogSource> EventLogSource::Open(const char* sourceName) {
  if (sourceName == nullptr || *sourceName == '\0') return nullptr;
  // Narrow names are text in the ANSI code page.
  std::u16string name = AnsiToUtf16(sourceName);
  HANDLE handle = ::RegisterEventSourceW(nullptr, reinterpret_cast<const wchar_t*>(name.c_str()));
  if (handle == nullptr) return nullptr;
  auto state = std::make_unique<State>();
  state->handle = handle;
  return std::unique_ptr<EventLogSource>(new EventLogSource(std::move(state)));
}

bool EventLogSource::Report(uint16_t type, uint16_t category, uint32_t eventId, const char16_t* const* strings,
                            uint16_t count) {
  // The strings are only read; the const is cast away because the system call's signature lacks
  // it. No user identifier or raw data goes with the entry.
  return ::ReportEventW(state_->handle, type, category, eventId, nullptr, count, 0,
                        reinterpret_cast<const wchar_t**>(const_cast<const char16_t**>(strings)), nullptr) != 0;
}

// A lower number is more severe; types other than error and warning, audit entries included, give
// 6.
int EventTypeSeverity(uint16_t type) {
  switch (type) {
    case kEventError: return 3;
    case kEventWarning: return 4;
    default: return 6;
  }
}

}  // namespace os
