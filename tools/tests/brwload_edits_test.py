#!/usr/bin/env python3
"""Script-style edits of a page shown in a real browser frame (brwload --edit: fragment writes,
appended and removed elements, text nodes and changed character data, applied while the page is
laid out, repeated while the document answers busy) leave the frame painting exactly what the
same frame paints for the edited document's markup loaded from scratch, and the edited tree
serialises to the expected markup.

For each tools/tests/data/doc_edits/NAME.html: NAME.edits are the edit lines, NAME.want the
serialised html element after them. The folder's style sheets are copied beside the serialised
pages, so that their relative links name the same sheets.

brwload_edits_test.py BRWLOAD SOURCE_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image


def run(brwload, home, args):
    env = dict(os.environ, TOBREL_HOME=home)
    result = subprocess.run([brwload] + args, capture_output=True, text=True, env=env, timeout=120)
    return result.returncode, result.stdout


def serialised(output):
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if line == "#serialized" and index + 1 < len(lines):
            return lines[index + 1]
    return None


def same_pixels(a, b):
    first, second = Image.open(a).convert("RGBA"), Image.open(b).convert("RGBA")
    if first.size != second.size:
        return f"size {first.size} against {second.size}"
    for index, (p, q) in enumerate(zip(first.getdata(), second.getdata())):
        if p != q:
            return f"pixels differ, first at {(index % first.size[0], index // first.size[0])}: {p} against {q}"
    return None


def main():
    brwload, source = sys.argv[1], sys.argv[2]
    pages = sorted(glob.glob(os.path.join(source, "tools/tests/data/doc_edits/*.html")))
    if not pages:
        print("no fixtures")
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        for sheet in glob.glob(os.path.join(source, "tools/tests/data/doc_edits/*.css")):
            shutil.copy(sheet, work)
        for page in pages:
            name = os.path.splitext(os.path.basename(page))[0]
            edits = os.path.join(os.path.dirname(page), name + ".edits")
            with open(os.path.join(os.path.dirname(page), name + ".want")) as f:
                want = f.read().strip()
            edited_png = os.path.join(work, name + ".edited.png")
            code, out = run(brwload, home, ["--edit", edits, "--tree", "--render", edited_png, "file://" + page])
            if code != 0:
                failures.append(f"{name}: brwload --edit exited {code}")
                continue
            answers = [line for line in out.splitlines() if line.startswith("edit ")]
            expected = sum(1 for line in open(edits) if line.strip() and not line.startswith("#"))
            refused = [a for a in answers if a.split()[2] != "0"]
            if len(answers) != expected or refused:
                failures.append(f"{name}: answers {answers}")
            markup = serialised(out)
            if markup != want:
                failures.append(f"{name}: tree\n  {markup}\nagainst\n  {want}")
                continue
            scratch = os.path.join(work, name + ".scratch.html")
            with open(scratch, "w") as f:
                f.write(markup)
            scratch_png = os.path.join(work, name + ".scratch.png")
            code, _ = run(brwload, home, ["--render", scratch_png, "file://" + scratch])
            if code != 0:
                failures.append(f"{name}: brwload of the serialised page exited {code}")
                continue
            differs = same_pixels(edited_png, scratch_png)
            if differs:
                failures.append(f"{name}: {differs}")
            else:
                print(f"{name}: {len(answers)} edits, same picture as from scratch")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
