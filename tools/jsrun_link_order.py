#!/usr/bin/env python3
"""Writes the section order that jsrun's optimised link places first (tools/jsrun_link_order.txt).

    jsrun_link_order.py --jsrun build/release/tools/jsrun [--out FILE] SCRIPT.js...

The kernel maps a program's file pages in windows around each page it touches, so code and
constant data that start-up and the interpreter's common paths touch cost a window each wherever
they lie among code that never runs. This runs jsrun (built with a section per function and per
datum) over each script under valgrind: callgrind for the functions that ran, lackey for the
constant and static data that was read or written. The optimised link (gold's
--section-ordering-file) places the listed sections in their order: first the first script's (give
a small script that starts, loops and ends: what every run touches), then what each further script
adds (give the smaller programs first), each group in the order the script met them, then the rest. Names that a later change
removes or renames only fall back to the default place, so the list needs making again after large
changes, not after every one. Needs valgrind and nm. The checked-in list came from a loop of
100,000 steps, then the benchmark programs joined as bench/js_engines.py joins them (raytrace and
navier-stokes at 2 iterations, the others at 1), in the order richards, raytrace,
crypto, navier-stokes, regexp, deltablue, earley-boyer, splay, with --data-scripts 2.
"""
import argparse
import bisect
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

TEXT_PREFIXES = (".text.", ".text.hot.", ".text.unlikely.", ".text.startup.")
DATA_PREFIXES = (".rodata.", ".data.rel.ro.local.", ".data.rel.ro.", ".data.", ".bss.")


def functions_run(jsrun, script, workdir):
    """The mangled names of jsrun's own functions that ran, in the order callgrind lists them."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, jsrun,
                    "--loop-limit", "2000000000", script], check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    objects, names, order = {}, {}, []
    current = None
    program = os.path.realpath(jsrun)
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?", line)
            if not m:
                continue
            table = objects if m.group(2) == "ob" else names
            if m.group(4):
                table[m.group(3)] = m.group(4).strip()
            if m.group(1):
                continue
            if m.group(2) == "ob":
                current = os.path.realpath(objects[m.group(3)])
            elif current == program:
                order.append(names[m.group(3)])
    return order


def data_touched(jsrun, script, symbols):
    """The data symbols of jsrun that the run read or wrote, in the order of their first access."""
    starts = [s[0] for s in symbols]
    low = symbols[0][0] if symbols else 0
    high = symbols[-1][0] + symbols[-1][1] if symbols else 0
    # awk keeps the first of the data accesses (lines " L addr,size", " S ", " M ") of the program's own
    # fixed-address image, which lies below 0x10000000 in a position-dependent link.
    trace = subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-fd=1", jsrun,
                              "--loop-limit", "2000000000", script],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc = subprocess.Popen(["awk", "/^ [LSM] 00[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f],/ "
                             "{ a = substr($2, 1, 8); if (!(a in seen)) { seen[a] = 1; print } }"],
                            stdin=trace.stdout, stdout=subprocess.PIPE, text=True)
    trace.stdout.close()
    seen, order = set(), []
    for line in proc.stdout:
        if line[:1] != " ":
            continue  # instruction fetches and valgrind's own lines
        address = int(line[3:line.index(",")], 16)
        if address < low or address >= high:
            continue
        i = bisect.bisect_right(starts, address) - 1
        if i < 0 or address >= symbols[i][0] + symbols[i][1] or i in seen:
            continue
        seen.add(i)
        order.append(symbols[i][2])
    proc.wait()
    trace.wait()
    return order


def data_symbols(jsrun):
    """(address, size, mangled name) of jsrun's data objects, by address."""
    listing = subprocess.run(["nm", "-S", "--defined-only", jsrun], capture_output=True, text=True,
                             check=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "rRdDbB" and int(fields[1], 16) > 0:
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    symbols.sort()
    return symbols


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jsrun", required=True, help="a jsrun built with -ffunction-sections -fdata-sections")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "jsrun_link_order.txt"))
    parser.add_argument("--data-scripts", type=int, default=1,
                        help="how many of the first scripts are traced for data too (tracing is slow)")
    parser.add_argument("scripts", nargs="+")
    args = parser.parse_args()
    symbols = data_symbols(args.jsrun)
    # name -> (index of the first script that touched it, position in that script's run)
    rank = {}
    def touched(index):
        with tempfile.TemporaryDirectory() as workdir:
            seen = [("f", n) for n in functions_run(args.jsrun, args.scripts[index], workdir)]
        if index < args.data_scripts:
            seen += [("d", n) for n in data_touched(args.jsrun, args.scripts[index], symbols)]
        print("jsrun_link_order: " + args.scripts[index], file=sys.stderr)
        return seen

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = list(pool.map(touched, range(len(args.scripts))))
    for index, seen in enumerate(runs):
        for position, key in enumerate(dict.fromkeys(seen)):
            rank.setdefault(key, (index, position))
    # The first script's sections (what every run touches: start-up, the common paths, the exit)
    # first, in its order; then what each further script adds, in the order of the scripts, so that
    # the smaller programs (give them first) touch one stretch from the start.
    ordered = sorted(rank, key=lambda k: rank[k])
    with open(args.out, "w", encoding="utf-8") as out:
        for i, (kind, name) in enumerate(ordered):
            if i and rank[ordered[i - 1]][0] == 0 and rank[kind, name][0] != 0:
                # Merged strings and constants: start-up reads some of them.
                out.write(".rodata.str*\n.rodata.cst*\n")
            for prefix in TEXT_PREFIXES if kind == "f" else DATA_PREFIXES:
                out.write(prefix + name + "\n")
        # Every other section after them (gold places only what it cannot name, the sections of
        # objects built without a section per function, before the list).
        out.write("".join(prefix + "*\n" for prefix in TEXT_PREFIXES + DATA_PREFIXES))
    print("jsrun_link_order: %d functions, %d data objects" % (
        sum(1 for k in ordered if k[0] == "f"), sum(1 for k in ordered if k[0] == "d")), file=sys.stderr)


if __name__ == "__main__":
    main()
