/*
 * Each check reads AFORIZM_DB_FAULT afresh, so a test only has to set the variable for the run it
 * starts.
 */
#include "tools/aforizm-db/Faults.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace dbtool {
namespace {

// True only when the variable is kind, a colon and step exactly: with kind "kill", "kill:swap"
// matches step "swap" and "kill:swapped" does not.
bool faultIs(const char* kind, const char* step)
{
    const char* fault = std::getenv("AFORIZM_DB_FAULT");
    if (!fault)
        return false;
    const std::size_t length = std::strlen(kind);
    return std::strncmp(fault, kind, length) == 0 && fault[length] == ':' &&
           std::strcmp(fault + length + 1, step) == 0;
}

} // namespace

void reachedStep(const char* step)
{
    // SIGKILL cannot be caught, so no destructor or cleanup runs.
    if (faultIs("kill", step))
        std::raise(SIGKILL);
}

bool writeFailsAt(const char* step)
{
    return faultIs("nospace", step);
}

} // namespace dbtool
