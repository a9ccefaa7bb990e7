#!/usr/bin/env python3
"""Runs tools/layer_check.py over small trees built for each case, and once over the repository; and
its check of built libraries over small archives compiled for each case."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(TOOLS, "layer_check.py")

# Text that a careless scanner reads as code: an opened brace that is not one would hide every
# function after it, and a fake include or declaration would be reported.
LEXICAL_TRAPS = r'''
static const char* kOpen = "{ \" {";
static const char kBrace = '{';
static const char kQuote = '"';
static const char* kRaw = R"x(} { " ")x";
static const int kThousand = 1'000; static const char kClose = '}', kOpen2 = '{';  // digit separators
/* an opened { in a comment
   #include "shell/shell.h" */
#define OPEN_BRACE {  \
  {
#if 0
#include "shell/shell.h"
void Brw_Hidden(int) {
#endif
'''

# Each case is a tree and the hits it must give: (path, text on the line, message), where
# <path|text> in a message stands for path:line of the first line of path holding text.
HIT_CASES = [
    ("upward includes, from libraries and their tests, quoted bare and relative", {
        "platform/os.h": "#pragma once\n",
        "foundation/a.h": '#pragma once\n#include "platform/os.h"\n#include "foundation/b.h"\n#include "net/b.h"\n',
        "foundation/b.h": "#pragma once\n",
        "net/b.h": '#pragma once\n#include "foundation/a.h"\n',
        "net/tests/b_test.cpp": '#include "gtest/gtest.h"\n#include "foundation/a.h"\n'
                                '#include "browser/tests/fixture.h"\n',
        "browser/tests/fixture.h": "#pragma once\n",
        "markup/html/doc.cpp": LEXICAL_TRAPS + '#include "doc.h"\n#include "../../dom/node.h"\n',
        "markup/html/doc.h": '#pragma once\n#include "paint/event_kind.h"\n',
        "dom/node.h": "#pragma once\n",
        "paint/event_kind.h": "#pragma once\n",
        "graphics/g.cpp": '#include "tools/read_file.h"\n',
        "tools/read_file.h": '#pragma once\n#include "companions/launcher/app.h"\n',
        "companions/launcher/app.h": '#pragma once\n#include "shell/shell.h"\n',
        "shell/shell.h": "#pragma once\n",
        "extras/util.cpp": "int Extra_Value() { return 1; }\n",
    }, [
        ("foundation/a.h", '"net/b.h"', "includes net/b.h of layer net from layer foundation"),
        ("net/tests/b_test.cpp", "fixture.h", "includes browser/tests/fixture.h of layer browser from layer net"),
        ("markup/html/doc.cpp", "dom/node.h", "includes dom/node.h of layer dom from layer markup"),
        ("markup/html/doc.h", "event_kind", "includes paint/event_kind.h of layer paint from layer markup"),
        ("graphics/g.cpp", "read_file", "includes tools/read_file.h of layer tools from layer graphics"),
        ("extras/util.cpp", "Extra_Value", "folder extras is not in the layer order"),
    ]),
    ("a stand-in defines a function that real code defines with other parameters", {
        "browser/frames.h": "#pragma once\nstruct Frame;\nint32_t Brw_Open(Frame* frame, int32_t mode);\n",
        "browser/standins/s.cpp": '#include "browser/frames.h"\n'
                                  "int32_t Brw_Open(Frame* /*frame*/) { return 0; }\n",
        "browser/real.cpp": '#include "browser/frames.h"\n' + LEXICAL_TRAPS +
                            "namespace {\nint32_t Helper() { return 1; }\n}  // namespace\n"
                            "int32_t Brw_Open(Frame* frame,\n                 int32_t mode) {\n"
                            "  if (mode) { return Helper(); }\n  return frame != nullptr;\n}\n",
    }, [
        ("browser/standins/s.cpp", "Brw_Open", "Brw_Open is defined in a stand-in (<browser/standins/s.cpp|Brw_Open>) "
                                               "and in real code (<browser/real.cpp|int32_t Brw_Open>)"),
        ("browser/real.cpp", "int32_t Brw_Open", "Brw_Open is defined in a stand-in (<browser/standins/s.cpp|Brw_Open>) "
                                                 "and in real code (<browser/real.cpp|int32_t Brw_Open>)"),
    ]),
    ("one function declared in two headers with differing parameter lists", {
        "style/css.h": "#pragma once\n" + LEXICAL_TRAPS +
                       "int32_t Css_MediaMask(const CssSettings* settings, uint32_t groups = 0);\n"
                       "int32_t Css_Count(int32_t n);\n",
        "browser/services.h": "#pragma once\nextern \"C\" {\nint32_t Css_MediaMask(BrowserInstance*, int32_t);\n"
                              "}\nnamespace {\n}\nint32_t Css_Count(int n);\n",
    }, [
        ("style/css.h", "Css_MediaMask", "Css_MediaMask declared with (const CssSettings*, uint32_t) here and "
                                         "with (BrowserInstance*, int32_t) at <browser/services.h|Css_MediaMask>"),
        ("browser/services.h", "Css_MediaMask", "Css_MediaMask declared with (BrowserInstance*, int32_t) here "
                                                "and with (const CssSettings*, uint32_t) at <style/css.h|Css_MediaMask>"),
        ("style/css.h", "Css_Count", "Css_Count declared with (int32_t) here and with (int) at "
                                     "<browser/services.h|Css_Count>"),
        ("browser/services.h", "Css_Count", "Css_Count declared with (int) here and with (int32_t) at "
                                            "<style/css.h|Css_Count>"),
    ]),
]

# Trees that must pass. Each holds the counterpart that would be a hit if the scanner misread it.
CLEAN_CASES = [
    ("includes within a layer, down, of lower test helpers, and from tools, bench and fuzz", {
        "platform/os.h": "#pragma once\n",
        "foundation/tests/helpers.h": '#include "platform/os.h"\n',
        "net/b.h": '#include "foundation/tests/../../platform/os.h"\n#include "b_inner.h"\n#include <vector>\n',
        "net/b_inner.h": "#pragma once\n",
        "net/tests/b_test.cpp": '#include "gtest/gtest.h"\n#include "net/b.h"\n#include "foundation/tests/helpers.h"\n',
        "companions/today/t.cpp": '#include "shell/s.h"\n#include "net/b.h"\n',
        "shell/s.h": "#pragma once\n",
        "tools/t.cpp": '#include "companions/today/t.h"\n',
        "bench/b.cpp": '#include "tools/t.h"\n#include "shell/s.h"\n',
        "fuzz/f.cpp": '#include "companions/launcher/l.h"\n',
        "platform/p.cpp": LEXICAL_TRAPS,
    }),
    ("one name overloaded in one header, redeclared in part by another", {
        "graphics/pix.h": "void Pix_Fill(Bitmap* b);\nvoid Pix_Fill(Bitmap* b, uint32_t colour);\n",
        "graphics/pix_fast.h": "void Pix_Fill(Bitmap* bitmap);\n",
    }),
    ("overloads for two types, each declared in its type's header and defined in real code", {
        "foundation/list.h": "struct List;\nvoid Arena_Destroy(List* list);\n",
        "foundation/containers/tree.h": "struct Tree;\nvoid Arena_Destroy(Tree* tree);\n",
        "foundation/list.cpp": '#include "foundation/list.h"\nvoid Arena_Destroy(List* /*list*/) {}\n',
        "foundation/containers/tree.cpp": '#include "foundation/containers/tree.h"\nvoid Arena_Destroy(Tree* tree) { (void)tree; }\n',
    }),
    ("declarations that differ only in names, default values, spelling and comments", {
        "foundation/str.h": "int32_t Str_Find(const char* text, int32_t length = -1 /* all */);\n"
                            "void Str_Reset(void);\nvoid Str_Name(char name[16], const int32_t size);\n"
                            "void Str_Each(void (*visit)(void* context, int32_t index), void* context);\n",
        "foundation/str_alias.h": "int32_t Str_Find(const char *, int32_t);\nvoid Str_Reset();\n"
                                  "void Str_Name(char*, int32_t);\nvoid Str_Each(void (*)(void*, int32_t), void*);\n",
    }),
    ("a stand-in's static, anonymous-namespace and member functions of real names", {
        "browser/frames.cpp": "int32_t Frm_Close(Frame* f) { return 0; }\nvoid Frm_Reset(Frame* f) {}\n"
                              "int32_t Frm_Step(Frame* f) { return 1; }\n",
        "browser/standins/s.cpp": "static int32_t Frm_Close(Frame*) { return 1; }\n"
                                  "namespace {\nvoid Frm_Reset(Frame*) {}\n}  // namespace\n"
                                  "struct Fake {\n  int32_t Frm_Step(Frame*) { return 0; }\n};\n",
    }),
    ("stand-ins of real names in tests and tools", {
        "browser/frames.cpp": "int32_t Frm_Close(Frame* f) { return 0; }\n",
        "browser/standins/s.cpp": "int32_t Frm_Open(Frame*) { return 1; }\n",
        "browser/tests/fakes.cpp": "int32_t Frm_Open(Frame*) { return 1; }\nint32_t Frm_Close(Frame*) { return 1; }\n",
        "tools/driver.cpp": "int32_t Frm_Open(Frame*, int32_t) { return 1; }\n",
        "browser/tests/fakes.h": "int32_t Frm_Close(Frame*, int32_t);\n",
        "browser/frames.h": "int32_t Frm_Close(Frame*);\n",
    }),
    ("function-pointer types, macros, inline definitions and members are not declarations", {
        "net/open.h": "int32_t Net_Open(Frame*, int32_t);\nint32_t Net_Read(Frame*);\nint32_t Net_Width(Bitmap*);\n"
                      "void Net_Close(Frame*);\nint32_t Net_Align(int32_t n);\n",
        "net/types.h": "typedef int32_t (*Net_Open)(Frame*);\nusing Net_Read = int32_t (*)(int32_t);\n"
                       "#define Net_Width(b) \\\n  ((b)->width)\n"
                       "inline int32_t Net_Width(const Bitmap* b) { return b->w; }\n"
                       "struct Conn {\n  void Net_Close(int32_t how);\n  friend void Net_Close(Conn*);\n};\n"
                       "constexpr int32_t NET_SIZE = Net_Align(12);\n",
    }),
    ("declarations hidden in comments, literals and #if 0", {
        "markup/a.h": "void Doc_Open(DocumentSet* set);\n",
        "markup/b.h": "// void Doc_Open(int);\n/* void Doc_Open(double);\n */\n"
                      "#if 0\nvoid Doc_Open(char);\n#if 1\n#endif\n#else\nvoid Doc_Open(DocumentSet*);\n#endif\n"
                      'const char* kText = "void Doc_Open(float);";\n',
    }),
]

HIT_LINE = re.compile(r"^[^:\s]+:\d+: \S.*$")
PLACE = re.compile(r"<([^|>]+)\|([^>]+)>")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines(), r.stderr


def line_of(files, path, needle):
    for n, line in enumerate(files[path].split("\n"), 1):
        if needle in line:
            return n
    raise AssertionError(f"{needle!r} not in {path}")


def build_libs(root, libs):
    """Compiles each {library: {member: source}} into root/<library>/libtobrel_<library>.a."""
    for lib, members in libs.items():
        folder = os.path.join(root, lib)
        os.makedirs(folder)
        objects = []
        for member, text in members.items():
            src = os.path.join(folder, member + ".cpp")
            with open(src, "w") as f:
                f.write(text)
            objects.append(os.path.join(folder, member + ".o"))
            subprocess.run(["c++", "-std=c++20", "-c", src, "-o", objects[-1]], check=True)
        subprocess.run(["ar", "rcs", os.path.join(folder, f"libtobrel_{lib}.a")] + objects, check=True)


def run_lib_check(libs):
    with tempfile.TemporaryDirectory() as root:
        build_libs(root, libs)
        r = subprocess.run([sys.executable, SCRIPT, "--libs", root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines(), r.stderr


# A header's inline function, emitted in every library that uses it: defined at the caller's own
# layer, so never an upward call.
INLINE = "inline int Str_Twice(int v) { return v + v; }\n"


class LibraryCheckTest(unittest.TestCase):
    def test_a_call_up_the_layers_is_reported_at_its_archive_member(self):
        rc, out, err = run_lib_check({
            "foundation": {"heap": INLINE + "int Brw_Top(int);\nint Mem_Grow(int n) { return Brw_Top(Str_Twice(n)); }\n"},
            "style": {"sheet": "int Css_Import(int);\nint Css_Parse(int n) { return Css_Import(n); }\n"},
            "browser": {"top": INLINE + "int Mem_Grow(int);\nint Brw_Top(int n) { return Str_Twice(n); }\n"
                               "int Css_Import(int n) { return Mem_Grow(n); }\n"},
            "dom": {"host": "int Brw_Top(int);\nint Css_Import(int n) { return n; }\n"
                            "int Host_Run(int n) { return Brw_Top(n); }\n"},
        })
        self.assertEqual(err, "")
        self.assertEqual(rc, 1)
        self.assertEqual(out, [
            "foundation/libtobrel_foundation.a(heap.o): calls Brw_Top(int) of layer browser from layer foundation",
            "style/libtobrel_style.a(sheet.o): calls Css_Import(int) of layer browser from layer style",
            "layer_check: 2 upward calls in 4 libraries",
        ])

    def test_calls_that_only_go_down_pass(self):
        rc, out, err = run_lib_check({
            "foundation": {"heap": INLINE + "int Mem_Grow(int n) { return Str_Twice(n); }\n"},
            # Defined at its own layer as well as above it (a hook's default and the real call).
            "style": {"sheet": "int Css_Import(int n) { return n; }\nint Css_Parse(int n) { return Css_Import(n); }\n"},
            "browser": {"top": INLINE + "int Mem_Grow(int);\nint Brw_Top(int n) { return Mem_Grow(Str_Twice(n)); }\n"},
            "shell": {"main": "int Brw_Top(int);\nint Css_Import(int n) { return Brw_Top(n); }\n"},
        })
        self.assertEqual((rc, out, err), (0, ["layer_check: no upward calls in 4 libraries"], ""))

    def test_a_folder_without_libraries_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            r = subprocess.run([sys.executable, SCRIPT, "--libs", root], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("no libtobrel_*.a", r.stderr)


class LayerCheckTest(unittest.TestCase):
    def test_each_hit_is_reported_at_its_file_and_line(self):
        for name, files, expected in HIT_CASES:
            with self.subTest(name):
                rc, out, err = run_check(files)
                want = {f"{path}:{line_of(files, path, needle)}: "
                        + PLACE.sub(lambda m: f"{m[1]}:{line_of(files, m[1], m[2])}", message)
                        for path, needle, message in expected}
                self.assertEqual(err, "")
                self.assertEqual(rc, 1)
                self.assertEqual(set(out[:-1]), want)
                self.assertEqual(len(out) - 1, len(want))
                self.assertTrue(out[-1].startswith(f"layer_check: {len(want)} hits in {len(files)} files"), out[-1])

    def test_trees_without_mistakes_pass(self):
        for name, files in CLEAN_CASES:
            with self.subTest(name):
                rc, out, err = run_check(files)
                self.assertEqual((rc, out, err), (0, [f"layer_check: no hits in {len(files)} files"], ""))

    def test_the_repository_is_read_without_a_fault(self):
        r = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(r.stderr, "")
        self.assertIn(r.returncode, (0, 1))
        lines = r.stdout.splitlines()
        self.assertTrue(lines and lines[-1].startswith("layer_check: "), lines[-1:])
        for line in lines[:-1]:
            self.assertRegex(line, HIT_LINE)


if __name__ == "__main__":
    unittest.main()
