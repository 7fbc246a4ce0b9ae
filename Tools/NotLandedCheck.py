#!/usr/bin/python3
"""Checks the stand-in files against the list of those still allowed.

A stand-in file is one whose path names it so: "NotYet", "Seams" or "StandIn" in a file or folder
name. Every such file of the source folders must be on ALLOWED below, with what replaces it; a
stand-in not on the list fails, and so does a listed file that no longer exists, so the list
shrinks with each deletion.

Usage: NotLandedCheck.py [ROOT]   (ROOT defaults to the tree holding this script)
Exit code 0 when the tree and the list agree, 1 with one line a difference otherwise.
"""
import os
import re
import sys

STAND_IN = re.compile(r"NotYet|Seams|StandIn")
SOURCE_ROOTS = ("Base", "Bench", "Client", "Content", "Engine", "Fuzz", "Net", "Platform", "Tests", "Tools",
                "cmake", "docs")

_GAME_WINDOWS = "the in-game windows (the chat, skill, item and party windows)"

# Stand-in file -> what replaces it.
ALLOWED = {
    "Client/Download/DnSeams.cpp": "nothing: the download windows themselves with the tests' prompt seam; "
                                   "leaves the list when it is renamed",
    "Client/Download/DnSeams.h": "nothing: the download windows' interface; leaves the list when it is renamed",
    "Client/Ui/Game/GmDialogsNotYet.cpp": "the floating dialogs' windows: " + _GAME_WINDOWS,
    "Client/Ui/Game/GmDialogsNotYet.h": "as GmDialogsNotYet.cpp",
    "Client/Ui/Game/GmDropNotYet.cpp": "the item split dialog of the item windows",
    "Client/Ui/Game/GmDropNotYet.h": "as GmDropNotYet.cpp",
    "Client/Ui/Game/GmMissionNotYet.cpp": "the score box list of the score windows",
    "Client/Ui/Game/GmMissionNotYet.h": "as GmMissionNotYet.cpp",
    "Client/Ui/Game/GmServicesNotYet.cpp": "the agent texts, help guide, person notices, skill-list context and "
                                           "the tournament, guild and observer contexts: " + _GAME_WINDOWS,
    "Client/Ui/Game/GmServicesNotYet.h": "as GmServicesNotYet.cpp",
    "Client/Ui/Game/GmUiMsgDialogsNotYet.cpp": "the skill-list panel and window, the party redirect window and "
                                               "the skill lists' hero calls: " + _GAME_WINDOWS,
    "Client/Ui/Game/GmUiMsgDialogsNotYet.h": "as GmUiMsgDialogsNotYet.cpp",
    "Client/Ui/Game/GmWindowsNotYet.cpp": "the chat, compass, party, observer, score, book, world map and agent "
                                          "text windows and the guild client's texts: " + _GAME_WINDOWS,
    "Client/Ui/Game/GmWindowsNotYet.h": "as GmWindowsNotYet.cpp",
    "Client/Ui/Seams/CMakeLists.txt": "the screens registering themselves: goes with the last shell stand-in",
    "Client/Ui/Seams/GmCtl.h": "the colour picker and item icon controls",
    "Client/Ui/Seams/UiSeam.h": "the screens registering themselves: goes with the last shell stand-in",
    "Client/Ui/Seams/UiSeamGameWindows.cpp": "the colour picker and item icon controls",
    "Client/Ui/Seams/UiSeamRegister.cpp": "the screens registering themselves: goes with the last shell stand-in",
    "Tests/Client/Ui/Seams/UiSeamsTest.cpp": "goes with Client/Ui/Seams",
}


def stand_ins(root):
    """The stand-in files under root's source folders, as sorted '/' paths."""
    found = []
    for top in SOURCE_ROOTS:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build" and d != "__pycache__")
            for name in files:
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if STAND_IN.search(rel):
                    found.append(rel)
    return sorted(found)


def check(root, allowed=None):
    """One line a difference between the tree and the list."""
    allowed = ALLOWED if allowed is None else allowed
    present = stand_ins(root)
    problems = ["%s: a stand-in file not on the list of %s (build the real thing, or list it with what "
                "replaces it)" % (path, os.path.basename(__file__)) for path in present if path not in allowed]
    problems += ["%s: listed as a stand-in but gone; take it off the list of %s" % (path, os.path.basename(__file__))
                 for path in sorted(allowed) if path not in present]
    problems += ["%s: listed without what replaces it" % path for path in sorted(allowed) if not allowed[path].strip()]
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
