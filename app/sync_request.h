// Asks the server to push the calendar patch to one user again: removes the
// user's stored patch record and makes sure one synchronisation request row
// for it exists.
#pragma once

#include <cstdint>

class ConnectionItem;

// On the Run settings' connection. True when a request row for the user
// exists at the end. All of one user's changes are one transaction: on any
// failure none of them stays, and success is logged only once it was
// committed. The transaction holds a lock on the user, so that runs at the
// same time file one request per user; a wait for another run's lock is
// bounded (30 s) and logged at level 1 when it runs out.
bool InvokeSyncRequest(int32_t userId);
bool InvokeSyncRequest(ConnectionItem& connection, int32_t userId);
