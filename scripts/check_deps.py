#!/usr/bin/env python3
"""Checks that every #include "..." in src/ and sim/ follows the folder dependencies of the design.

Each folder may include its own headers and those of the folders listed for it; Qt and the command-line
parser are seen only where they are allowed: the command line only by the programs (app, cli, and sim's
main.cpp, which is vqsim's program; the sim library is not). Prints each offending line and exits 1 when
there is one. The build runs it before it compiles anything of ours.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# folder -> the folders of ours it may include (besides itself)
ALLOWED = {
    "ui": set(),
    "ui/qt": {"ui"},
    "res": {"ui"},
    "shell": {"ui", "res"},
    "link": {"shell", "ui", "res"},
    "protocol": set(),
    "firmware": {"link", "protocol", "shell", "res", "ui"},
    "setup": {"link", "protocol", "shell", "res", "ui", "settings"},
    "settings": {"protocol", "shell", "res", "ui"},
    "cli": {"ui", "ui/qt", "res", "shell", "link", "protocol", "firmware", "setup", "settings"},
    "app": {"ui", "ui/qt", "res", "shell", "link", "protocol", "firmware", "setup", "settings"},
    "sim": set(),
}
# Generated headers anybody may include.
ANYWHERE = {"vq_version.h"}
# Third-party headers and the folders (or single files) that may see them.
LIBRARIES = {
    re.compile(r"^Q[A-Za-z]+(/|$)|^QtCore|^QtGui|^QtWidgets"): {"ui/qt", "app"},
    re.compile(r"^CLI/"): {"cli", "app", "sim/main.cpp"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(path: pathlib.Path) -> str:
    rel = path.relative_to(ROOT).parts
    if rel[0] == "sim":
        return "sim"
    # src/<folder>/..., with ui/qt as a folder of its own
    if rel[1] == "ui" and len(rel) > 3 and rel[2] == "qt":
        return "ui/qt"
    return rel[1]


def target_of(header: str) -> str:
    parts = header.split("/")
    if parts[0] == "ui" and len(parts) > 2 and parts[1] == "qt":
        return "ui/qt"
    return parts[0] if len(parts) > 1 else ""


def main() -> int:
    problems = []
    files = [p for d in ("src", "sim") for p in (ROOT / d).rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sorted(files):
        here = folder_of(path)
        file = path.relative_to(ROOT).as_posix()
        if here not in ALLOWED:
            problems.append(f"{path.relative_to(ROOT)}: folder '{here}' has no entry in the dependency table")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, header = m.group(1) == '"', m.group(2)
            where = f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
            if not quoted:
                for pattern, folders in LIBRARIES.items():
                    if pattern.search(header) and here not in folders and file not in folders:
                        problems.append(f"{where}  ('{here}' may not see this library)")
                continue
            if header in ANYWHERE:
                continue
            target = target_of(header)
            if not target:
                # A header beside the file itself (sim's own files include each other so).
                if (path.parent / header).exists():
                    continue
                problems.append(f"{where}  (not a folder-qualified header)")
                continue
            if target != here and target not in ALLOWED[here]:
                problems.append(f"{where}  ('{here}' may not use '{target}')")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the folder dependencies", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
