#!/usr/bin/env python3
"""Checks that the libraries under src/ form layers.

Reads the build's own description of the libraries (add_library, add_executable, target_sources
and target_link_libraries in every CMakeLists.txt under src/) and every #include "..." of the
files under src/, and finds
  - includes that point up or sideways: a file includes a header of a library that its own
    library does not link, directly or through the libraries it links;
  - circles in the library link graph (a library that ends up linking itself);
  - include circles between files (a.h includes b.h includes ... a.h).

A header belongs to the library that compiles the source file of the same name beside it. A
header with no source of its own belongs to the lowest of the libraries of its own folder whose
files include it (all of them where none is below the others), or, included by no file of its
folder, to the lowest libraries of that folder.

Known findings can be listed in an allow-list (one finding a line, as this script prints it,
each with its reason after a '#'); listed findings are reported as known and do not fail the
check, but a listed finding that no longer occurs does, so the list only shrinks.

Usage: check_layers.py [--root DIR] [--allow FILE] [--layers]
Exits 0 when nothing new is found, 1 on findings, 2 on bad input.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                 "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"}
LIBRARY_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "UNKNOWN", "IMPORTED",
                 "GLOBAL", "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE"}
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
COMMAND_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
BRACKET_COMMENT = re.compile(r"#\[(=*)\[")


class InputError(Exception):
    pass


# --- CMake -------------------------------------------------------------------------------------

def cmake_commands(text):
    """Yields (name, arguments) of each command call; comments and quoting as CMake reads them.
    Variable references stay as written (they name no library of ours)."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#":
            i = skip_comment(text, i)
            continue
        m = COMMAND_NAME.match(text, i)
        if not m:
            i += 1
            continue
        name, i = m.group(0), m.end()
        while i < n and text[i] in " \t":
            i += 1
        if i >= n or text[i] != "(":
            continue
        args, i = read_arguments(text, i + 1)
        yield name.lower(), args


def skip_comment(text, i):
    bracket = BRACKET_COMMENT.match(text, i)
    if bracket:
        end = text.find("]" + bracket.group(1) + "]", bracket.end())
        return len(text) if end < 0 else end + len(bracket.group(1)) + 2
    end = text.find("\n", i)
    return len(text) if end < 0 else end + 1


def read_arguments(text, i):
    args, depth, word, n = [], 1, [], len(text)

    def flush():
        if word:
            args.append("".join(word))
            word.clear()

    while i < n:
        c = text[i]
        if c == "#":
            flush()
            i = skip_comment(text, i)
            continue
        if c == '"':
            flush()
            end = i + 1
            while end < n and text[end] != '"':
                end += 2 if text[end] == "\\" else 1
            args.append(text[i + 1:end])
            i = end + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                flush()
                return args, i + 1
        if c.isspace() or c in "()":
            flush()
        else:
            word.append(c)
        i += 1
    raise InputError("unclosed command call")


class Build:
    """The targets the CMake files under src/ define: their sources and links."""

    def __init__(self):
        self.folder = {}     # target -> folder (relative to src/) of the CMakeLists.txt
        self.sources = {}    # target -> set of source paths (relative to the root)
        self.links = {}      # target -> list of linked names, as written


def read_build(root):
    build = Build()
    src = os.path.join(root, "src")
    calls = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(folder, "CMakeLists.txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            for name, args in cmake_commands(text):
                calls.append((folder, name, args))
        except InputError as error:
            raise InputError(f"{os.path.relpath(path, root)}: {error}")
    for folder, name, args in calls:
        if name in ("add_library", "add_executable") and args:
            target = args[0]
            if "ALIAS" in args[1:] or "IMPORTED" in args[1:]:
                continue
            build.folder.setdefault(target, os.path.relpath(folder, src))
            build.sources.setdefault(target, set())
            build.links.setdefault(target, [])
            add_sources(build, target, folder, args[1:], root)
    for folder, name, args in calls:
        if name == "target_sources" and args and args[0] in build.sources:
            add_sources(build, args[0], folder, args[1:], root)
        elif name == "target_link_libraries" and args and args[0] in build.links:
            build.links[args[0]].extend(a for a in args[1:] if a not in LINK_KEYWORDS)
    return build


def add_sources(build, target, folder, args, root):
    for arg in args:
        if arg in LIBRARY_KINDS or arg in LINK_KEYWORDS or "$<" in arg:
            continue
        arg = arg.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
        if "${" in arg or not arg.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
            continue
        path = os.path.normpath(os.path.join(folder, arg))
        build.sources[target].add(os.path.relpath(path, root))


# --- Graphs --------------------------------------------------------------------------------------

def strongly_connected(nodes, edges):
    """Tarjan's components, iteratively; yields the components that hold a circle."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in edges.get(node, ()):
                    found.append(sorted(component))
    return sorted(found)


def circle_through(component, edges):
    """One circle inside a component, from its first member back to it, for the message."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    for node in queue:
        for child in sorted(edges.get(node, ())):
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child in members and child not in previous:
                previous[child] = node
                queue.append(child)
    return component + [start]


def reach(edges):
    """Every node each node gets to along the edges (itself not included unless on a circle)."""
    result = {}
    for node in edges:
        seen, todo = set(), list(edges[node])
        while todo:
            other = todo.pop()
            if other not in seen:
                seen.add(other)
                todo.extend(edges.get(other, ()))
        result[node] = seen
    return result


def lowest(libraries, reaches):
    """The libraries of the set that link no other library of the set (all of them where they
    link each other round a circle)."""
    below = {lib for lib in libraries if not (reaches[lib] & (libraries - {lib}))}
    return below or set(libraries)


# --- The check -----------------------------------------------------------------------------------

class Tree:
    def __init__(self, root):
        self.root = root
        self.build = read_build(root)
        targets = set(self.build.links)
        self.link_edges = {t: {l for l in self.build.links[t] if l in targets} for t in targets}
        self.reaches = reach(self.link_edges)
        self.files = self.read_files()
        self.includes, self.unresolved = self.read_includes()
        self.owners, self.unowned = self.assign_owners()

    def read_files(self):
        files = {}
        src = os.path.join(self.root, "src")
        for folder, dirs, names in os.walk(src):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(path, self.root)] = f.read()
        return files

    def read_includes(self):
        includes, unresolved = {}, 0
        for path, text in self.files.items():
            targets = set()
            for name in INCLUDE_LINE.findall(text):
                # As the compiler looks: beside the including file first, then from src/.
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                from_src = os.path.normpath(os.path.join("src", name))
                if beside in self.files:
                    targets.add(beside)
                elif from_src in self.files:
                    targets.add(from_src)
                else:
                    unresolved += 1
            includes[path] = targets
        return includes, unresolved

    def assign_owners(self):
        owners = {}
        for target, sources in self.build.sources.items():
            for source in sources:
                owners.setdefault(source, set()).add(target)
        for path in self.files:
            if path.endswith(HEADER_SUFFIXES) and path not in owners:
                stem = os.path.splitext(path)[0]
                for suffix in SOURCE_SUFFIXES:
                    if stem + suffix in owners:
                        owners[path] = set(owners[stem + suffix])
        # Headers with no source of their own, settled from the files of their folder that
        # include them; a header included only by such headers waits for them.
        orphans = [p for p in self.files if p not in owners and p.endswith(HEADER_SUFFIXES)]
        changed = True
        while changed:
            changed = False
            for path in orphans:
                if path in owners:
                    continue
                folder = os.path.dirname(path)
                users = [p for p, inc in self.includes.items()
                         if path in inc and os.path.dirname(p) == folder and p != path]
                if users and all(u in owners for u in users):
                    libraries = set().union(*(owners[u] for u in users))
                    owners[path] = lowest(libraries, self.reaches)
                    changed = True
        for path in orphans:
            if path not in owners:
                folder = os.path.relpath(os.path.dirname(path), "src")
                libraries = {t for t, f in self.build.folder.items() if f == folder}
                if libraries:
                    owners[path] = lowest(libraries, self.reaches)
        unowned = sorted(p for p in self.files if p not in owners)
        return owners, unowned

    def findings(self):
        """(key, message) of every finding; the key is what an allow-list line names."""
        found = []
        for path in self.unowned:
            found.append((f"unowned {path}",
                          "no library lists it or the source of its name"))
        for path in sorted(self.includes):
            for header in sorted(self.includes[path]):
                if path not in self.owners or header not in self.owners:
                    continue
                for lib in sorted(self.owners[path]):
                    wanted = self.owners[header]
                    if lib in wanted or self.reaches[lib] & wanted:
                        continue
                    found.append((f"include {path} -> {header}",
                                  f"{lib} does not link {' or '.join(sorted(wanted))}"))
                    break
        for component in strongly_connected(self.link_edges, self.link_edges):
            circle = circle_through(component, self.link_edges)
            found.append((f"link-circle {' '.join(component)}", " -> ".join(circle)))
        for component in strongly_connected(self.includes, self.includes):
            circle = circle_through(component, self.includes)
            found.append((f"include-circle {' '.join(component)}", " -> ".join(circle)))
        return found

    def layers(self):
        """Each library's height: 0 links none of ours, else one above the highest it links."""
        height = {}

        def of(target, visiting=()):
            if target in height:
                return height[target]
            if target in visiting:
                return 0
            below = [of(t, visiting + (target,)) for t in self.link_edges[target]]
            height[target] = 1 + max(below) if below else 0
            return height[target]

        for target in self.link_edges:
            of(target)
        return height


def read_allow_list(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            entry, _, reason = line.partition("#")
            entry = " ".join(entry.split())
            if not entry:
                continue
            if not reason.strip():
                raise InputError(f"{path}:{number}: an allowed finding needs its reason "
                                 "after '#'")
            allowed[entry] = number
    return allowed


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here),
                        help="the source tree (holding src/); default: this script's tree")
    parser.add_argument("--allow", help="the allow-list of known findings "
                        "(default: layers_allowed.txt beside this script, if --root is not given)")
    parser.add_argument("--layers", action="store_true",
                        help="also print the libraries by height, lowest first")
    args = parser.parse_args(argv)
    allow = args.allow
    if allow is None and args.root == os.path.dirname(here):
        default = os.path.join(here, "layers_allowed.txt")
        allow = default if os.path.exists(default) else None

    try:
        tree = Tree(args.root)
        allowed = read_allow_list(allow) if allow else {}
    except (InputError, OSError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    if not tree.build.sources:
        print(f"check_layers: no library found under {os.path.join(args.root, 'src')}",
              file=sys.stderr)
        return 2

    link_count = sum(len(e) for e in tree.link_edges.values())
    include_count = sum(len(e) for e in tree.includes.values())
    print(f"{len(tree.link_edges)} libraries, {link_count} links between them; "
          f"{len(tree.files)} files, {include_count} includes between them"
          + (f" ({tree.unresolved} naming no file under src/)" if tree.unresolved else ""))
    if args.layers:
        height = tree.layers()
        for level in range(max(height.values()) + 1):
            names = sorted(t for t, h in height.items() if h == level)
            print(f"  {level:2}: {' '.join(names)}")

    findings = tree.findings()
    new = [(k, m) for k, m in findings if k not in allowed]
    known = [(k, m) for k, m in findings if k in allowed]
    found_keys = {k for k, _ in findings}
    gone = sorted((n, k) for k, n in allowed.items() if k not in found_keys)

    if known:
        print(f"{len(known)} known finding(s), allowed in {os.path.relpath(allow)}:")
        for key, message in known:
            print(f"  {key}  ({message})")
    if new:
        print(f"{len(new)} finding(s):")
        for key, message in new:
            print(f"  {key}  ({message})")
    if gone:
        print(f"{len(gone)} allowed finding(s) no longer occur; remove them from "
              f"{os.path.relpath(allow)}:")
        for number, key in gone:
            print(f"  line {number}: {key}")
    if new or gone:
        return 1
    print("no upward or sideways include, no link circle, no include circle"
          + (" beyond the allowed ones" if known else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
