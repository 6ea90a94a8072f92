// A long-lived window that is built the first time something reaches it, so
// that start-up builds only the window it shows. It stands where a plain
// pointer to the window would: `fmSeek->ShowModal()`, `if (fmMessage)`,
// passing it as a `QWidget*` all work unchanged, and reaching it builds it.
//
// The program installs the maker (app/Program); without one, as in a test
// that builds no program, the window is null, as the plain pointer was. A
// test may also put a window of its own in place by assignment.
#pragma once

#include <QtGlobal>

template <class T> class LazyWindow
{
public:
    using Maker = T* (*)();

    constexpr LazyWindow() = default;
    LazyWindow(const LazyWindow&) = delete;
    LazyWindow& operator=(const LazyWindow&) = delete;

    // The window, built now when it is not yet and a maker is installed.
    T* get()
    {
        if (!window_ && maker_)
            window_ = maker_();
        return window_;
    }
    operator T*() { return get(); }
    T* operator->()
    {
        T* window = get();
        Q_ASSERT(window);
        return window;
    }

    // The window if it has been built; builds nothing.
    T* existing() const { return window_; }

    LazyWindow& operator=(T* window)
    {
        window_ = window;
        return *this;
    }
    void setMaker(Maker maker) { maker_ = maker; }

private:
    T* window_ = nullptr;
    Maker maker_ = nullptr;
};
