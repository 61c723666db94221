/*
 * Forwards the grace period to os::ado and returns its answer unchanged.
 */
#include "db/statement_cancel.h"

#include "port/ado/statement_cancel.h"

bool CancelStatementsOnStopRequest(uint32_t graceMs) { return os::ado::CancelStatementsOnStopRequest(graceMs); }
