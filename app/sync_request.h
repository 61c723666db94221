// Asks the server to push the calendar patch to one user again: removes the
// user's stored patch record and makes sure one synchronisation request row
// for it exists.
#pragma once

#include <cstdint>

class ConnectionItem;

// On the Run settings' connection. True when a request row for the user
// exists at the end. All of one user's changes are one transaction: on any
// failure none of them stays.
bool InvokeSyncRequest(int32_t userId);
bool InvokeSyncRequest(ConnectionItem& connection, int32_t userId);
