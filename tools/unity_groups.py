#!/usr/bin/env python3
"""Puts the sources of each test program into groups that compile as one (a unity build).

A test program's sources compile in groups of at most SIZE files, each group one translation unit,
so that the headers and GoogleTest's templates are read and instantiated once per group. A file
joins a group only when no name it defines at file scope is a word of the others and none of theirs
is a word of it: the helpers of a test file live in an unnamed namespace or are static, two files
may each have their own `Recorder` or `Run`, and a helper would hide a shared fixture's name.
The names are read from the lines that start at the first column (the sources are formatted so
that file-scope declarations do, and bodies are indented): types, aliases, macros, functions and
variables. A name the reading misses shows as a redefinition error in a group; giving one of the
two a distinct name mends it.

Usage: unity_groups.py SIZE LIST OUT
LIST holds lines "TARGET<TAB>SOURCE"; OUT gets lines "TARGET<TAB>SOURCE<TAB>GROUP" for the sources in
groups of two or more (a source alone keeps its own translation unit).
"""
import os
import re
import sys

TYPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)\s*(?!;)")
ALIAS = re.compile(r"^(?:template\s*<.*>\s*)?using\s+(\w+)\s*=")
MACRO = re.compile(r"^\s*#\s*define\s+(\w+)")
TYPEDEF = re.compile(r"^typedef\b.*?(\w+)\s*(?:\[[^\]]*\])?\s*;")
# A declaration or definition of a function or variable: words, then the declared name before "(",
# "=", "[", "{" or ";".
DECL = re.compile(r"^(?!(?:TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_|namespace|using|return|template|typedef|"
                  r"static_assert|extern\s+\"C\"|public|private|protected)\b)"
                  r"[A-Za-z_][\w:<>,\*&\s]*?\b(\w+)\s*(?:\(|=|\[|\{|;)")
# The members of an enumeration, and the further names of a declaration of several ("A = 1, B = 2").
ENUM_ITEM = re.compile(r"(?:^|[,{])\s*([A-Za-z_]\w*)\s*(?=[=,}]|$)")
DECL_ITEM = re.compile(r",\s*([A-Za-z_]\w*)\s*(?==[^=])")
KEYWORDS = {"const", "constexpr", "static", "inline", "int", "void", "char", "bool", "auto", "unsigned",
            "signed", "long", "short", "float", "double", "struct", "class", "operator", "noexcept",
            "override", "volatile", "extern", "thread_local", "if", "for", "while", "switch", "do", "else"}


# A word that could name a file-scope entity: not a member (after ".", "->" or "::").
WORD = re.compile(r"(?<![.>:\w])[A-Za-z_]\w*")
LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'|//.*')


def without_template_arguments(line):
    """The line with its <...> argument lists taken out, so that "std::function<void(int)> F(" reads
    as a declaration of F."""
    while True:
        shorter = re.sub(r"<[^<>;]*>", " ", line)
        if shorter == line:
            return line
        line = shorter


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_read = {}


def read_file(path):
    """(names the file defines at file scope, words it uses, project headers it includes), or None
    when it cannot be read."""
    if path in _read:
        return _read[path]
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    names = set()
    words = set()
    headers = []
    pending = None  # "enum" or "decl": a statement at file scope that goes on over the next lines
    for line in lines:
        m = INCLUDE.match(line)
        if m:
            for base in (os.path.dirname(path), ROOT):
                header = os.path.normpath(os.path.join(base, m.group(1)))
                if os.path.isfile(header):
                    headers.append(header)
                    break
            continue
        body = LITERAL.sub(" ", line)
        words.update(WORD.findall(body))
        if pending:
            names.update((ENUM_ITEM if pending == "enum" else DECL_ITEM).findall(body))
            if ("}" if pending == "enum" else ";") in body:
                pending = None
            continue
        if not line or line[0] in " \t}/*)\"'":
            if not line.lstrip().startswith("#"):
                continue
        line = without_template_arguments(line) if not line.startswith("#") else line
        if re.match(r"^(?:typedef\s+)?enum\b", line):
            after = body.split("{", 1)
            if len(after) == 2:
                names.update(ENUM_ITEM.findall("{" + after[1]))
            if "}" not in body and not body.rstrip().endswith(";"):
                pending = "enum"
        elif "=" in body and not line.startswith("#"):
            names.update(DECL_ITEM.findall(body))
            if not body.rstrip().endswith((";", "{", "}")):
                pending = "decl"
        for pattern in (MACRO, TYPE, ALIAS, TYPEDEF, DECL):
            m = pattern.match(line)
            # A member defined outside its class ("Fixture::SetUp") and the standard integer types
            # are no file-scope names of the file's own.
            if m and m.group(1) not in KEYWORDS and not m.group(1).endswith("_t") and \
                    not line[:m.start(1)].rstrip().endswith("::"):
                names.add(m.group(1))
                break
    _read[path] = (names, words, headers)
    return _read[path]


def source_names(path):
    """What a source brings into a group: the names it defines itself, the words of it and of the
    headers it includes, and for each name those headers define, the headers that define it."""
    read = read_file(path)
    if read is None:
        return None
    own, words, headers = read
    words = set(words)
    defined = {}
    seen = set()
    todo = list(headers)
    while todo:
        header = todo.pop()
        if header in seen:
            continue
        seen.add(header)
        h = read_file(header)
        if h is None:
            continue
        words |= h[1]
        for name in h[0]:
            defined.setdefault(name, set()).add(header)
        todo.extend(h[2])
    # What the file defines that a header it includes declares is that header's (a fixture source
    # defining the functions its header declares), shared with every file that includes it.
    return set(own) - set(defined), words, defined


class Group:
    def __init__(self):
        self.own = set()
        self.words = set()
        self.defined = {}
        self.sources = []

    def admits(self, own, words, defined):
        # A name one file defines itself may be a word of another (a helper of the same name would
        # hide a shared fixture's type); two headers may define a name each their own way.
        if self.own & words or own & self.words:
            return False
        return all(self.defined[n] == h for n, h in defined.items() if n in self.defined)

    def add(self, source, own, words, defined):
        self.own |= own
        self.words |= words
        for n, h in defined.items():
            self.defined.setdefault(n, h)
        self.sources.append(source)


def main():
    size = int(sys.argv[1])
    programs = {}
    with open(sys.argv[2]) as f:
        for line in f:
            line = line.rstrip("\n")
            if "\t" in line:
                target, source = line.split("\t", 1)
                programs.setdefault(target, []).append(source)
    out = []
    for target in sorted(programs):
        groups = []
        for source in sorted(set(programs[target])):
            if not source.endswith((".cpp", ".cc", ".cxx")):
                continue
            read = source_names(source)
            if read is None:
                continue
            for g in groups:
                if len(g.sources) < size and g.admits(*read):
                    break
            else:
                g = Group()
                groups.append(g)
            g.add(source, *read)
        for i, g in enumerate(groups):
            if len(g.sources) > 1:
                out.extend("%s\t%s\t%s_%d" % (target, s, target, i) for s in g.sources)
    with open(sys.argv[3], "w") as f:
        f.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
