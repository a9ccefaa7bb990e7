#!/usr/bin/env python3
"""Checks the source tree for three mistakes that the compiler and the linker let through.

1. Upward includes: a file includes a header of a higher layer than its own (a file's layer is its
   top-level folder; the order is LAYERS below). Tests in a layer's tests/ obey their library's rule.
2. Stand-ins sharing a name with real code: a function defined in a stand-in source (any file under
   a standins/ folder) is also defined in real code, so a program that links both fails to link
   or, from static libraries, silently gets whichever definition the linker meets first.
3. Differing declarations: one function name is declared in two headers with parameter lists that
   differ, so callers of the two headers call two different functions (or one, with the wrong
   arguments).

The sources are read with a small lexical scanner, not a C++ parser: comments, literals and
preprocessor lines are set aside, braces are tracked to know what each one opens, and a function
is recognised at namespace scope as `<return type> Name ( ... )` followed by `;` or `{`.

Usage: tools/layer_check.py [ROOT]
ROOT defaults to the repository root. In a git work tree the tracked files are read, otherwise
every file under ROOT. Every hit is printed as `path:line: message`, then a summary; the exit
status is 1 when there is any hit, 0 otherwise, 2 when ROOT is not a folder.

With --libs BUILD_DIR it checks the built libraries instead, for the calls that includes do not
show (a function declared in a lower library's header and defined in a higher one): every
libtobrel_<layer>.a under BUILD_DIR is read with nm, and a symbol that an archive leaves undefined
is a hit when a library of a higher layer defines it and none at or below the archive's own layer
does. Hits are printed as `archive(member): message`, then a summary, with the same exit status
(2 when BUILD_DIR holds no library).
"""
import bisect
import os
import posixpath
import re
import subprocess
import sys

# Each entry is a top-level folder and one library, lowest first: a file may include headers of its
# own layer and of the layers before it.
LAYERS = [
    "platform", "foundation", "security", "graphics", "script", "widgets", "hostext", "urlmime", "net",
    "parse_driver", "markup", "style", "widgetpkg", "layout", "paint", "browser", "dom", "shell", "companions",
]
# Drivers, benchmarks and fuzz targets stand above every layer and may include anything.
FREE_FOLDERS = ["tools", "bench", "fuzz"]

SOURCE_SUFFIXES = (".h", ".cpp", ".c")

# ---------------------------------------------------------------------------------------------
# Lexer
#
# First every comment, string and character literal and preprocessor line is blanked (literals
# become `""` and `''`, everything else keeps its line breaks, so line numbers stay right); then
# only the statements at namespace scope are cut into tokens: function bodies and class bodies are
# crossed by looking for their braces alone.

ID, NUM, STR, CHR, OP, MARK = "id", "num", "str", "chr", "op", "mark"

# The look-ahead lets the search skip quickly over characters that start none of these.
_CLEAN_RE = re.compile("(?=[ \t#/\"'RuUL])(?:" + "|".join([
    # A preprocessor line, with its continuation lines and any comment that starts on it.
    r'(?P<pp>^[ \t]*#(?:\\\n|(?s:/\*.*?(?:\*/|\Z))|//[^\n]*|"(?:\\.|[^"\\\n])*"|[^\n])*)',
    r"(?P<lc>//(?:\\\n|[^\n])*)",
    r"(?P<bc>(?s:/\*.*?(?:\*/|\Z)))",
    r'(?P<raw>(?<![\w$])(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\((?s:.*?)\)(?P=delim)")',
    r'(?P<str>"(?:\\.|[^"\\\n])*"?)',
    # Not after a digit: `1'000'000` is a number.
    r"(?P<chr>(?<![\w$])(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'?)",
]) + ")", re.MULTILINE)
_SKIP_START, _SKIP_END = "\x01", "\x02"
_SKIPPED_RE = re.compile("\x01[^\x02]*(?:\x02|\\Z)")
_DIRECTIVE_RE = re.compile(r"[ \t]*#[ \t]*(\w*)(.*)", re.DOTALL)
_INCLUDE_RE = re.compile(r'\s*"([^"\n]+)"')
_COMMENT_RE = re.compile(r"/\*.*?(?:\*/|\Z)|//[^\n]*", re.DOTALL)
_TOKEN_RE = re.compile("|".join([
    '""', "''", r"[A-Za-z_$][\w$]*", r"\.?\d(?:[eEpP][+-]|[\w.'])*",
    r"::|->|\.\.\.|&&|\|\||<<=|>>=|[-+*/%^&|!=<>]=|\+\+|--|\S",
]))
_STATEMENT_END_RE = re.compile(r"[{};]")
_BRACE_RE = re.compile(r"[{}]")


class Token:
    __slots__ = ("kind", "value", "pos")

    def __init__(self, kind, value, pos):
        self.kind = kind
        self.value = value
        self.pos = pos


def clean(text):
    """Returns (code, includes): the text with comments, literals and preprocessor lines blanked
    and the lines inside `#if 0` dropped, and the quoted includes as (offset in text, name)."""
    includes = []
    skip_depth = [0]  # > 0 inside an `#if 0` group, counting the conditionals nested in it

    def replace(m):
        kind = m.lastgroup
        piece = m.group()
        breaks = "\n" * piece.count("\n")
        if kind == "pp":
            d = _DIRECTIVE_RE.match(piece)
            word = d.group(1)
            rest = _COMMENT_RE.sub(" ", d.group(2)).replace("\\\n", " ").strip()
            if skip_depth[0]:
                if word in ("if", "ifdef", "ifndef"):
                    skip_depth[0] += 1
                elif word == "endif" or (word in ("else", "elif") and skip_depth[0] == 1):
                    skip_depth[0] -= 1
                    if skip_depth[0] == 0:
                        return _SKIP_END + breaks
            elif word == "if" and re.match(r"(0|false)\b", rest):
                skip_depth[0] = 1
                return _SKIP_START + breaks
            elif word == "include":
                inc = _INCLUDE_RE.match(d.group(2))
                if inc:
                    includes.append((m.start(), inc.group(1)))
            return breaks
        if kind in ("lc", "bc"):
            return " " + breaks
        if kind == "chr":
            return " '' " + breaks
        return ' "" ' + breaks

    code = _CLEAN_RE.sub(replace, text)
    if _SKIP_START in code:
        code = _SKIPPED_RE.sub(lambda m: "\n" * m.group().count("\n"), code)
    return code, includes


def tokenise(code, start, end):
    out = []
    for m in _TOKEN_RE.finditer(code, start, end):
        v = m.group()
        c = v[0]
        if c == '"':
            kind = STR
        elif c == "'":
            kind = CHR
        elif c.isalpha() or c in "_$":
            kind = ID
        elif c.isdigit() or (c == "." and v[1:2].isdigit()):
            kind = NUM
        else:
            kind = OP
        out.append(Token(kind, v, m.start()))
    return out


# ---------------------------------------------------------------------------------------------
# Recognising functions at namespace scope

KEYWORDS = frozenset("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this thread_local
    throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
    xor xor_eq __attribute__ __declspec __asm__ __asm __typeof__ typeof _Static_assert _Alignas
    __extension__ __restrict __restrict__ restrict defined _Bool
""".split())
# Keywords that may stand in the specifiers and return type of a function.
RETURN_KEYWORDS = frozenset("""
    auto bool char char8_t char16_t char32_t class const consteval constexpr double enum explicit
    extern float inline int long register short signed static struct thread_local typename union
    unsigned virtual void volatile wchar_t __extension__ __restrict __restrict__ restrict _Bool
""".split())
RETURN_PUNCT = frozenset(["*", "&", "&&", "::", "<", ">", ","])
ELABORATED = frozenset(["struct", "class", "union", "enum", "typename"])
CV = frozenset(["const", "volatile"])
# Words that make a parenthesised list an expression (an object with constructor arguments).
EXPRESSION_WORDS = frozenset(["nullptr", "true", "false", "this", "sizeof", "alignof", "new"])
OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = frozenset(OPEN.values())


def _match_close(toks, i, open_v, close_v):
    """Index of the token that closes toks[i] (== open_v), or None."""
    depth = 0
    for j in range(i, len(toks)):
        v = toks[j].value
        if v == open_v:
            depth += 1
        elif v == close_v:
            depth -= 1
            if depth == 0:
                return j
    return None


def _skip_angles(toks, i):
    """Index after the `>` that closes the `<` at toks[i], or None. Parentheses inside are skipped."""
    depth = 0
    j = i
    while j < len(toks):
        v = toks[j].value
        if v == "(":
            k = _match_close(toks, j, "(", ")")
            if k is None:
                return None
            j = k
        elif v == "<":
            depth += 1
        elif v == ">":
            depth -= 1
            if depth == 0:
                return j + 1
        elif v in (";", "{", "}"):
            return None
        j += 1
    return None


def strip_attributes(toks):
    """Drops `[[...]]`, `__attribute__((...))`, `__declspec(...)` and `alignas(...)`."""
    out = []
    i = 0
    n = len(toks)
    while i < n:
        t = toks[i]
        if t.value == "[" and i + 1 < n and toks[i + 1].value == "[":
            j = _match_close(toks, i, "[", "]")
            if j is not None:
                i = j + 1
                continue
        elif t.value in ("__attribute__", "__declspec", "alignas") and i + 1 < n and toks[i + 1].value == "(":
            j = _match_close(toks, i + 1, "(", ")")
            if j is not None:
                i = j + 1
                continue
        out.append(t)
        i += 1
    return out


def split_top(toks, sep=","):
    """Splits toks at `sep` outside (), [], {} and <>."""
    parts = [[]]
    depth = 0
    angle = 0
    for t in toks:
        v = t.value
        if v in OPEN:
            depth += 1
        elif v in CLOSE:
            depth = max(0, depth - 1)
        elif depth == 0 and v == "<":
            angle += 1
        elif depth == 0 and v == ">" and angle:
            angle -= 1
        elif v == sep and depth == 0 and angle == 0:
            parts.append([])
            continue
        parts[-1].append(t)
    return parts


def _cut_default(param):
    """The parameter without its default value."""
    depth = 0
    for i, t in enumerate(param):
        v = t.value
        if v in OPEN:
            depth += 1
        elif v in CLOSE:
            depth -= 1
        elif v == "=" and depth == 0:
            return param[:i]
    return param


def _looks_like_expression(params):
    """True when a parenthesised list holds values, not parameter types: `Table table(4, nullptr)`."""
    for param in split_top(params):
        depth = 0
        angle = 0
        for t in _cut_default(param):
            v = t.value
            if v in OPEN:
                depth += 1
            elif v in CLOSE:
                depth -= 1
            elif v == "<":
                angle += 1
            elif v == ">" and angle:
                angle -= 1
            elif depth == 0 and angle == 0:
                if t.kind in (NUM, STR, CHR, MARK) or v in EXPRESSION_WORDS or v in (".", "->"):
                    return True
    return False


class Function:
    __slots__ = ("name", "params", "pos", "static")

    def __init__(self, name, params, pos, static):
        self.name = name  # qualified by the written qualifiers, not yet by enclosing namespaces
        self.params = params  # tokens between the parentheses
        self.pos = pos  # offset of the name
        self.static = static


def _check_trailer(rest, is_def, qualified):
    """True when the tokens after the parameter list may follow a function's declarator."""
    k = 0
    while k < len(rest):
        v = rest[k].value
        if v in ("const", "volatile", "&", "&&", "override", "final"):
            k += 1
        elif v in ("noexcept", "throw", "asm", "__asm__", "__asm"):
            k += 1
            if k < len(rest) and rest[k].value == "(":
                j = _match_close(rest, k, "(", ")")
                if j is None:
                    return False
                k = j + 1
        elif v == "->":
            # Trailing return type: type words up to the end (or the body).
            for t in rest[k + 1:]:
                if t.kind == ID and (t.value not in KEYWORDS or t.value in RETURN_KEYWORDS):
                    continue
                if t.kind == OP and t.value in RETURN_PUNCT:
                    continue
                return False
            return True
        elif v == "try" and is_def:
            k += 1
        elif v == ":" and is_def and qualified:
            return True  # a constructor's initialiser list
        else:
            return False
    return True


def _match_at(toks, start, is_def):
    """Matches `<return type> Name ( params ) <trailer>` in toks[start:]. Returns (Function, None) on
    a match, (None, next_start) when a leading macro call should be skipped, (None, None) otherwise."""
    n = len(toks)
    angle = 0
    p = None
    i = start
    while i < n:
        t = toks[i]
        v = t.value
        if v == "(":
            if angle == 0:
                p = i
                break
            j = _match_close(toks, i, "(", ")")
            if j is None:
                return None, None
            i = j + 1
            continue
        if v == "<":
            angle += 1
        elif v == ">" and angle:
            angle -= 1
        elif v == "=" or t.kind == MARK or v in ("[", "{", "}", ";"):
            return None, None  # an initialised object, an array or a type with a body
        i += 1
    if p is None or p == start:
        return None, None
    j = p - 1
    if toks[j].value == ">":
        # A template's specialisation: Name<args>(...)
        depth = 0
        while j >= start:
            if toks[j].value == ">":
                depth += 1
            elif toks[j].value == "<":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        j -= 1
        if j < start:
            return None, None
    name_tok = toks[j]
    if name_tok.kind != ID or name_tok.value in KEYWORDS:
        return None, None
    name_start = j
    while name_start - 2 >= start and toks[name_start - 1].value == "::" and toks[name_start - 2].kind == ID:
        name_start -= 2
    if name_start - 1 >= start and toks[name_start - 1].value in ("::", "~"):
        return None, None  # a destructor, or a name qualified from the global namespace
    qualified = name_start < j
    ret = toks[start:name_start]
    q = _match_close(toks, p, "(", ")")
    if q is None:
        return None, None
    if not ret and not qualified:
        # A macro call before the declaration (or a call-like macro on its own): look past it.
        return None, q + 1
    angle = 0
    for t in ret:
        v = t.value
        if t.kind == ID:
            if v in KEYWORDS and v not in RETURN_KEYWORDS:
                return None, None  # operator, typedef, using, friend, decltype, ...
        elif t.kind == NUM:
            if angle == 0:
                return None, None
        elif t.kind == OP and v in RETURN_PUNCT:
            if v == "<":
                angle += 1
            elif v == ">" and angle:
                angle -= 1
            elif v == "," and angle == 0:
                return None, None  # `int a, f(int)`: several declarators
        else:
            return None, None
    params = toks[p + 1:q]
    if not _check_trailer(toks[q + 1:], is_def, qualified) or _looks_like_expression(params):
        return None, None
    name = "".join(t.value for t in toks[name_start:j + 1])
    static = any(t.value == "static" for t in ret)
    return Function(name, params, name_tok.pos, static), None


def match_function(toks, is_def):
    """The function that a statement at namespace scope declares (is_def False, the statement
    ended with `;`) or defines (is_def True, the statement is followed by `{`), or None."""
    toks = strip_attributes(toks)
    i = 0
    n = len(toks)
    while i < n:
        v = toks[i].value
        if v == "template" and i + 1 < n and toks[i + 1].value == "<":
            j = _skip_angles(toks, i + 1)
            if j is None:
                return None
            i = j
        elif v == "extern" and i + 1 < n and toks[i + 1].kind == STR:
            i += 2
        else:
            break
    while i < n:
        if toks[i].value in ("typedef", "using", "friend", "namespace", "static_assert", "template"):
            return None
        fn, cont = _match_at(toks, i, is_def)
        if fn is not None or cont is None:
            return fn
        i = cont
    return None


# Scopes that braces open.
# A class body or an initialiser belongs to the statement around it (`struct S {...} s;`,
# `Ops ops = {...};`); after a function body or any other block (a macro's, as in a test case)
# a new statement starts.
NAMESPACE, ANON_NAMESPACE, EXTERN_BLOCK, CLASS_BODY, INITIALISER, FUNCTION_BODY, OTHER = range(7)
TRANSPARENT = (NAMESPACE, ANON_NAMESPACE, EXTERN_BLOCK)


class Found:
    __slots__ = ("name", "params", "line", "local", "is_def")

    def __init__(self, name, params, line, local, is_def):
        self.name = name
        self.params = params
        self.line = line
        self.local = local  # static, or in an anonymous namespace
        self.is_def = is_def


class ScannedFile:
    def __init__(self, includes, functions):
        self.includes = includes  # [(line, quoted name)]
        self.functions = functions  # [Found]


def scan(text):
    code, raw_includes = clean(text)
    text_breaks = [m.start() for m in re.finditer("\n", text)]
    code_breaks = [m.start() for m in re.finditer("\n", code)]

    def line_in(breaks, pos):
        return bisect.bisect_right(breaks, pos - 1) + 1

    functions = []
    stack = []  # [(scope kind, namespace name)]
    opaque = 0  # scopes on the stack that are not namespace scope
    anon = 0  # anonymous namespaces on the stack
    stmt = []  # the tokens of the statement at namespace scope so far
    parens = 0  # parentheses open in stmt

    def record(fn, is_def):
        names = [name for kind, name in stack if kind == NAMESPACE]
        full = "::".join(names + [fn.name])
        functions.append(Found(full, fn.params, line_in(code_breaks, fn.pos), fn.static or anon > 0, is_def))

    pos = 0
    n = len(code)
    while pos < n:
        if opaque:
            m = _BRACE_RE.search(code, pos)
            if m is None:
                break
            pos = m.end()
            if m.group() == "{":
                stack.append((OTHER, None))
                opaque += 1
                continue
            kind, _ = stack.pop()
            opaque -= 1
            if opaque == 0:
                if kind in (CLASS_BODY, INITIALISER):
                    stmt.append(Token(MARK, "{}", m.start()))
                else:
                    stmt = []
                    parens = 0
            continue
        m = _STATEMENT_END_RE.search(code, pos)
        end = m.start() if m else n
        for tok in tokenise(code, pos, end):
            if tok.value == "(":
                parens += 1
            elif tok.value == ")" and parens:
                parens -= 1
            stmt.append(tok)
        if m is None:
            break
        pos = m.end()
        v = m.group()
        if v == "{":
            if parens:
                kind, name = INITIALISER, None  # braces inside a parameter list: a default value
            else:
                kind, name = _classify_block(stmt)
                if kind == FUNCTION_BODY:
                    record(name, True)
            if kind in TRANSPARENT:
                stack.append((kind, name))
                if kind == ANON_NAMESPACE:
                    anon += 1
                stmt = []
                parens = 0
            else:
                stack.append((kind, None))
                opaque += 1
        elif v == "}":
            if stack:
                kind, _ = stack.pop()
                if kind == ANON_NAMESPACE:
                    anon -= 1
            stmt = []
            parens = 0
        else:
            fn = match_function(stmt, False)
            if fn is not None:
                record(fn, False)
            stmt = []
            parens = 0
    includes = [(line_in(text_breaks, pos), name) for pos, name in raw_includes]
    return ScannedFile(includes, functions)


def _classify_block(stmt):
    """What the `{` after the statement opens: (scope kind, namespace name or Function)."""
    s = strip_attributes(stmt)
    values = [t.value for t in s]
    k = 1 if values[:1] == ["inline"] else 0
    if values[k:k + 1] == ["namespace"]:
        name = "".join(values[k + 1:])
        return (NAMESPACE, name) if name else (ANON_NAMESPACE, None)
    if len(s) == 2 and values[0] == "extern" and s[1].kind == STR:
        return EXTERN_BLOCK, None
    fn = match_function(stmt, True)
    if fn is not None:
        return FUNCTION_BODY, fn
    if "=" in values:
        return INITIALISER, None
    if any(v in ("class", "struct", "union", "enum") for v in values):
        return CLASS_BODY, None
    return OTHER, None


# ---------------------------------------------------------------------------------------------
# Normalising parameter lists


def _render(toks):
    """Tokens as text: a space only between two words."""
    out = ""
    prev_word = False
    for v in toks:
        word = bool(re.match(r"[\w$]", v))
        if word and prev_word:
            out += " "
        out += v
        if v == ",":
            out += " "
        prev_word = word
    return out


def _normalise_param(param):
    toks = _cut_default(param)
    values = [t.value for t in toks]
    # A function pointer or reference: drop the name in `(*name)` and normalise its parameters.
    if "(" in values:
        a = values.index("(")
        b = _match_close(toks, a, "(", ")")
        if b is not None:
            inner = values[a + 1:b]
            if inner and inner[0] in ("*", "&", "^") and len(inner) > 1 and re.match(r"[A-Za-z_]", inner[-1]) \
                    and inner[-1] not in KEYWORDS:
                inner = inner[:-1]
            after = values[b + 1:]
            if after[:1] == ["("]:
                c = _match_close(toks, b + 1, "(", ")")
                if c is not None:
                    sub = normalise_params(toks[b + 2:c])
                    after = ["(" + ", ".join(sub) + ")"] + values[c + 1:]
            return _render(values[:a] + ["("] + inner + [")"] + after)
    # Arrays decay to pointers: `char name[16]` is `char*`.
    dims = []
    while values and values[-1] == "]":
        depth = 0
        for i in range(len(values) - 1, -1, -1):
            if values[i] == "]":
                depth += 1
            elif values[i] == "[":
                depth -= 1
                if depth == 0:
                    break
        dims.insert(0, values[i:])
        values = values[:i]
    if values and re.match(r"[A-Za-z_$]", values[-1]) and values[-1] not in KEYWORDS and len(values) > 1 \
            and values[-2] not in ("::",) and values[-2] not in ELABORATED:
        typeish = [v for v in values[:-1] if v not in CV]
        if typeish:
            values = values[:-1]
    if dims:
        values = values + ["*"] + [v for d in dims[1:] for v in d]
    # `struct Name` and `Name` are one type.
    values = [v for i, v in enumerate(values)
              if not (v in ELABORATED and i + 1 < len(values) and re.match(r"[A-Za-z_$]", values[i + 1]))]
    # A qualifier on the parameter itself is not part of the function's type.
    depth = 0
    top_ptr = -1
    for i, v in enumerate(values):
        if v in ("<", "(", "["):
            depth += 1
        elif v in (">", ")", "]"):
            depth -= 1
        elif depth == 0 and v in ("*", "&", "&&"):
            top_ptr = i
    if top_ptr < 0:
        values = [v for v in values if v not in CV]
    elif values[top_ptr] == "*":
        values = values[:top_ptr + 1] + [v for v in values[top_ptr + 1:] if v not in CV]
    return _render(values)


def normalise_params(params):
    """A parameter list as a tuple of types, without names, default values or spacing."""
    if not params:
        return ()
    parts = split_top(params)
    if len(parts) == 1 and [t.value for t in parts[0]] == ["void"]:
        return ()
    return tuple(_normalise_param(p) for p in parts)


# ---------------------------------------------------------------------------------------------
# The tree


def list_sources(root):
    """The source files of the tree, as paths relative to root with `/`."""
    files = None
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True,
                             text=True)
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(root):
            out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
            files = [f for f in out.stdout.decode("utf-8", "replace").split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = None
    if files is None:
        files = []
        for folder, dirs, names in os.walk(root):
            # Hidden folders and build trees hold no sources of the project.
            dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                             and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
            rel = os.path.relpath(folder, root)
            for name in names:
                files.append(name if rel == "." else posixpath.join(rel.replace(os.sep, "/"), name))
    return sorted(f for f in files if f.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(root, f)))


def top_folder(path):
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else None


def is_standin(path):
    return "standins" in path.split("/")[:-1]


def in_tests(path):
    return "tests" in path.split("/")[:-1]


def is_real(path):
    return not is_standin(path) and not in_tests(path) and top_folder(path) not in FREE_FOLDERS


def layer_index(folder):
    if folder in LAYERS:
        return LAYERS.index(folder)
    if folder in FREE_FOLDERS:
        return len(LAYERS)
    return None


def resolve_include(root, path, name):
    """The tree path that `#include "name"` in path names: beside the file first, then from root."""
    here = posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
    if not here.startswith("../") and os.path.isfile(os.path.join(root, here)):
        return here
    return posixpath.normpath(name)


def check(root):
    """Returns (hits as (path, line, message), number of files read, hits per check)."""
    files = list_sources(root)
    hits = []
    counts = [0, 0, 0]
    scanned = {}
    for path in files:
        with open(os.path.join(root, path), "rb") as f:
            text = f.read().decode("utf-8", "replace")
        scanned[path] = scan(text)

    # Upward includes, and folders outside the layer order.
    unknown = {}
    for path in files:
        folder = top_folder(path)
        if folder is None:
            continue
        mine = layer_index(folder)
        if mine is None:
            unknown.setdefault(folder, path)
            continue
        for line, name in scanned[path].includes:
            target = resolve_include(root, path, name)
            tfolder = top_folder(target)
            theirs = layer_index(tfolder) if tfolder else None
            if theirs is not None and theirs > mine:
                hits.append((path, line, f"includes {target} of layer {tfolder} from layer {folder}"))
                counts[0] += 1
    for folder, path in sorted(unknown.items()):
        hits.append((path, 1, f"folder {folder} is not in the layer order"))
        counts[0] += 1

    # Stand-ins sharing a name with real code.
    standin_defs = {}
    real_defs = {}
    for path in files:
        if is_standin(path):
            table = standin_defs
        elif is_real(path):
            table = real_defs
        else:
            continue
        for fn in scanned[path].functions:
            if fn.is_def and not fn.local:
                table.setdefault(fn.name, []).append((path, fn.line))
    for name in sorted(set(standin_defs) & set(real_defs)):
        first_standin = "%s:%d" % standin_defs[name][0]
        first_real = "%s:%d" % real_defs[name][0]
        for path, line in standin_defs[name]:
            hits.append((path, line, f"{name} is defined in a stand-in ({path}:{line}) and in real code ({first_real})"))
            counts[1] += 1
        for path, line in real_defs[name]:
            hits.append((path, line, f"{name} is defined in a stand-in ({first_standin}) and in real code ({path}:{line})"))
            counts[1] += 1

    # One name declared in two headers with differing parameter lists. Overloads that real code
    # defines, each for its own type in its own type's header, are fine; a differing declaration
    # that no real definition answers is what makes a caller reach a stand-in or nothing.
    real_sigs = {}
    for path in files:
        if is_real(path):
            for fn in scanned[path].functions:
                if fn.is_def and not fn.local:
                    real_sigs.setdefault(fn.name, set()).add(normalise_params(fn.params))
    decls = {}
    for path in files:
        if not path.endswith(".h") or in_tests(path):
            continue
        for fn in scanned[path].functions:
            if not fn.is_def and not fn.local:
                decls.setdefault(fn.name, []).append((path, fn.line, normalise_params(fn.params)))
    for name in sorted(decls):
        by_header = {}
        for path, line, params in decls[name]:
            by_header.setdefault(path, []).append((line, params))
        for path in sorted(by_header):
            mine = {params for _, params in by_header[path]}
            for line, params in by_header[path]:
                # A header may redeclare some of the overloads that another declares; the two
                # differ when each has a parameter list the other lacks.
                for other in sorted(by_header):
                    theirs = {ps for _, ps in by_header[other]}
                    if other == path or params in theirs or theirs <= mine:
                        continue
                    l, ps = next((l, ps) for l, ps in by_header[other] if ps not in mine)
                    defined = real_sigs.get(name, set())
                    if params in defined and ps in defined:
                        continue
                    hits.append((path, line, f"{name} declared with ({', '.join(params)}) here and with "
                                             f"({', '.join(ps)}) at {other}:{l}"))
                    counts[2] += 1
                    break
    hits.sort(key=lambda h: (h[0], h[1], h[2]))
    return hits, len(files), counts


# ---------------------------------------------------------------------------------------------
# The built libraries

LIB_RE = re.compile(r"^libtobrel_(\w+)\.a$")
# nm -P -A: `archive[member]: name type [value size]`.
MEMBER_RE = re.compile(r"^(?P<archive>.*)\[(?P<member>[^\]]+)\]$")


def library_layer(name):
    """The layer of library tobrel_<name>: the layer named so, or whose name it starts with (a
    layer of two folders, such as companions/launcher, gives tobrel_companions_launcher)."""
    for layer in sorted(LAYERS, key=len, reverse=True):
        if name == layer or name.startswith(layer + "_"):
            return layer
    return None


def read_symbols(archive):
    """(defined, undefined): the global symbols that the archive's members define, and those they
    leave undefined as {symbol: first member}."""
    r = subprocess.run(["nm", "-P", "-A", archive], capture_output=True, text=True)
    if r.returncode != 0:
        raise OSError(f"nm {archive}: {r.stderr.strip()}")
    defined, undefined = set(), {}
    for line in r.stdout.splitlines():
        head, _, rest = line.partition(": ")
        parts = rest.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        m = MEMBER_RE.match(head)
        member = m.group("member") if m else os.path.basename(head)
        if kind in ("U", "w", "v"):
            undefined.setdefault(name, member)
        elif kind.isupper() or kind in ("u", "i"):
            defined.add(name)
    return defined, undefined


def demangle(names):
    try:
        r = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
        out = r.stdout.splitlines()
        if r.returncode == 0 and len(out) == len(names):
            return dict(zip(names, out))
    except OSError:
        pass
    return {n: n for n in names}


def check_libs(build):
    """Returns (hits as (archive, member, message), number of libraries read)."""
    libs = []
    for folder, dirs, names in os.walk(build):
        dirs.sort()
        for name in sorted(names):
            m = LIB_RE.match(name)
            if m and library_layer(m.group(1)) is not None:
                libs.append((os.path.join(folder, name), library_layer(m.group(1))))
    symbols = {path: read_symbols(path) for path, _ in libs}
    # The lowest layer that defines each symbol, and every layer that does.
    definers = {}
    for path, layer in libs:
        for sym in symbols[path][0]:
            definers.setdefault(sym, set()).add(LAYERS.index(layer))
    found = []
    for path, layer in libs:
        mine = LAYERS.index(layer)
        for sym, member in sorted(symbols[path][1].items()):
            where = definers.get(sym)
            if where and min(where) > mine:
                found.append((path, member, sym, LAYERS[min(where)], layer))
    names = demangle(sorted({f[2] for f in found}))
    hits = [(os.path.relpath(path, build), member,
             f"calls {names[sym]} of layer {theirs} from layer {layer}")
            for path, member, sym, theirs, layer in found]
    hits.sort()
    return hits, len(libs)


def main_libs(build):
    if not os.path.isdir(build):
        print(f"layer_check: {build} is not a folder", file=sys.stderr)
        return 2
    try:
        hits, nlibs = check_libs(build)
    except OSError as e:
        print(f"layer_check: {e}", file=sys.stderr)
        return 2
    if nlibs == 0:
        print(f"layer_check: no libtobrel_*.a under {build}", file=sys.stderr)
        return 2
    for archive, member, message in hits:
        print(f"{archive}({member}): {message}")
    if hits:
        print(f"layer_check: {len(hits)} upward calls in {nlibs} libraries")
        return 1
    print(f"layer_check: no upward calls in {nlibs} libraries")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--libs":
        return main_libs(argv[2])
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("--")):
        print("usage: layer_check.py [ROOT] | --libs BUILD_DIR", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not os.path.isdir(root):
        print(f"layer_check: {root} is not a folder", file=sys.stderr)
        return 2
    hits, nfiles, counts = check(root)
    for path, line, message in hits:
        print(f"{path}:{line}: {message}")
    if hits:
        print(f"layer_check: {len(hits)} hits in {nfiles} files ({counts[0]} upward includes or unordered "
              f"folders, {counts[1]} stand-in names in real code, {counts[2]} differing declarations)")
        return 1
    print(f"layer_check: no hits in {nfiles} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
