#!/usr/bin/env python3
"""Reads every include and link of app/ against the layer table in app/LAYERS.md.

Also per CMake target: a target of the table of targets without Qt links no Qt, directly or
through a library, and none of its sources reaches a Qt header through its includes. And the
codes of the contract headers have one name: a constant in app/ holding a contract code's
value under a name of its own is refused. And every catch (...) in app/ logs what it caught.

Exit status 0 when every use is allowed, 1 with one line per refused use, 2 when the table
cannot be read. --plant-include FILE:HEADER, --plant-link TARGET:LIBRARY and
--plant-line FILE:TEXT add a use or a line as if it stood in the tree, so a test can show that
the check refuses it.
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
        self.no_qt = [strip_added(c[0]).strip("`") for c in table_rows(text, "target without Qt")]
        if not self.no_qt:
            raise ValueError("no table of targets without Qt")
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


# ---------------------------------------------------------------- per CMake target: no Qt

TREE_DIRS = ("app", "platform", "session", "dispatcher", "common")


def cmake_files(root):
    for top in TREE_DIRS:
        for base, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build"))
            if "CMakeLists.txt" in files:
                path = os.path.join(base, "CMakeLists.txt")
                yield os.path.relpath(path, root), path


def cmake_targets(root):
    """Every target made in the product's folders: its folder, its sources and what it links."""
    targets = {}
    for rel, path in cmake_files(root):
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        folder = os.path.dirname(rel)
        for m in re.finditer(r"add_(?:library|executable)\s*\(([^)]*)\)", text):
            words = m.group(1).split()
            if not words or words[0].startswith("$"):
                continue
            srcs = [w.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "") for w in words[1:]]
            srcs = [os.path.normpath(os.path.join(folder, w)) for w in srcs
                    if w.endswith((".cpp", ".cc", ".c", ".h")) and not w.startswith("$")]
            targets.setdefault(words[0], {"folder": folder, "sources": [], "links": []})
            targets[words[0]]["folder"] = folder
            targets[words[0]]["sources"] += srcs
        for m in LINK.finditer(text):
            words = m.group(1).split()
            if not words or words[0].startswith("$"):
                continue
            t = targets.setdefault(words[0], {"folder": folder, "sources": [], "links": []})
            t["links"] += [w for w in words[1:] if w not in KEYWORDS and not w.startswith("$")]
    return targets


def qt_path(targets, start, is_qt):
    """The chain of links from start to a Qt library, or None."""
    seen, todo = {start}, [(start, [start])]
    while todo:
        name, chain = todo.pop(0)
        for lib in targets.get(name, {}).get("links", []):
            if is_qt(lib):
                return chain + [lib]
            if lib not in seen and lib in targets:
                seen.add(lib)
                todo.append((lib, chain + [lib]))
    return None


class Headers:
    """Finds the file a quoted include names: a private header beside the includer, else a
    header under one of the tree's include/ folders."""

    def __init__(self, root):
        self.root = root
        self.dirs = []
        for top in TREE_DIRS:
            for base, dirs, files in os.walk(os.path.join(root, top)):
                dirs[:] = sorted(d for d in dirs if not d.startswith("build"))
                if os.path.basename(base) == "include":
                    self.dirs.append(base)

    def find(self, includer, header):
        beside = os.path.join(self.root, os.path.dirname(includer), header)
        if os.path.isfile(beside):
            return os.path.relpath(beside, self.root)
        for d in self.dirs:
            path = os.path.join(d, header)
            if os.path.isfile(path):
                return os.path.relpath(path, self.root)
        return None


def includes_of(root, rel, planted):
    found = []
    path = os.path.join(root, rel)
    if os.path.isfile(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            found = [(m.group(2), m.group(1) == "<") for m in INCLUDE.finditer(f.read())]
    for header in planted.get(rel, []):
        found.append((header.strip("<>"), header.startswith("<")))
    return found


def check_no_qt(root, table, planted_includes, planted_links):
    refused = []
    targets = cmake_targets(root)
    for target, library in planted_links:
        if target in targets:
            targets[target]["links"].append(library)
    qt_prefixes = [p.lstrip("<") for p in table.prefixes.get("Qt", [])]
    qt_targets = table.targets.get("Qt", [])

    def is_qt(lib):
        return any(lib == t or (t.endswith("::") and lib.startswith(t)) for t in qt_targets)

    planted = {}
    for rel, header in planted_includes:
        planted.setdefault(rel, []).append(header)
    headers = Headers(root)
    linked_qt = {}

    def links_qt(t):
        if t not in linked_qt:
            linked_qt[t] = qt_path(targets, t, is_qt) is not None
        return linked_qt[t]

    def qt_owner(header):
        """The target of a header's prefix (its folder named as the target, else the name's
        targets) when that target links Qt."""
        if "/" not in header:
            return None
        first = header.split("/", 1)[0]
        owners = [first] if first in targets else table.targets.get(table.name_of_include(header, False) or "", [])
        owners = [o for o in owners if o in targets]
        return owners[0] if owners and all(links_qt(o) for o in owners) else None

    for target in table.no_qt:
        if target not in targets:
            refused.append(f"{target}: a target without Qt that no CMake file makes")
            continue
        chain = qt_path(targets, target, is_qt)
        if chain:
            refused.append(f"{target} links Qt: {' -> '.join(chain)}")
        # Its sources and every header they reach.
        todo = [(src, [src]) for src in targets[target]["sources"]]
        seen = {src for src, _ in todo}
        while todo:
            rel, chain = todo.pop(0)
            for header, system in includes_of(root, rel, planted):
                if system:
                    if any(header.startswith(p) for p in qt_prefixes):
                        refused.append(f"{target} includes Qt: {' -> '.join(chain)} -> <{header}>")
                    continue
                owner = qt_owner(header)
                if owner:
                    refused.append(f"{target} includes a header of {owner}, which links Qt: {' -> '.join(chain)} -> \"{header}\"")
                    continue
                found = headers.find(rel, header)
                if found and found not in seen:
                    seen.add(found)
                    todo.append((found, chain + [found]))
    return refused


# ---------------------------------------------------------------- one name for every code

CONTRACTS = ("dispatcher/include/qsdk/QSDK.h", "session/include/korvlr/KorvLR_IF.h",
             "app/camera/include/kvcamera/KVEventCodes.h",
             "app/controllers/include/kvcontrollers/KVTEventCodes.h")
# A named integer: `constexpr long kBusy = 0x1006;`, `const int kA = 1, kB = 2;`, `#define X 3`.
CONSTANT = re.compile(r"\b(?:constexpr|const)\b[^;=(){}]*?\b(?:int|long|int\d+_t|uint\d+_t|short|unsigned)\b"
                      r"\s+((?:\s*,?\s*\w+\s*=\s*-?(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*)+)\s*;")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)\s+\(?(-?(?:0[xX][0-9a-fA-F]+|\d+))[uUlL]*\)?\s*$", re.M)
ONE = re.compile(r"(\w+)\s*=\s*(-?(?:0[xX][0-9a-fA-F]+|\d+))")
# Words every code's name may carry and that say nothing of which code it is.
GENERIC = {"k", "qsdk", "kvt", "klr", "eventtype", "event", "code", "type", "mode", "value", "the", "s",
           "id", "max", "min", "on", "off", "start", "end", "ms", "sdk", "kv", "api", "set", "get", "is",
           "camera", "release"}
# Constants whose value meets a contract code's by chance.
NOT_COPIES = {
    "kFactPriority": "a bit of the model's facts (the mode is supported), not a priority mode",
}


def words_of(name):
    name = re.sub(r"^k(?=[A-Z])", "", name)
    parts = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).lower().split("_")
    return {p for p in parts if p and p not in GENERIC and not p.isdigit()}


def named_constants(text):
    for m in CONSTANT.finditer(text):
        for one in ONE.finditer(m.group(1)):
            yield one.group(1), int(one.group(2), 0)
    for m in DEFINE.finditer(text):
        yield m.group(1), int(m.group(2), 0)


def check_code_names(root, planted_lines):
    refused = []
    contract = {}  # value -> [(name, words)]
    names = set()
    for rel in CONTRACTS:
        path = os.path.join(root, rel)
        if not os.path.isfile(path):
            refused.append(f"{rel}: a contract header that is not there")
            continue
        with open(path, encoding="utf-8") as f:
            for name, value in named_constants(f.read()):
                contract.setdefault(value, []).append((name, words_of(name), rel))
                names.add(name)
    planted = {}
    for rel, line in planted_lines:
        planted.setdefault(rel, []).append(line)
    for rel, path in sources(root):
        if not rel.endswith((".cpp", ".h", ".hpp", ".cc")) or rel in CONTRACTS:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        text += "\n" + "\n".join(planted.pop(rel, []))
        for name, value in named_constants(text):
            if name in names or name in NOT_COPIES:
                continue
            mine = words_of(name)
            for code, words, home in contract.get(value, []):
                if mine & words:
                    refused.append(f"{rel}: {name} = {value:#x} copies {code} of {home}")
    for rel in planted:
        refused.append(f"{rel}: a planted line in a file that is not there")
    return refused


# ---------------------------------------------------------------- every catch-all logs

CATCH_ALL = re.compile(r"catch\s*\(\s*\.\.\.\s*\)\s*\{")
LOGS = re.compile(r"\b(?:KVTLogCaught(?:At)?|debugmsg|systemLog)\s*\(|\bthrow\s*;")


def check_catches(root, planted_lines):
    refused = []
    planted = {}
    for rel, line in planted_lines:
        planted.setdefault(rel, []).append(line)
    for rel, path in sources(root):
        if not rel.endswith((".cpp", ".h", ".hpp", ".cc")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        text += "\n" + "\n".join(planted.get(rel, []))
        for m in CATCH_ALL.finditer(text):
            depth, at = 1, m.end()
            while at < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[at], 0)
                at += 1
            if not LOGS.search(text[m.end():at]):
                line = text.count("\n", 0, m.start()) + 1
                refused.append(f"{rel}:{line}: a catch (...) that does not log what it caught (KVTLogCaught)")
    return refused


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", help="the source tree")
    parser.add_argument("--plant-include", action="append", default=[], metavar="FILE:HEADER")
    parser.add_argument("--plant-link", action="append", default=[], metavar="TARGET:LIBRARY")
    parser.add_argument("--plant-line", action="append", default=[], metavar="FILE:TEXT")
    args = parser.parse_args()
    try:
        with open(os.path.join(args.root, "app", "LAYERS.md"), encoding="utf-8") as f:
            table = Table(f.read())
    except (OSError, ValueError) as e:
        print(f"the layer table cannot be read: {e}")
        return 2
    planted_includes = [tuple(p.split(":", 1)) for p in args.plant_include]
    planted_links = [tuple(p.split(":", 1)) for p in args.plant_link]
    planted_lines = [tuple(p.split(":", 1)) for p in args.plant_line]
    refused = check(args.root, table, planted_includes, planted_links)
    refused += check_no_qt(args.root, table, planted_includes, planted_links)
    refused += check_code_names(args.root, planted_lines)
    refused += check_catches(args.root, planted_lines)
    for line in refused:
        print("refused:", line)
    if refused:
        print(f"{len(refused)} uses against the layer table")
        return 1
    print("every include and link of app/ is allowed by the layer table, the targets without Qt"
          " reach none, every contract code has one name and every catch-all logs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
