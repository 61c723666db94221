// Ending a database statement from outside: the statements open on every
// connection of the process, and a watcher that cancels them once a request
// to stop (port/stop_signals.h) has waited long enough. A statement that
// runs (a long query, a fetch the server holds back) then returns with an
// error on its own thread; one that is open but idle gives up its rows.
// Any thread may call.
#pragma once

#include <cstdint>

namespace os::ado {

// Asks the driver to cancel every statement open now; returns how many it
// asked. Thread-safe against statements being opened and freed meanwhile.
int CancelOpenStatements();

// Starts, once per process, the watcher: after the first request to stop it
// waits up to `graceMs` milliseconds for the program to end by itself, then
// cancels every open statement (and any opened later, every half second);
// a second request cancels them at once. While a statement is open a second
// request no longer ends the process at once: a third one does. False when
// no thread could be started (the requests then act as before).
bool CancelStatementsOnStopRequest(uint32_t graceMs);

// The statement handles of port/ado, as they are allocated and just before
// they are freed. Internal to port/ado.
void StatementOpened(void* handle);
void StatementClosing(void* handle);

}  // namespace os::ado
