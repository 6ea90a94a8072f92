// Shows the busy pointer while a statement runs or rows are fetched. The
// dataset layer knows no widgets: the program installs a handler that sets
// and restores the pointer. Nested scopes show it once.
#pragma once

namespace data {

class WaitCursor
{
public:
    using Handler = void (*)(bool busy);
    static void SetHandler(Handler handler);
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace data
