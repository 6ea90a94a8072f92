// Fault injection for tests of the tool's file handling, driven by the
// environment variable AFORIZM_DB_FAULT:
//   kill:STEP     the process kills itself (SIGKILL) when it reaches STEP;
//   nospace:STEP  the writes of STEP fail as on a full disk (ENOSPC).
// Unset, every check is one getenv and nothing else happens.
#pragma once

namespace dbtool {

// Called at each named step of a multi-step file operation.
void reachedStep(const char* step);

// True when the writes of `step` are to fail as on a full disk.
bool writeFailsAt(const char* step);

} // namespace dbtool
