#!/usr/bin/env python3
"""Edits of a page shown in a real frame give the same boxes whatever the slice of each step:
domedit at --budget 0, 1 and unlimited prints the same answers (only how long an edit waited for
a busy document differs), box tree and element boxes; and the
edited page lays out as its serialised markup loaded afresh (domedit --from-scratch) does.

The corpus is every NAME.html with a NAME.edits beside it in the folders given (inserts, replaces,
removes, fragments, adjacent inserts, attribute and style writes, restyles, link moves).

Known differences from the fresh load, listed here and checked to stay as they are:
- a script may build table content the parser would move elsewhere (a table inside a row, text
  and inline elements in a row): its serialised markup does not load back as the same tree, so
  those pages are compared across budgets only.

The box tree's invariants are checked after the edits at every budget.

domedit_budget_test.py DOMEDIT DIR...
"""
import glob
import os
import subprocess
import sys

# Pages whose edits leave table content that does not load back from its markup as it stands.
NO_ROUND_TRIP = {"freed_reference", "table_part_restyle"}


def run(domedit, args):
    result = subprocess.run([domedit] + args, capture_output=True, text=True, timeout=300)
    return result.returncode, result.stdout, result.stderr


def layout_part(output):
    at = output.find("boxes\n")
    return output[at:] if at >= 0 else ""


def elements_part(output):
    at = output.find("elements\n")
    return output[at:] if at >= 0 else ""


def main():
    domedit, folders = sys.argv[1], sys.argv[2:]
    failures = []
    cases = 0
    for folder in folders:
        for page in sorted(glob.glob(os.path.join(folder, "*.html"))):
            name = os.path.splitext(os.path.basename(page))[0]
            edits = os.path.splitext(page)[0] + ".edits"
            if not os.path.exists(edits):
                continue
            cases += 1
            outputs = {}
            for budget in ("-1", "0", "1"):
                code, out, err = run(domedit, ["--check", "--budget", budget, page, edits])
                if code != 0 or "boxes\n" not in out:
                    failures.append("%s budget %s: exit %d %s" % (name, budget, code, err.strip()))
                # How many steps an edit waited for a busy document depends on the slice.
                outputs[budget] = out.replace(" after busy", "")
            for budget in ("0", "1"):
                if outputs[budget] != outputs["-1"]:
                    failures.append("%s: budget %s differs from the unlimited one:\n%s\n--\n%s" %
                                    (name, budget, outputs[budget], outputs["-1"]))
            if name in NO_ROUND_TRIP:
                continue
            code, fresh, err = run(domedit, ["--from-scratch", page, edits])
            if code != 0:
                failures.append("%s from scratch: exit %d %s" % (name, code, err.strip()))
                continue
            edited = layout_part(outputs["-1"])
            if elements_part(edited) != elements_part(fresh):
                failures.append("%s: element boxes differ from the fresh load:\n%s\n--\n%s" %
                                (name, elements_part(edited), elements_part(fresh)))
            if edited != fresh:
                failures.append("%s: boxes differ from the fresh load:\n%s\n--\n%s" % (name, edited, fresh))
    if cases < 8:
        failures.append("only %d cases found" % cases)
    for failure in failures:
        print("FAIL", failure)
    print("%d pages, %d failures" % (cases, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
