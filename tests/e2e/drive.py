#!/usr/bin/env python3
"""Drives the real program as a user would, under an X server of its own.

    drive.py SCENARIO --program AFORIZM --tool AFORIZM-DB --version X.Y.Z.W
             --out DIR [--music velmarin.mid]

The program (with its music file) and a small collection made with the
database tool are copied into a fresh folder whose path holds blanks and
Cyrillic letters. Xvfb is started on a free display, the program in it, and
the scenario's steps press keys with xdotool and click toolbar buttons at the
places the windows' layout gives them. What the program did is read back
from the clipboard (xclip), from the windows' titles, from the exported file
and, at the end, from MAIN.DB with the sqlite3 program. Every wait polls for
a condition until a deadline.

A failing step saves a screenshot of the whole screen as
DIR/SCENARIO-STEP.png beside the log DIR/SCENARIO.log, and the test fails
naming the step. Exit status 77 (skipped) when a tool is missing.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

TOOLS = ["Xvfb", "setxkbmap", "xdotool", "xclip", "import", "sqlite3"]
SCREEN = (1280, 1024)
WAIT = 20.0  # seconds before a condition counts as never met
POLL = 0.05

# --- the collection --------------------------------------------------------

# Level-3 nodes with their aphorisms (text, author), filed by the database
# tool. Lists show nodes by name and aphorisms by author.
COLLECTION = [
    ("Мудрость", "Жизнь", "Время", [("Время лечит.", "Иванов"),
                                    ("Мысль одна.\nМысль другая.", "Петров")]),
    ("Мудрость", "Жизнь", "Счастье", [("Счастье есть.", "Сидоров")]),
    ("Мудрость", "Труд", "Работа", [("Терпение и труд всё перетрут.", "Кузнецов")]),
    ("Юмор", "Анекдоты", "Разные", [("Смех продлевает жизнь.", "Смирнов"),
                                    ("Без труда не вытащишь и рыбку из пруда.", "Ушаков")]),
]


def shown(text, author):
    """What the main window's copy puts on the clipboard for an aphorism."""
    return f"{text}  {author}"


# --- window layout -----------------------------------------------------------

GAP = None  # an 8-pixel separator between toolbar buttons


class Toolbar:
    """Button centres of a toolbar laid out left to right from its edge."""

    def __init__(self, left, height, button, items):
        self.centres = {}
        x = left
        for item in items:
            width = 8 if item is GAP else button
            if item is not GAP:
                self.centres[item] = (x + width // 2, height // 2)
            x += width

    def __getitem__(self, name):
        return self.centres[name]


# Each window: its title (a regular expression for xdotool), its client size
# and its toolbar. The toolbars with edge lines on all four sides start after
# the two-pixel left edge; the search window's has lines only at top and bottom.
MAIN = {
    "title": "^Афоризмы ", "size": (728, 612),
    "toolbar": Toolbar(2, 29, 23, [
        "seek", "copy", "save", GAP,
        "date_asc", "date_desc", "author_asc", "author_desc", GAP,
        "edit", "add", "delete", GAP, "catalogue", GAP, "about", GAP, "exit"]),
}
APHORISM_EDITOR = {
    "title": "^Правка афоризма$", "size": (593, 276),
    "toolbar": Toolbar(2, 29, 23, ["add", "copy", GAP, "join_lines", GAP, "exit"]),
    # The author field: the panel starts below the 29-pixel toolbar.
    "author": (17 + 200 // 2, 29 + 162 + 24 // 2),
}
CATALOGUE_EDITOR = {
    "title": "^Правка базы данных$", "size": (741, 489),
    "toolbar": Toolbar(2, 29, 23, [
        "add", "delete", GAP, "copy", GAP, "first", "last", GAP,
        "mark", "send", "goto", GAP, GAP, "exit"]),
}
SEARCH = {
    "title": "^Поиск$", "size": (754, 572),
    "toolbar": Toolbar(0, 28, 25, [
        "build", "run", GAP, "clear", "copy", "save", GAP, "jump", GAP, "exit"]),
    # The author field inside the query panel at 8, 55.
    "author": (8 + 532 + 188 // 2, 55 + 25 + 23 // 2),
}
ABOUT = {"title": "^О программе$", "size": (382, 199)}
CONFIRMATION = {"title": "^Подтверждение$"}
INFORMATION = {"title": "^Информация$"}
SAVE_DIALOG = {"title": r"^Сохранить как\.\.\.$"}


# --- typing ------------------------------------------------------------------

# Keysym names of the Cyrillic letters; a capital is typed with Shift.
CYRILLIC = dict(zip("абвгдежзийклмнопрстуфхцчшщъыьэюя", (
    "a be ve ghe de ie zhe ze i shorti ka el em en o pe er es te u ef ha tse che sha "
    "shcha hardsign yeru softsign e yu ya").split()))
CYRILLIC["ё"] = "io"
PUNCTUATION = {" ": "space", ".": "period", ",": "comma", ":": "colon", ";": "semicolon",
               "!": "exclam"}


def keysym(c):
    """The keysym that types a character on the keyboard set up in start_x.

    Keys are pressed by keysym (xdotool key), which finds a Cyrillic letter
    on its key in the Russian layout. xdotool type does not know Cyrillic
    letters: it maps each to a spare key for a moment, and the program may
    read that key after it was changed again, so letters were lost or
    doubled."""
    if c in PUNCTUATION:
        return PUNCTUATION[c]
    if c.lower() in CYRILLIC:
        name = "Cyrillic_" + CYRILLIC[c.lower()]
        return "shift+" + name if c.isupper() else name
    raise ValueError(f"no key for {c!r}")


# --- plumbing ----------------------------------------------------------------

class StepFailed(Exception):
    pass


class Session:
    """The program in its folder, on its own X server."""

    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="aforizm-e2e-")
        self.folder = os.path.join(self.work, "Афоризмы для проверки", "папка программы")
        self.db = os.path.join(self.folder, "MAIN.DB")
        self.opened = os.path.join(self.work, "opened.txt")
        self.log = open(os.path.join(args.out, f"{args.scenario}.log"), "w", encoding="utf-8")
        self.program_log = os.path.join(self.work, "program.log")
        self.xvfb = None
        self.program = None
        self.env = None
        self.started = time.monotonic()

    def say(self, text):
        line = f"[{time.monotonic() - self.started:6.2f}s] {text}"
        print(line, flush=True)
        self.log.write(line + "\n")
        self.log.flush()

    # -- processes --

    def run(self, *command, check=True):
        result = subprocess.run(command, env=self.env, capture_output=True, timeout=WAIT)
        if check and result.returncode != 0:
            raise StepFailed(f"{' '.join(command)}: status {result.returncode}: "
                             f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode()

    def xdotool(self, *arguments):
        return self.run("xdotool", *arguments)

    def start_x(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            # -noreset: the keyboard set up below outlives its client.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        os.close(write_end)
        # Xvfb writes its display number once it accepts clients.
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise StepFailed("Xvfb gave no display number")
        home = os.path.join(self.work, "дом")
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        stubs = os.path.join(self.work, "bin")
        os.makedirs(stubs)
        # Opening the exported file: noted instead of starting an application.
        with open(os.path.join(stubs, "xdg-open"), "w") as stub:
            stub.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "$AFORIZM_E2E_OPENED"\n')
        os.chmod(os.path.join(stubs, "xdg-open"), 0o755)
        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP")}
        env.update({"DISPLAY": f":{number}", "HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "QT_QPA_PLATFORM": "xcb", "PATH": stubs + os.pathsep + env["PATH"],
                    "AFORIZM_E2E_OPENED": self.opened})
        self.env = env
        self.say(f"Xvfb on display :{number}")
        # The keyboard of the program's users: a Latin and a Russian layout,
        # so that every letter typed is on a key (see keysym) and Latin
        # shortcuts work too.
        self.run("setxkbmap", "-layout", "us,ru")
        if "layout:     us,ru" not in self.run("setxkbmap", "-query"):
            raise StepFailed("the keyboard layouts could not be set up")

    def make_folder(self):
        os.makedirs(self.folder)
        shutil.copy2(self.args.program, os.path.join(self.folder, "aforizm"))
        # The About window's music player is a plugin beside the program.
        plugin = os.path.join(os.path.dirname(self.args.program), "aforizm-music.so")
        if os.path.exists(plugin):
            shutil.copy2(plugin, os.path.join(self.folder, "aforizm-music.so"))
        if self.args.music:
            shutil.copy2(self.args.music, os.path.join(self.folder, "velmarin.mid"))
        self.run(self.args.tool, "create", self.db)
        sources = os.path.join(self.work, "sources")
        os.makedirs(sources)
        for number, (section, sub1, sub2, aphorisms) in enumerate(COLLECTION):
            path = os.path.join(sources, f"{number}.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write("%\n".join(f"{text}\n-- {author}\n" for text, author in aphorisms))
            self.run(self.args.tool, "import", self.db, "--format", "fortune",
                     "--section", section, "--sub1", sub1, "--sub2", sub2, path)
        self.say(f"program folder: {self.folder}")

    def start_program(self):
        self.program = subprocess.Popen(
            [os.path.join(self.folder, "aforizm")], env=self.env, cwd=self.work,
            stdout=subprocess.DEVNULL, stderr=open(self.program_log, "w"))

    def stop(self):
        for process in (self.program, self.xvfb):
            if process and process.poll() is None:
                process.kill()
                process.wait()

    # -- waiting --

    def wait_for(self, what, condition, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if self.program and self.program.poll() is not None:
                raise StepFailed(f"the program ended (status {self.program.returncode}) "
                                 f"while waiting for {what}")
            if time.monotonic() > deadline:
                raise StepFailed(f"gave up after {timeout:.0f} s waiting for {what}")
            time.sleep(POLL)

    def windows(self, title):
        result = self.run("xdotool", "search", "--onlyvisible", "--name", title, check=False)
        return result.split()

    def wait_window(self, window):
        wid = self.wait_for(f"a window titled {window['title']}",
                            lambda: (self.windows(window["title"]) or [None])[0])
        if "size" in window:
            # The windows with a size of their own open in the middle of the screen.
            left, top, width, height = self.geometry(wid)
            if (width, height) != window["size"]:
                raise StepFailed(f"window {window['title']} is {width}x{height}, "
                                 f"not {window['size']}")
            if abs(left - (SCREEN[0] - width) / 2) > 1 or abs(top - (SCREEN[1] - height) / 2) > 1:
                raise StepFailed(f"window {window['title']} is at {left},{top}, "
                                 f"not in the middle of the screen")
        return wid

    def wait_window_gone(self, window):
        self.wait_for(f"the window {window['title']} to close",
                      lambda: not self.windows(window["title"]))

    def geometry(self, wid):
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", wid).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    # -- input --

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", wid)

    def keys(self, *names):
        self.xdotool("key", "--delay", "30", *names)

    def type(self, text):
        """Types a text key by key, each key named by its keysym."""
        self.keys(*(keysym(c) for c in text))

    def click(self, wid, point):
        """A left click at a point of a window's client area."""
        left, top = self.geometry(wid)[:2]
        x, y = left + point[0], top + point[1]
        # Without --sync: a move to where the pointer already is can stall it.
        self.xdotool("mousemove", str(x), str(y))
        self.wait_for(f"the pointer at {x},{y}", lambda: self.pointer() == (x, y))
        self.xdotool("click", "1")

    def pointer(self):
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getmouselocation", "--shell").split())
        return int(values["X"]), int(values["Y"])

    def press(self, window, button):
        """Clicks a toolbar button of a window found by its title."""
        wid = self.wait_window(window)
        self.click(wid, window["toolbar"][button])

    # -- what the program shows --

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                capture_output=True, timeout=WAIT)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def clear_clipboard(self):
        """Puts a marker on the clipboard, so that a copy is seen to replace it."""
        marker = "-- e2e marker --"
        # xclip keeps serving the text in the background until another
        # program takes the clipboard.
        subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=self.env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).communicate(marker.encode())
        self.wait_for("the marker on the clipboard", lambda: self.clipboard() == marker)

    def wait_clipboard(self, expected):
        seen = []

        def holds():
            seen[:] = [self.clipboard()]
            return seen[0] == expected

        try:
            self.wait_for(f"the clipboard to hold {expected!r}", holds, timeout=10)
        except StepFailed as e:
            raise StepFailed(f"{e}; it holds {seen[0]!r}") from None

    def sql(self, statement):
        """Rows of a statement run by the sqlite3 program, read-only. It waits
        while the program holds the file for a write."""
        out = self.run("sqlite3", "-readonly", "-json", "-cmd", ".timeout 5000", self.db,
                       statement)
        return json.loads(out) if out.strip() else []

    def wait_rows(self, what, statement, expected):
        seen = []

        def holds():
            seen[:] = [self.sql(statement)]
            return seen[0] == expected

        try:
            self.wait_for(what, holds, timeout=10)
        except StepFailed as e:
            raise StepFailed(f"{e}: {statement} gave {seen[0]}, expected {expected}") from None

    def dump(self):
        return self.run("sqlite3", "-readonly", "-cmd", ".timeout 5000", self.db, ".dump")

    def screenshot(self, step):
        path = os.path.join(self.args.out, f"{self.args.scenario}-{step}.png")
        try:
            self.run("import", "-window", "root", path)
            return path
        except (StepFailed, subprocess.TimeoutExpired) as e:
            return f"(no screenshot: {e})"


# --- steps shared by the scenarios -------------------------------------------

def check_title(s):
    """The main window shows, titled with the program's version."""
    wid = s.wait_window(MAIN)
    title = s.xdotool("getwindowname", wid).strip()
    expected = f"Афоризмы {s.args.version}"
    if title != expected:
        raise StepFailed(f"title {title!r}, expected {expected!r}")
    # The lists start on the first node of each level, aphorisms by author.
    s.focus(wid)
    s.clear_clipboard()
    s.press(MAIN, "copy")
    s.wait_clipboard(shown("Время лечит.", "Иванов"))


def exit_program(s):
    """The exit button ends the program, with status 0."""
    s.press(MAIN, "exit")
    s.wait_for("the program to end", lambda: s.program.poll() is not None)
    if s.program.returncode != 0:
        raise StepFailed(f"the program ended with status {s.program.returncode}")


def collection_intact(s):
    """MAIN.DB passes SQLite's check and holds the collection as it was made."""
    if s.sql("PRAGMA integrity_check") != [{"integrity_check": "ok"}]:
        raise StepFailed("PRAGMA integrity_check failed")
    if s.dump() != s.dump_at_start:
        raise StepFailed("MAIN.DB changed although nothing was edited")


# --- browsing ------------------------------------------------------------------

def move_and_copy(s, key, expected):
    """A key in the focused list, then the copy button: the aphorism shown."""
    s.clear_clipboard()
    s.keys(key)
    s.press(MAIN, "copy")
    s.wait_clipboard(expected)


def browse_sections(s):
    """The section list has the focus at start; Down and Up move in it."""
    s.focus(s.wait_window(MAIN))
    move_and_copy(s, "Down", shown("Смех продлевает жизнь.", "Смирнов"))
    move_and_copy(s, "Up", shown("Время лечит.", "Иванов"))


def browse_subsections(s):
    """Ctrl+Tab moves to the subsection 1 list, then to the subsection 2 list."""
    s.keys("ctrl+Tab")
    move_and_copy(s, "Down", shown("Терпение и труд всё перетрут.", "Кузнецов"))
    move_and_copy(s, "Up", shown("Время лечит.", "Иванов"))
    s.keys("ctrl+Tab")
    move_and_copy(s, "Down", shown("Счастье есть.", "Сидоров"))
    move_and_copy(s, "Up", shown("Время лечит.", "Иванов"))


def browse_aphorisms(s):
    """In the aphorism list; a text of two lines is copied with its line break."""
    s.keys("ctrl+Tab")
    move_and_copy(s, "Down", shown("Мысль одна.\nМысль другая.", "Петров"))
    move_and_copy(s, "ctrl+Home", shown("Время лечит.", "Иванов"))


def about_window(s):
    """The About window opens (silently without a sound card) and Esc closes it."""
    s.press(MAIN, "about")
    wid = s.wait_window(ABOUT)
    s.focus(wid)
    s.keys("Escape")
    s.wait_window_gone(ABOUT)


# --- editing -------------------------------------------------------------------

NEW_TEXT = "Новая мысль: ёжик в тумане, шорох и щебет; ЭХО, Ъ!"
NEW_AUTHOR = "Новиков Ё."
EDITED_TEXT = "Время лечит всё."


def add_aphorism(s):
    """Add button, then the text and the author typed in the aphorism editor."""
    s.press(MAIN, "add")
    wid = s.wait_window(APHORISM_EDITOR)
    s.focus(wid)
    s.type(NEW_TEXT)  # the text field has the focus
    s.click(wid, APHORISM_EDITOR["author"])
    s.type(NEW_AUTHOR)
    s.press(APHORISM_EDITOR, "exit")
    s.wait_window_gone(APHORISM_EDITOR)
    s.wait_rows("the new aphorism stored in the current node",
                "SELECT NMB3, AUTHOR, AFORIZM, SOURCE FROM TB4 WHERE NMB4 > 6",
                [{"NMB3": node_key(s, "Время"), "AUTHOR": NEW_AUTHOR, "AFORIZM": NEW_TEXT,
                  "SOURCE": None}])


def edit_aphorism(s):
    """The first aphorism of the list, its text replaced in the editor."""
    s.focus(s.wait_window(MAIN))
    s.clear_clipboard()
    s.keys("ctrl+Tab", "ctrl+Tab", "ctrl+Tab", "ctrl+Home")  # the aphorism list
    s.press(MAIN, "copy")
    s.wait_clipboard(shown("Время лечит.", "Иванов"))
    s.press(MAIN, "edit")
    wid = s.wait_window(APHORISM_EDITOR)
    s.focus(wid)
    s.keys("ctrl+Home", "shift+ctrl+End")  # the whole text, replaced by typing
    s.type(EDITED_TEXT)
    s.keys("Escape")  # closes the editor, which stores the change
    s.wait_window_gone(APHORISM_EDITOR)
    s.wait_rows("the edited text stored", "SELECT AUTHOR, AFORIZM FROM TB4 WHERE NMB4 = 1",
                [{"AUTHOR": "Иванов", "AFORIZM": EDITED_TEXT}])


NEW_NODE = "Новый узел"
NODES_UNDER_ZHIZN = ("SELECT t2.GROUP3 FROM TB2 t2 JOIN TB1 t1 ON t1.NMB2 = t2.NMB2 "
                     "WHERE t1.GROUP2 = 'Жизнь' ORDER BY t2.NMB3")


def add_node(s):
    """In the catalogue editor, a subsection 2 added to the focused list and
    named in its cell."""
    s.press(MAIN, "catalogue")
    wid = s.wait_window(CATALOGUE_EDITOR)
    s.focus(wid)
    s.keys("ctrl+Tab", "ctrl+Tab")  # from the section list to the subsection 2 list
    s.press(CATALOGUE_EDITOR, "add")
    s.wait_rows("the new node stored under Жизнь", NODES_UNDER_ZHIZN,
                [{"GROUP3": "Время"}, {"GROUP3": "Счастье"}, {"GROUP3": ".."}])
    # The new row ".." is current, listed first; End reaches its name.
    s.keys("End")
    s.type(NEW_NODE)  # typing starts the cell's editor
    s.keys("Return")


def move_to_mark(s):
    """Mark the new node, go down to Время and move its first aphorism there."""
    s.press(CATALOGUE_EDITOR, "mark")
    # Leaving the row stores its name, and the list sorts it after Время.
    s.keys("Down")
    s.wait_rows("the new node's name stored", NODES_UNDER_ZHIZN,
                [{"GROUP3": "Время"}, {"GROUP3": "Счастье"}, {"GROUP3": NEW_NODE}])
    s.press(CATALOGUE_EDITOR, "send")
    s.wait_rows("Иванов's aphorism moved to the new node",
                "SELECT NMB3 FROM TB4 WHERE AUTHOR = 'Иванов'",
                [{"NMB3": node_key(s, NEW_NODE)}])


def go_to_mark(s):
    """Go to the mark: the lists return to the new node. The mark was set
    where no aphorism was, so its last search says so in a message box."""
    s.press(CATALOGUE_EDITOR, "goto")
    box = s.wait_window(INFORMATION)
    s.focus(box)
    s.keys("Return")
    s.wait_window_gone(INFORMATION)
    s.press(CATALOGUE_EDITOR, "exit")
    s.wait_window_gone(CATALOGUE_EDITOR)
    s.focus(s.wait_window(MAIN))
    s.clear_clipboard()
    s.press(MAIN, "copy")
    s.wait_clipboard(shown(EDITED_TEXT, "Иванов"))


def edits_stored(s):
    """MAIN.DB, checked by the sqlite3 program after the program ended."""
    if s.sql("PRAGMA integrity_check") != [{"integrity_check": "ok"}]:
        raise StepFailed("PRAGMA integrity_check failed")
    rows = s.sql("SELECT t2.GROUP3 AS node, t4.NMB4, t4.AUTHOR, t4.AFORIZM "
                 "FROM TB4 t4 JOIN TB2 t2 ON t2.NMB3 = t4.NMB3 ORDER BY t4.NMB4")
    expected = [
        {"node": NEW_NODE, "NMB4": 1, "AUTHOR": "Иванов", "AFORIZM": EDITED_TEXT},
        {"node": "Время", "NMB4": 2, "AUTHOR": "Петров", "AFORIZM": "Мысль одна.\nМысль другая."},
        {"node": "Счастье", "NMB4": 3, "AUTHOR": "Сидоров", "AFORIZM": "Счастье есть."},
        {"node": "Работа", "NMB4": 4, "AUTHOR": "Кузнецов",
         "AFORIZM": "Терпение и труд всё перетрут."},
        {"node": "Разные", "NMB4": 5, "AUTHOR": "Смирнов", "AFORIZM": "Смех продлевает жизнь."},
        {"node": "Разные", "NMB4": 6, "AUTHOR": "Ушаков",
         "AFORIZM": "Без труда не вытащишь и рыбку из пруда."},
        {"node": "Время", "NMB4": 7, "AUTHOR": NEW_AUTHOR, "AFORIZM": NEW_TEXT},
    ]
    if rows != expected:
        raise StepFailed(f"TB4 holds {rows}, expected {expected}")
    nodes = s.sql("SELECT count(*) AS n FROM TB2")
    if nodes != [{"n": 5}]:
        raise StepFailed(f"TB2 holds {nodes}, expected 5 nodes")


def node_key(s, name):
    rows = s.sql(f"SELECT NMB3 FROM TB2 WHERE GROUP3 = '{name}'")
    if len(rows) != 1:
        raise StepFailed(f"no single node named {name}: {rows}")
    return rows[0]["NMB3"]


# --- search and export ---------------------------------------------------------

EXPORT_NAME = "выгрузка узла"


def export_node(s):
    """Save button: Yes (all aphorisms of the node), a file name typed in the
    save dialog; the file is written in Windows-1251 and opened."""
    s.press(MAIN, "save")
    box = s.wait_window(CONFIRMATION)
    s.focus(box)
    s.keys("Return")  # Yes is the default
    dialog = s.wait_window(SAVE_DIALOG)
    s.focus(dialog)
    s.type(EXPORT_NAME)  # replaces the name offered, which is selected
    s.keys("Return")
    s.wait_window_gone(SAVE_DIALOG)
    path = os.path.join(s.folder, EXPORT_NAME + ".txt")  # the default extension added
    # Author, text and an empty line, each line ending in CR LF; the node
    # Время lists Иванов, then Петров, whose text has two lines.
    expected = "".join(f"{author}\r\n{text}\r\n\r\n".replace("\r\n", "\n").replace("\n", "\r\n")
                       for text, author in COLLECTION[0][3]).encode("cp1251")

    def written():
        try:
            with open(path, "rb") as f:
                return f.read() == expected
        except FileNotFoundError:
            return False

    try:
        s.wait_for(f"{path} to hold the node's aphorisms", written, timeout=10)
    except StepFailed as e:
        found = open(path, "rb").read() if os.path.exists(path) else None
        raise StepFailed(f"{e}: it holds {found!r}, expected {expected!r}") from None
    def opened():
        if not os.path.exists(s.opened):
            return False
        with open(s.opened, encoding="utf-8") as f:
            return [urllib.parse.unquote(line) for line in f.read().splitlines()] == \
                ["file://" + path]

    s.wait_for("the file opened in its application", opened)


def search_words_and_author(s):
    """Words and author typed, the statement built and run; the hit copied."""
    s.press(MAIN, "seek")
    wid = s.wait_window(SEARCH)
    s.focus(wid)
    s.type("труд")  # the words field has the focus
    s.click(wid, SEARCH["author"])
    s.type("Ушак")
    s.clear_clipboard()
    s.press(SEARCH, "build")
    s.press(SEARCH, "run")
    s.press(SEARCH, "copy")  # the text of the current hit alone
    s.wait_clipboard("Без труда не вытащишь и рыбку из пруда.")


def jump_to_hit(s):
    """The jump closes the search window; the main window shows the hit."""
    s.press(SEARCH, "jump")
    s.wait_window_gone(SEARCH)
    s.focus(s.wait_window(MAIN))
    s.clear_clipboard()
    s.press(MAIN, "copy")
    s.wait_clipboard(shown("Без труда не вытащишь и рыбку из пруда.", "Ушаков"))
    # It is the second of its node's list (by author): Up reaches the first.
    s.keys("ctrl+Tab", "ctrl+Tab", "ctrl+Tab")
    move_and_copy(s, "Up", shown("Смех продлевает жизнь.", "Смирнов"))


# --- one program per collection ---------------------------------------------

def window_on_top(s):
    """The window on top at the middle of the screen, where the main window and
    the catalogue editor overlap: the one a click there reaches."""
    x, y = SCREEN[0] // 2, SCREEN[1] // 2
    if s.pointer() != (x, y):
        s.xdotool("mousemove", str(x), str(y))
        s.wait_for(f"the pointer at {x},{y}", lambda: s.pointer() == (x, y))
    values = dict(line.split("=", 1) for line in
                  s.xdotool("getmouselocation", "--shell").split())
    return values["WINDOW"]


def second_start(s):
    """Starts the program again in its folder; it must end by itself with status 0."""
    result = subprocess.run([os.path.join(s.folder, "aforizm")], env=s.env, cwd=s.work,
                            capture_output=True, timeout=WAIT)
    if result.returncode != 0:
        raise StepFailed(f"the second start ended with status {result.returncode}: "
                         f"{result.stderr.decode(errors='replace').strip()}")


def one_program_in_front(s, main):
    """The running program, alone, with its main window on top and focused."""
    s.wait_for("the main window on top", lambda: window_on_top(s) == main)
    s.wait_for("the main window focused", lambda: s.xdotool("getwindowfocus").strip() == main)
    if len(s.windows(MAIN["title"])) != 1:
        raise StepFailed(f"{len(s.windows(MAIN['title']))} main windows are shown")
    if s.program.poll() is not None:
        raise StepFailed("the running program ended")


def second_start_raises_first(s):
    """A second start on the same folder brings the running program to the front and ends."""
    main = s.wait_window(MAIN)
    # The catalogue editor opens over the main window and takes the focus.
    s.focus(main)
    s.press(MAIN, "catalogue")
    editor = s.wait_window(CATALOGUE_EDITOR)
    s.wait_for("the catalogue editor on top", lambda: window_on_top(s) == editor)
    second_start(s)
    one_program_in_front(s, main)


def crashed_program_blocks_nothing(s):
    """A program killed leaves its socket behind; the next start opens the collection."""
    s.program.kill()
    s.program.wait()
    s.wait_window_gone(MAIN)
    s.start_program()
    main = s.wait_window(MAIN)
    second_start(s)
    one_program_in_front(s, main)


# --- undo and redo ---------------------------------------------------------------

FIRST_ROW = "SELECT NMB4, NMB3, AUTHOR, AFORIZM, SOURCE FROM TB4 WHERE NMB4 = 1"


def delete_undo_redo(s):
    """The delete button removes the current aphorism, Ctrl+Z brings it back
    with its own key and text, Ctrl+Shift+Z removes it again."""
    stored = s.sql(FIRST_ROW)
    if len(stored) != 1 or stored[0]["AFORIZM"] != "Время лечит.":
        raise StepFailed(f"the collection does not begin as made: {stored}")
    s.focus(s.wait_window(MAIN))
    s.clear_clipboard()
    s.keys("ctrl+Tab", "ctrl+Tab", "ctrl+Tab", "ctrl+Home")  # the aphorism list
    s.press(MAIN, "copy")
    s.wait_clipboard(shown("Время лечит.", "Иванов"))
    s.press(MAIN, "delete")
    s.wait_rows("the aphorism deleted", FIRST_ROW, [])
    s.keys("ctrl+z")
    s.wait_rows("the aphorism back, as it was", FIRST_ROW, stored)
    # The list shows it again, current.
    s.clear_clipboard()
    s.press(MAIN, "copy")
    s.wait_clipboard(shown("Время лечит.", "Иванов"))
    s.keys("ctrl+shift+z")
    s.wait_rows("the aphorism deleted again", FIRST_ROW, [])


# --- scenarios -----------------------------------------------------------------

SCENARIOS = {
    "browse": [check_title, browse_sections, browse_subsections, browse_aphorisms,
               about_window, exit_program, collection_intact],
    "edit": [check_title, add_aphorism, edit_aphorism, add_node, move_to_mark, go_to_mark,
             exit_program, edits_stored],
    "search": [check_title, export_node, search_words_and_author, jump_to_hit, exit_program,
               collection_intact],
    "single": [check_title, second_start_raises_first, crashed_program_blocks_nothing,
               exit_program, collection_intact],
    "undo": [check_title, delete_undo_redo, exit_program],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=SCENARIOS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--music")
    parser.add_argument("--shots", action="store_true",
                        help="a screenshot after every step, too")
    args = parser.parse_args()
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup.sh installs them)")
        return 77
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.startswith(f"{args.scenario}-") and old.endswith(".png"):
            os.remove(os.path.join(args.out, old))

    s = Session(args)
    step = "setup"
    try:
        s.start_x()
        s.make_folder()
        s.dump_at_start = s.dump()
        s.start_program()
        for function in SCENARIOS[args.scenario]:
            step = function.__name__
            s.say(f"step {step}: {function.__doc__.splitlines()[0]}")
            function(s)
            if args.shots:
                s.say(f"screenshot: {s.screenshot('after-' + step)}")
        s.say("all steps passed")
        return 0
    except (StepFailed, subprocess.TimeoutExpired) as e:
        s.say(f"FAIL in step {step}: {e}")
        s.say(f"screenshot: {s.screenshot(step)}")
        return 1
    finally:
        s.stop()
        if os.path.exists(s.program_log):
            with open(s.program_log, encoding="utf-8", errors="replace") as f:
                output = f.read().strip()
            if output:
                s.say("the program's standard error:\n" + output)
        shutil.rmtree(s.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
