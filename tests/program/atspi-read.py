#!/usr/bin/python3
"""Reads a running program's window as a screen reader does, through AT-SPI.

Usage: atspi-read.py PID WINDOW-NAME

Waits up to 20 s for the application of process PID to offer a window of that
accessible name, then prints a line for the window (its role, its name, and "modal"
when it is) and one line for each label, slider and list item in it, in tree order:
role, name and description, separated by " | ". Ends with 1 and a message when the
application or the window does not show up.
"""
import sys
import time

try:
    import pyatspi
except ImportError:
    sys.exit("atspi-read: the Python AT-SPI bindings are missing (Debian: python3-pyatspi)")

READ_ROLES = {pyatspi.ROLE_LABEL, pyatspi.ROLE_SLIDER, pyatspi.ROLE_LIST_ITEM}


def find_window(pid, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.name == name:
                return window
    return None


def read(node, lines):
    if node.getRole() in READ_ROLES:
        lines.append(f"{node.getRoleName()} | {node.name} | {node.description}")
    for child in node:
        if child is not None:
            read(child, lines)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: atspi-read.py PID WINDOW-NAME")
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + 20
    # The program registers with the accessibility bus a little after its window is
    # mapped, so the first looks may find nothing.
    while (window := find_window(pid, name)) is None:
        if time.monotonic() > deadline:
            sys.exit(f"atspi-read: process {pid} offers no window named {name!r} through AT-SPI")
        time.sleep(0.1)
    modal = "modal" if window.getState().contains(pyatspi.STATE_MODAL) else ""
    lines = [f"{window.getRoleName()} | {window.name} | {modal}"]
    for child in window:
        if child is not None:
            read(child, lines)
    sys.stdout.write("".join(line + "\n" for line in lines))


main()
