/*
 * Counts nested scopes in one shared depth: the handler hears true at the first entry and false at
 * the last exit.
 */
#include "data/dataset/WaitCursor.h"

namespace data {

namespace {
WaitCursor::Handler g_waitHandler = nullptr;
int g_waitDepth = 0;
} // namespace

void WaitCursor::SetHandler(Handler handler)
{
    g_waitHandler = handler;
}

WaitCursor::WaitCursor()
{
    // The depth counts even with no handler, so a handler set inside a scope hears only the
    // closing false.
    if (g_waitDepth++ == 0 && g_waitHandler)
        g_waitHandler(true);
}

WaitCursor::~WaitCursor()
{
    if (--g_waitDepth == 0 && g_waitHandler)
        g_waitHandler(false);
}

} // namespace data
