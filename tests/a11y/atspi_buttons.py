"""Lists the buttons of a running program's window as a screen reader finds
them over AT-SPI: the application by its name (and process id), the window by
the start of its title, then every push button in it.

    atspi_buttons.py APPLICATION-NAME PID TITLE-PREFIX SECONDS

Prints one line per push button, in the order of the accessible tree:
    PLACE<TAB>STATE<TAB>NAME
PLACE is "toolbar" for a button of a tool bar, "window" for any other one;
STATE is "shown" or "hidden" (hidden buttons are not presented to the user).
Waits until the window and its tool bar have appeared, at most SECONDS.
Exit status 0 when the window was found, 1 when not, 77 when pyatspi is
missing.
"""

import os
import signal
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed (scripts/setup.sh installs it)")
    sys.exit(77)


def main():
    app_name, pid, title_prefix, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    # A blocked call on the bus must not hold the test beyond its time.
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("FAIL: no answer on the accessibility bus in time"))
    signal.alarm(int(seconds) + 10)
    deadline = time.monotonic() + seconds
    seen = "nothing"
    while True:
        try:
            window, seen = find_window(app_name, pid, title_prefix)
            if window is not None:
                buttons = list(push_buttons(window, in_toolbar=False))
                # The tree is complete once the tool bar's buttons are in it.
                if any(place == "toolbar" for place, _, _ in buttons):
                    for place, shown, name in buttons:
                        print(f"{place}\t{'shown' if shown else 'hidden'}\t{name}")
                    return 0
                seen = "the window, but no tool bar buttons yet"
        except Exception as error:  # the tree may change while it is read
            seen = f"an error: {error}"
        if not alive(pid):
            print(f"FAIL: the program (pid {pid}) ended", file=sys.stderr)
            return 1
        if time.monotonic() > deadline:
            print(f"FAIL: no window '{title_prefix}...' of '{app_name}' (pid {pid}) "
                  f"on the accessibility bus within {seconds:g} s; found {seen}", file=sys.stderr)
            return 1
        time.sleep(0.1)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def children(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield child


def find_window(app_name, pid, title_prefix):
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    for app in children(desktop):
        apps.append(f"{app.name} (pid {app.get_process_id()})")
        if app.name != app_name or app.get_process_id() != pid:
            continue
        for window in children(app):
            if window.name.startswith(title_prefix):
                return window, None
        return None, f"the application, windows: {[w.name for w in children(app)]}"
    return None, f"applications: {apps}"


def push_buttons(accessible, in_toolbar):
    for child in children(accessible):
        role = child.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            shown = child.getState().contains(pyatspi.STATE_VISIBLE)
            yield ("toolbar" if in_toolbar else "window"), shown, child.name
        yield from push_buttons(child, in_toolbar or role == pyatspi.ROLE_TOOL_BAR)


if __name__ == "__main__":
    sys.exit(main())
