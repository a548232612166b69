#!/usr/bin/env python3
"""Reads every include and link of app/ against the layer table in app/LAYERS.md.

Exit status 0 when every use is allowed, 1 with one line per refused use, 2 when the table
cannot be read. --plant-include FILE:HEADER and --plant-link TARGET:LIBRARY add a use as if
it stood in the tree, so a test can show that the check refuses it.
"""
import argparse
import os
import re
import sys


def table_rows(text, header):
    """The rows of the first markdown table whose header row starts with the given cell."""
    rows, inside = [], False
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            if inside:
                break
            continue
        if not inside:
            inside = cells[0] == header
            continue
        if all(set(c) <= set("-: ") for c in cells):
            continue
        rows.append(cells)
    return rows


def unquote(cell):
    return [p.strip().strip("`").strip() for p in cell.split(",") if p.strip()]


def strip_added(name):
    return re.sub(r"\s*\(added\)\s*$", "", name).strip()


class Table:
    def __init__(self, text):
        layers = table_rows(text, "folder")
        names = table_rows(text, "name")
        if not layers or not names:
            raise ValueError("no layer table or no table of names")
        self.prefixes = {}  # name -> include prefixes
        self.targets = {}  # name -> link targets
        for cells in names:
            name = strip_added(cells[0].strip("`"))
            self.prefixes[name] = unquote(cells[1])
            self.targets[name] = unquote(cells[2])
        self.folders = []  # (folder, own name, allowed names), in table order
        folder_names = {
            "app/model/": "model", "app/camera/": "camera", "app/shortcuts/": "shortcuts",
            "app/controllers/": "controllers", "app/host/": "host", "app/shell/": "shell",
            "app/viewbase/": "view base",
            "app/liveview/": "live view", "app/panels/": "panels", "app/panes/": "panes",
            "app/shell/ui/": "shell's windows", "app/": "the program",
        }
        for cells in layers:
            folder = strip_added(cells[0]).strip("`")
            uses = [strip_added(u) for u in unquote(cells[3])]
            allowed = set()
            for use in uses:
                use = re.sub(r"\s*\(.*\)$", "", use)
                if use == "everything below":
                    for f, own, below in self.folders:
                        allowed.add(own)
                        allowed |= below
                else:
                    allowed.add(use)
            own = folder_names.get(folder)
            if own is None:
                raise ValueError("a folder the check does not know: " + folder)
            self.folders.append((folder, own, allowed))
        # What a use brings along: the names its public headers speak in.
        self.brings = {
            "camera": {"the session interface", "the dispatcher contract", "the settings record"},
            "model": {"the dispatcher contract"},
        }
        self.everywhere = {"the platform", "the OS layer"}
        for need in self.everywhere | {"Qt"}:
            if need not in self.prefixes:
                raise ValueError("the table of names has no row for " + need)

    def row_of(self, relpath):
        best = None
        for folder, own, allowed in self.folders:
            if relpath.startswith(folder) and (best is None or len(folder) > len(best[0])):
                best = (folder, own, allowed)
        return best

    def allowed_for(self, row):
        folder, own, allowed = row
        names = set(allowed) | self.everywhere | {own}
        for name in list(names):
            names |= self.brings.get(name, set())
        return names

    def name_of_include(self, header, system):
        """The name whose prefix matches the header longest (a named file before its folder)."""
        best, length = None, -1
        for name, prefixes in self.prefixes.items():
            for p in prefixes:
                if system:
                    hit = p.startswith("<") and ("<" + header).startswith(p)
                else:
                    hit = not p.startswith("<") and (header == p or (p.endswith("/") and header.startswith(p)))
                if hit and len(p) > length:
                    best, length = name, len(p)
        return best

    def name_of_target(self, target):
        for name, targets in self.targets.items():
            for t in targets:
                if target == t or (t.endswith("::") and target.startswith(t)):
                    return name
        return None


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE"}


def sources(root):
    for base, dirs, files in os.walk(os.path.join(root, "app")):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(base, f)
            yield os.path.relpath(path, root), path


def check(root, table, planted_includes, planted_links):
    refused = []
    # Includes.
    uses = []
    for rel, path in sources(root):
        if rel.endswith((".cpp", ".h", ".hpp", ".cc")):
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in INCLUDE.finditer(f.read()):
                    uses.append((rel, m.group(2), m.group(1) == "<"))
    for rel, header in planted_includes:
        uses.append((rel, header, header.startswith("<")))
    for rel, header, system in uses:
        header = header.strip("<>")
        row = table.row_of(rel)
        if row is None:
            refused.append(f"{rel}: a file outside every row of the table")
            continue
        if not system and "/" not in header:
            if not os.path.exists(os.path.join(root, os.path.dirname(rel), header)):
                refused.append(f'{rel} includes "{header}": a bare name that is not a private header of its directory')
            continue
        name = table.name_of_include(header, system)
        if name is None:
            if not system:
                refused.append(f'{rel} includes "{header}": a header of no layer or name in the table')
            continue
        if name not in table.allowed_for(row):
            refused.append(f'{rel} includes "{header}" ({name}): {row[0]} may not use it')
    # Links: which app/ folder defines each target, then what each links.
    defined = {}
    links = []
    for rel, path in sources(root):
        if os.path.basename(rel) != "CMakeLists.txt":
            continue
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for m in re.finditer(r"add_(?:library|executable)\s*\(\s*([\w:.-]+)", text):
            defined[m.group(1)] = rel
        for m in re.finditer(r"kv_add_fuzzer\s*\(([^)]*)\)", text):
            words = m.group(1).split()
            defined[words[0]] = rel
            if "LIBS" in words:
                rest = words[words.index("LIBS") + 1:]
                for w in rest:
                    if w.isupper():
                        break
                    links.append((words[0], w))
        for m in LINK.finditer(text):
            words = m.group(1).split()
            for w in words[1:]:
                if w not in KEYWORDS and not w.startswith("$"):
                    links.append((words[0], w))
    links += planted_links
    for target, library in links:
        where = defined.get(target)
        if where is None:
            refused.append(f"{target} links {library}: a target not made in app/")
            continue
        row = table.row_of(where)
        if library in defined:
            lib_row = table.row_of(defined[library])
            name = lib_row[1]
        else:
            name = table.name_of_target(library)
        if name is None:
            refused.append(f"{target} ({where}) links {library}: a library of no layer or name in the table")
        elif name not in table.allowed_for(row):
            refused.append(f"{target} ({where}) links {library} ({name}): {row[0]} may not use it")
    return refused


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", help="the source tree")
    parser.add_argument("--plant-include", action="append", default=[], metavar="FILE:HEADER")
    parser.add_argument("--plant-link", action="append", default=[], metavar="TARGET:LIBRARY")
    args = parser.parse_args()
    try:
        with open(os.path.join(args.root, "app", "LAYERS.md"), encoding="utf-8") as f:
            table = Table(f.read())
    except (OSError, ValueError) as e:
        print(f"the layer table cannot be read: {e}")
        return 2
    planted_includes = [tuple(p.split(":", 1)) for p in args.plant_include]
    planted_links = [tuple(p.split(":", 1)) for p in args.plant_link]
    refused = check(args.root, table, planted_includes, planted_links)
    for line in refused:
        print("refused:", line)
    if refused:
        print(f"{len(refused)} uses against the layer table")
        return 1
    print("every include and link of app/ is allowed by the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
