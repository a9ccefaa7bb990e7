#!/usr/bin/env python3
"""Writes the section order that jsrun's optimised link places first (tools/jsrun_link_order.txt).

    jsrun_link_order.py --jsrun build/release/tools/jsrun [--out FILE] [--data-scripts N] SCRIPT.js...
    jsrun_link_order.py --jsrun build/release/tools/jsrun --bench-dir ../shared/bench/js

(the second form joins the benchmark programs itself, as the checked-in list was made).

The kernel maps a program's file pages in windows around each page it touches, so code and
constant data that start-up and the interpreter's common paths touch cost a window each wherever
they lie among code that never runs. This runs jsrun (built with a section per function and per
datum) over a warm-up script and then each script under callgrind for the functions and the
instructions that ran; the data a run reads are taken to be those that the instructions that ran
address (objdump's rip-relative operands: a table that a function reads only on a path that did not
run is not taken), and with --data-scripts N the first N scripts are also traced under lackey for
the data actually read or written (slow). The optimised link (gold's --section-ordering-file)
places the listed sections in the list's order, each output section on its own:
- text: the code of the objects built without a section per function (".text": the crt's start-up
  and exit code, libgcc's helpers; jsrun links nothing of the C++ library's exception support, so
  this is small) first, then the warm-up's functions in the order they ran, each that still fits,
  filling the rest of the first window, which the program's headers and that start-up code make every run touch anyway; then the
  code no script ran, then the code the scripts ran in reverse: what the last script added, ...,
  what the first added, and the warm-up's other functions at the end, where the read-only data
  begin, so that the code every run executes and the data every run reads share the window at that
  boundary. The warm-up (written by this script) is a loop that builds objects, arrays and a table
  of many names until the collector has run several times and the heap has grown: start-up, the
  common paths, the collector and the exit, and little else. After the warm-up the scripts are
  taken in the order that adds the fewest bytes of code at each step (the functions that none of
  the scripts before it ran), so that each program's code lies in one stretch with as little of
  the others' between as can be.
  A function's part split off as unlikely (or cold) is placed with it only when it ran (an
  instruction in it ran: callgrind may count them to the function), else with the other such parts
  between the code no script ran and the code that ran; a function's aliases
  (a constructor's or destructor's complete and base forms, which share one section) are listed by
  every name.
- data: the warm-up's, then each script's additions (the jump tables of the functions it ran,
  .rodata.NAME, in the order the functions ran, then the data its instructions addressed, in the
  order of those instructions), then every other datum, smallest
  first, so that a datum a run touches without its having been seen lies near the others; the large
  tables (the character sets', the number conversion's powers), which few runs read, come last.
Names that a later change removes or renames only fall back to the default place, so the list needs
making again after large changes, not after every one. Needs valgrind, nm and objdump. The
checked-in list came from the warm-up, then the benchmark programs joined as bench/js_engines.py
joins them (richards and deltablue at 20 iterations, raytrace at 5, navier-stokes at 2, the others
at 1: long enough that their collections and the heap's growth run); the scripts' order follows
from what they run (the tool prints it). The functions' names change with the engine: after merging
changes to the engine, build the optimised jsrun (it links with the old list, whose stale names only
fall back to the default place), run the second form on it, and link again.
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

# The kernel maps a file's pages in aligned windows of this size around each page a run touches.
WINDOW = 65536
# Room left in the first window for the code of the objects built without a section per function (the
# crt's start-up and exit code, libgcc's helpers), which the list places first, and for alignment.
START_CODE_MARGIN = 2048
# Symbols of the C++ library's exception support, which a program that throws nothing links only when
# something it uses may throw.
EXCEPTION_SUPPORT = ("__cxa_throw", "__cxa_demangle", "_Unwind_RaiseException")
# Functions start at 16-byte boundaries.
FUNCTION_ALIGNMENT = 16
DATA_PREFIXES = (".rodata.", ".data.rel.ro.local.", ".data.rel.ro.", ".data.", ".bss.")

# The benchmark programs for --bench-dir, each at iterations enough for its collections and the heap's
# growth to run (the order they are placed in follows from what they run).
BENCH_PROGRAMS = (("richards", 20), ("raytrace", 5), ("crypto", 1), ("navier-stokes", 2), ("deltablue", 20),
                  ("regexp", 1), ("earley-boyer", 1), ("splay", 1))

# Start-up, the common paths of the interpreter (calls, property reads and writes, small integers), the
# collector and the exit: what every program's run touches, and little else (a conversion or a path
# that few programs take would lie among the code every run executes).
WARMUP = r"""
function Node(value, next) { this.value = value; this.next = next; }
Node.prototype.sum = function () { var s = 0; for (var n = this; n; n = n.next) s = s + n.value; return s; };
var kept = [], total = 0;
for (var round = 0; round < 30; round++) {
  var list = null, items = [], table = {};
  for (var i = 0; i < 1000; i++) {
    list = new Node(i, list);
    items.push({ key: i, next: list });
    table["p" + (i % 40)] = i;
  }
  kept.push(items);
  total = (total + list.sum() + items[round].key + table.p7) % 1000003;
}
print(total, kept.length);
"""


def aligned(size):
    return (size + FUNCTION_ALIGNMENT - 1) // FUNCTION_ALIGNMENT * FUNCTION_ALIGNMENT


def functions_run(jsrun, script, workdir):
    """(the mangled names of jsrun's own functions that ran, in the order callgrind lists them, the
    addresses of the instructions that ran)."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=yes", "--compress-pos=no",
                    "--callgrind-out-file=" + out, jsrun, "--loop-limit", "2000000000", script], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    objects, names, order, executed = {}, {}, [], set()
    current = None
    program = os.path.realpath(jsrun)
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("0x"):
                executed.add(int(line.split(None, 1)[0], 16))
                continue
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
                # callgrind marks a recursive call's cost as NAME'2, NAME'3 ...
                order.append(names[m.group(3)].split("'")[0])
    return order, executed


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


def data_referenced(jsrun, symbols):
    """[(instruction address, data symbol) for each of the code's operands that address a datum
    (rip-relative operands)], in address order."""
    starts = [sym[0] for sym in symbols]
    sites = []
    listing = subprocess.Popen(["objdump", "-d", "--no-show-raw-insn", jsrun], stdout=subprocess.PIPE, text=True)
    for line in listing.stdout:
        m = re.search(r"# ([0-9a-f]+) <", line)
        if m and re.match(r"^\s+[0-9a-f]+:", line):
            address = int(m.group(1), 16)
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < symbols[i][0] + symbols[i][1]:
                sites.append((int(line.split(":", 1)[0], 16), symbols[i][2]))
    listing.wait()
    return sites


def read_symbols(jsrun):
    """(data symbols as (address, size, mangled name) by address, {function name: its aliases},
    {function name: its size}, {function name: its address})."""
    listing = subprocess.run(["nm", "-S", "--defined-only", jsrun], capture_output=True, text=True,
                             check=True).stdout
    symbols, at, sizes, starts = [], {}, {}, {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) != 4 or int(fields[1], 16) == 0:
            continue
        # Unique globals (u: an inline variable of a header) and weak objects (v, V) are data too.
        if fields[2] in "rRdDbBuvV":
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
        elif fields[2] in "tTwW":
            at.setdefault(int(fields[0], 16), []).append(fields[3])
            sizes[fields[3]] = int(fields[1], 16)
            starts[fields[3]] = int(fields[0], 16)
    symbols.sort()
    aliases = {}
    for names in at.values():
        for name in names:
            aliases[name] = names
    return symbols, aliases, sizes, starts


def first_window_room(jsrun):
    """The bytes of code that fit after the start of .text in the program's first fault-around window
    (the window that the program's headers and the C start-up code always touch), less a margin for
    the start-up objects' own code (crt's, libgcc's) placed there first."""
    listing = subprocess.run(["readelf", "-SW", jsrun], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        m = re.search(r"\]\s+\.text\s+PROGBITS\s+([0-9a-f]+)", line)
        if m:
            start = int(m.group(1), 16)
            return max(0, (start | (WINDOW - 1)) + 1 - start - START_CODE_MARGIN)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jsrun", required=True, help="a jsrun built with -ffunction-sections -fdata-sections")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "jsrun_link_order.txt"))
    parser.add_argument("--data-scripts", type=int, default=0,
                        help="how many of the first scripts (the warm-up counts as the first) are traced for "
                             "data too (tracing is slow)")
    parser.add_argument("--warmup", help="the first script, in place of the built-in warm-up")
    parser.add_argument("--bench-dir", help="a folder of base.js, run.js and the benchmark programs: joins "
                        "them as bench/js_engines.py does, at the iterations of BENCH_PROGRAMS, as the scripts")
    parser.add_argument("scripts", nargs="*")
    args = parser.parse_args()
    if not args.scripts and not args.bench_dir:
        parser.error("give scripts or --bench-dir")
    symbols, aliases, sizes, starts = read_symbols(args.jsrun)
    cold_parts = {name for name in aliases if name.endswith(".cold")}
    # callgrind may count a split-off part's instructions to the function it was split from: a part
    # ran when an instruction in it ran.
    cold_ranges = sorted((starts[name], starts[name] + sizes[name], name) for name in cold_parts if name in starts)
    reference_sites = data_referenced(args.jsrun, symbols)
    with tempfile.TemporaryDirectory() as scratch:
        warmup = args.warmup
        if not warmup:
            warmup = os.path.join(scratch, "warmup.js")
            with open(warmup, "w", encoding="utf-8") as f:
                f.write(WARMUP)
        scripts = [warmup] + args.scripts
        for name, iterations in BENCH_PROGRAMS if args.bench_dir else []:
            scripts.append(os.path.join(scratch, name + ".js"))
            with open(scripts[-1], "w", encoding="utf-8") as out:
                out.write("var BENCH_ITERATIONS = %d;\n" % iterations)
                for part in ("base.js", name + ".js", "run.js"):
                    with open(os.path.join(args.bench_dir, part), encoding="utf-8") as f:
                        out.write(f.read() + "\n")

        def touched(index):
            with tempfile.TemporaryDirectory() as workdir:
                ran, executed = functions_run(args.jsrun, scripts[index], workdir)
            seen = [("f", n) for n in ran]
            ran_addresses = sorted(executed)
            for low, high, name in cold_ranges:
                i = bisect.bisect_left(ran_addresses, low)
                if i < len(ran_addresses) and ran_addresses[i] < high and ("f", name) not in seen:
                    seen.append(("f", name))
            # The data that the instructions that ran address, in address order of those instructions:
            # a datum that a function names only on a path that did not run (a table for rare
            # values, a message) is not taken to be read.
            seen += [("d", name) for address, name in reference_sites if address in executed]
            if index < args.data_scripts:
                seen += [("d", n) for n in data_touched(args.jsrun, scripts[index], symbols)]
            print("jsrun_link_order: " + scripts[index], file=sys.stderr)
            return seen

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(touched, range(len(scripts))))
    # The warm-up (what every run touches) first; then the scripts in the order that adds the fewest
    # bytes of code at each step (of the functions no script before it ran), so that each program's
    # code lies in one stretch with as little of the others' as can be.
    def function_bytes(keys):
        return sum(aligned(sizes.get(name, 0)) for kind, name in keys if kind == "f")

    sequence, covered = [0], set(runs[0])
    remaining = list(range(1, len(runs)))
    while remaining:
        index = min(remaining, key=lambda i: (function_bytes(set(runs[i]) - covered), i))
        remaining.remove(index)
        sequence.append(index)
        covered |= set(runs[index])
    # name -> (place of the first script that touched it in the sequence, position in that script's run)
    rank = {}
    for place, index in enumerate(sequence):
        for position, key in enumerate(dict.fromkeys(runs[index])):
            rank.setdefault(key, (place, position))
    ordered = sorted(rank, key=lambda k: rank[k])
    # The first window holds the program's headers and the C start-up code, and every run touches it:
    # the warm-up's first functions fill the rest of it, the others lie at the end of the text.
    room, first_window = first_window_room(args.jsrun), set()
    if any(name in sizes for name in EXCEPTION_SUPPORT):
        # Its unwinder and name demangler (built without a section per function) would fill the
        # first window ahead of the list's functions.
        print("jsrun_link_order: jsrun links the C++ library's exception support (a C++ string, container, "
              "mutex or guarded static in the code it runs?): no functions are placed in the first window",
              file=sys.stderr)
        room = 0
    for kind, name in ordered:
        if rank[kind, name][0] != 0 or kind != "f" or name.endswith(".cold"):
            continue
        size = sum(aligned(sizes.get(alias, 0)) for alias in set(aliases.get(name, [name])))
        if size > room:
            continue  # a smaller function after it may still fit
        room -= size
        first_window.update(aliases.get(name, [name]))
    text, data, cold, listed, head = [], [], [], set(), []

    def put(lines, line):
        if line not in listed:
            listed.add(line)
            lines.append(line)

    def put_data(name):
        for prefix in DATA_PREFIXES:
            put(data, prefix + name)

    for i, (kind, name) in enumerate(ordered):
        if i and rank[ordered[i - 1]][0] == 0 and rank[kind, name][0] != 0:
            # Merged strings and constants: start-up reads some of them.
            put(data, ".rodata.str*")
            put(data, ".rodata.cst*")
        if kind == "d":
            put_data(name)
            continue
        if name.endswith(".cold"):
            # The part of a function that its compiler split off as unlikely, which ran after all.
            put(text, ".text.unlikely." + name[:-len(".cold")])
            continue
        for alias in aliases.get(name, [name]):
            for prefix in TEXT_PREFIXES:
                # A function's unlikely part stays with the code that never runs unless it ran.
                if prefix != ".text.unlikely." or alias + ".cold" not in cold_parts:
                    put(head if alias in first_window else text, prefix + alias)
            put(data, ".rodata." + alias)  # its jump tables
            if alias + ".cold" in cold_parts:
                cold.append(".text.unlikely." + alias)
    # The data no run was seen to touch, smallest first: the character set tables and the number
    # conversion's power tables, which few runs read, come last.
    rest = [(size, name) for _, size, name in symbols if ("d", name) not in rank]
    for _, name in sorted(rest):
        put_data(name)
    # gold places the list's sections in its order. First the sections of the objects built without
    # a section per function (".text": the crt's start-up and exit code, libgcc's helpers), which every
    # run executes, then the warm-up's functions that fill the first window with them. The code that
    # no script ran comes next (the patterns), and the code the scripts ran last, the warm-up's other
    # functions at the end of the text where the read-only data the runs read begins: the code every
    # run executes and the data every run reads share the window at that boundary.
    with open(args.out, "w", encoding="utf-8") as out:
        # The unlikely parts of the functions that ran, which no script was seen to run, lie between:
        # a run that takes one of those paths after all touches one stretch beside the others.
        cold = [line for line in cold if line not in listed]
        for line in [".text"] + head + [prefix + "*" for prefix in TEXT_PREFIXES] + cold[::-1] + text[::-1] + \
                data + [prefix + "*" for prefix in DATA_PREFIXES]:
            out.write(line + "\n")
    print("jsrun_link_order: %d functions (%d in the first window), %d data objects; scripts in the order %s" % (
        sum(1 for k in ordered if k[0] == "f"), sum(1 for line in head if line.startswith(".text.") and
                                                      not line.startswith((".text.hot.", ".text.unlikely.",
                                                                           ".text.startup."))),
        sum(1 for k in ordered if k[0] == "d"), ", ".join(os.path.basename(scripts[i]) for i in sequence)),
        file=sys.stderr)


if __name__ == "__main__":
    main()
