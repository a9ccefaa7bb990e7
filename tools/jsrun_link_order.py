#!/usr/bin/env python3
"""Writes the symbol order that jsrun's optimised link (lld) places first (tools/jsrun_link_order.txt).

    jsrun_link_order.py --jsrun build/release/tools/jsrun [--out FILE] [--data-scripts N] SCRIPT.js...
    jsrun_link_order.py --jsrun build/release/tools/jsrun --bench-dir ../shared/bench/js

(the second form joins the benchmark programs itself, as the checked-in list was made).

The kernel maps a program's file pages in windows around each page it touches, so code and
constant data that start-up and the interpreter's common paths touch cost a window each wherever
they lie among code that never runs. jsrun is linked statically, and the C library's functions and
data cost windows as the engine's do. This runs jsrun (built with a section per function and per
datum) over a warm-up script and then each script under callgrind for the functions and the
instructions that ran; the data a run reads are taken to be those that the instructions that ran
address (objdump's rip-relative operands: a table that a function reads only on a path that did not
run is not taken; an instruction that an empty script's run executes without reading its datum, as
the C library's start-up points at its locale tables, places nothing: that run is traced under
lackey, which is quick for it), and with --data-scripts N the first N scripts are also traced under
lackey for the data actually read or written (slow). Each script also runs natively under perf's
page-fault events where perf records: under valgrind the C library's start-up sees another processor
and takes other paths (its cache and feature probes, the locks), and a native fault's instruction
and datum are placed too (a fault shows the first page a run touches in a window, so a function
that the native run alone runs, in a window another one faulted in, is seen in a later making).
The optimised link (lld's --symbol-ordering-file) places the sections that hold the listed symbols
first in their output sections, in the list's order, and the others after them; the C library's
objects hold a function or a few each, so it reaches those too (gold's section ordering did not):
- text: the warm-up's functions (start-up, the common paths, the collector and the exit, the C
  library's start-up and the resolvers of its indirect functions, which all run at start), then what
  each script adds, so that the code every run executes starts the text, right after the program's
  headers (the read-only data lie after the code: tools/jsrun_link.ld). The warm-up (written by this
  script) is a loop that builds objects, arrays and a table of many names until the collector has
  run several times and the heap has grown: start-up, the common paths, the collector and the exit,
  and little else. After the warm-up come the scripts of --first (with --bench-dir: regexp, whose
  resident memory lies nearest the other engines'), then the others in the order that adds the
  fewest bytes of code at each step (the functions that none of the scripts before it ran), so that
  each program's code lies in one stretch with as little of the others' between as can be.
  A function's part split off as unlikely (or cold) is listed only when it ran (an instruction in it
  ran: callgrind may count them to the function), else it stays with the code no script ran; a
  function's aliases are listed by every name, and code that ran outside every sized function (the
  crt's) by the name before it.
- data: the warm-up's, then each script's additions (the data its instructions addressed, in the
  order of those instructions), then every other datum, smallest first, so that a datum a run
  touches without its having been seen lies near the others; the large tables (the character
  sets', the C library's locale and conversion tables, the number conversion's powers), which few
  runs read, come last. A section goes where the first of its listed symbols puts it: the C
  library's sections, which hold a small datum beside a large table, are sized from the link's map
  (JSRUN.map, which the optimised build writes; --map). Merged strings and constants and the jump
  tables of switches carry no symbol and follow the listed data, next to the unwind tables' start,
  which the C start-up reads.
Names that a later change removes or renames only fall back to the default place, so the list needs
making again after large changes, not after every one. Needs valgrind, nm and objdump (and perf for
the native pass). The checked-in list came from the warm-up, then the benchmark programs joined as
bench/js_engines.py joins them (richards and deltablue at 20 iterations, raytrace at 5,
navier-stokes at 2, the others at 1: long enough that their collections and the heap's growth run);
the scripts' order follows from what they run (the tool prints it). The functions' names change with
the engine: after merging changes to the engine, build the optimised jsrun (it links with the old
list, whose stale names only fall back to the default place), run the second form on it, and link
again.
"""
import argparse
import bisect
import concurrent.futures
import ctypes
import os
import re
import subprocess
import sys
import tempfile

# Functions start at 16-byte boundaries.
FUNCTION_ALIGNMENT = 16

# The benchmark programs for --bench-dir, each at iterations enough for its collections and the heap's
# growth to run (the order they are placed in follows from what they run).
BENCH_PROGRAMS = (("richards", 20), ("raytrace", 5), ("crypto", 1), ("navier-stokes", 2), ("deltablue", 20),
                  ("regexp", 1), ("earley-boyer", 1), ("splay", 1))

# The benchmark programs placed right after the warm-up, ahead of the order by the code each adds: the
# last programs' code lies spread over every stretch before theirs, and regexp's resident memory is
# the one nearest the other engines' (it adds the most code, so it would come last).
BENCH_FIRST = ("regexp",)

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
                name = names[m.group(3)].split("'")[0]
                if not name.startswith("("):  # "(below main)"
                    order.append(name)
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


def native_steps(jsrun, script):
    """The addresses in jsrun's own image of every instruction a native run executes, single-stepped
    under ptrace (slow: for a short script only), or nothing where ptrace is not allowed. Under
    valgrind the C library's start-up finds no vDSO (whose set-up looks up its symbols) and sees
    another processor, and takes other paths."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, singlestep, getregs, rip = 0, 9, 12, 16  # rip's place in struct user_regs_struct
    pid = os.fork()
    if pid == 0:
        if libc.ptrace(traceme, 0, None, None) == 0:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            os.execv(jsrun, [jsrun, "--loop-limit", "2000000000", script])
        os._exit(127)
    _, status = os.waitpid(pid, 0)
    regs = (ctypes.c_ulonglong * 27)()
    executed = set()
    while os.WIFSTOPPED(status):
        libc.ptrace(getregs, pid, None, ctypes.byref(regs))
        # A position-dependent link's image lies below 0x10000000.
        if regs[rip] < 0x10000000:
            executed.add(regs[rip])
        if libc.ptrace(singlestep, pid, None, None) != 0:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return set()
        _, status = os.waitpid(pid, 0)
    return executed


def native_faults(jsrun, script, workdir):
    """The addresses in jsrun's own image at which a native run faults (the instruction and the datum
    of each page fault), or nothing where perf cannot record. Under valgrind the C library's start-up
    sees another processor (its cache and feature probes, the variants of its string functions it
    picks) and takes other paths; the faults show where the native run's first touches of each
    window lie."""
    data = os.path.join(workdir, "faults.data")
    recorded = subprocess.run(["perf", "record", "-q", "-e", "page-faults", "-c", "1", "-d", "-o", data, jsrun,
                               "--loop-limit", "2000000000", script],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if recorded.returncode != 0 or not os.path.exists(data):
        return set()
    listing = subprocess.run(["perf", "script", "-i", data, "-F", "ip,addr"], capture_output=True, text=True,
                             check=False).stdout
    # A position-dependent link's image lies below 0x10000000.
    return {int(word, 16) for line in listing.splitlines() for word in line.split()
            if re.fullmatch(r"[0-9a-f]{1,7}", word)}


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


def map_sections(path):
    """[(size, [its symbols' names]) for each input section of data] from lld's map of the link
    (-Map), or nothing where there is none. A section built per datum is named after it (mangled);
    the C library's hold C names."""
    if not os.path.isfile(path):
        return []
    sections, output = [], None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+( +)(.*)$", line.rstrip("\n"))
            if not m:
                continue
            depth, text = len(m.group(2)), m.group(3)
            if depth <= 1:
                output = text
            elif output in (".rodata", ".data", ".bss", ".data.rel.ro", ".tdata", ".tbss") and depth <= 9:
                section = re.search(r":\((\.[^)]*)\)$", text)
                if text.startswith("<internal>") or not section:
                    sections.append((int(m.group(1), 16), None))
                    continue
                name = re.sub(r"^\.(rodata|data\.rel\.ro\.local|data\.rel\.ro|data|bss|tdata|tbss)\.?", "",
                              section.group(1))
                sections.append((int(m.group(1), 16), [name] if name else []))
            elif depth > 9 and sections and sections[-1][1] == []:
                sections[-1][1].append(text)  # a section of the C library's: by its first symbol
    return [(size, names) for size, names in sections if names]


def read_symbols(jsrun):
    """(data symbols as (address, size, mangled name) by address, {function name: its aliases},
    {function name: its size}, {function name: its address}, [(address, name) of the code symbols
    that have no size] by address)."""
    listing = subprocess.run(["nm", "-S", "--defined-only", jsrun], capture_output=True, text=True,
                             check=True).stdout
    symbols, at, sizes, starts, unsized = [], {}, {}, {}, []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tT":
            # The crt's own functions (frame_dummy, register_tm_clones ...) carry no size.
            unsized.append((int(fields[0], 16), fields[2]))
        if len(fields) != 4 or int(fields[1], 16) == 0:
            continue
        # Unique globals (u: an inline variable of a header) and weak objects (v, V) are data too.
        if fields[2] in "rRdDbBuvV":
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
        elif fields[2] in "tTwW":
            at.setdefault(int(fields[0], 16), []).append(fields[3])
            sizes[fields[3]] = int(fields[1], 16)
            starts[fields[3]] = int(fields[0], 16)
        elif fields[2] == "i":
            # An indirect function's name stands at its resolver (every resolver runs at start-up), whose
            # own local name is the one the linker finds the resolver's section by.
            at.setdefault(int(fields[0], 16), []).append(fields[3])
    symbols.sort()
    unsized.sort()
    aliases = {}
    for names in at.values():
        for name in names:
            aliases[name] = names
    return symbols, aliases, sizes, starts, unsized


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jsrun", required=True, help="a jsrun built with -ffunction-sections -fdata-sections")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "jsrun_link_order.txt"))
    parser.add_argument("--data-scripts", type=int, default=0,
                        help="how many of the first scripts (the warm-up counts as the first) are traced for "
                             "data too (tracing is slow)")
    parser.add_argument("--map", help="lld's map of jsrun's link (default: JSRUN.map), for the sizes of the "
                        "C library's data sections")
    parser.add_argument("--warmup", help="the first script, in place of the built-in warm-up")
    parser.add_argument("--bench-dir", help="a folder of base.js, run.js and the benchmark programs: joins "
                        "them as bench/js_engines.py does, at the iterations of BENCH_PROGRAMS, as the scripts")
    parser.add_argument("--first", action="append",
                        help="a script (its name without .js) placed right after the warm-up, before the order by "
                        "the code added; repeatable (default with --bench-dir: %s)" % ", ".join(BENCH_FIRST))
    parser.add_argument("scripts", nargs="*")
    args = parser.parse_args()
    if not args.scripts and not args.bench_dir:
        parser.error("give scripts or --bench-dir")
    if args.first is None:
        args.first = list(BENCH_FIRST) if args.bench_dir else []
    symbols, aliases, sizes, starts, unsized = read_symbols(args.jsrun)
    functions = sorted((starts[name], starts[name] + sizes[name], name) for name in starts)
    function_starts = [low for low, _, _ in functions]
    data_starts = [address for address, _, _ in symbols]
    unsized_starts = [address for address, _ in unsized]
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

        # An empty script's run (start-up and exit alone) traced for the data it reads, which is quick:
        # an instruction of that run that addresses a datum it does not read only takes its address
        # (the C library's start-up points at its locale tables, which the engine never reads), and
        # places nothing.
        empty = os.path.join(scratch, "empty.js")
        open(empty, "w", encoding="utf-8").close()
        with tempfile.TemporaryDirectory() as workdir:
            _, start_executed = functions_run(args.jsrun, empty, workdir)
        start_read = set(data_touched(args.jsrun, empty, symbols))
        address_only = {address for address, name in reference_sites
                        if address in start_executed and name not in start_read}

        native_start = native_steps(args.jsrun, empty)

        def touched(index):
            workdir = tempfile.mkdtemp(dir=scratch)
            ran, executed = functions_run(args.jsrun, scripts[index], workdir)
            seen = [("f", n) for n in ran]
            # Code that ran outside every function with a size (the crt's) is placed by the name before it.
            for address in sorted(executed):
                i = bisect.bisect_right(function_starts, address) - 1
                j = bisect.bisect_right(unsized_starts, address) - 1
                if (i < 0 or address >= functions[i][1]) and j >= 0 and (i < 0 or unsized_starts[j] >= functions[i][1]) \
                        and ("f", unsized[j][1]) not in seen:
                    seen.append(("f", unsized[j][1]))
            # What the native run touches that the runs under valgrind did not show: every instruction of
            # the start-up and the exit (with the warm-up), and each script's page faults.
            native = native_faults(args.jsrun, scripts[index], workdir) | (native_start if index == 0 else set())
            listed = set(seen)
            for address in sorted(native):
                i = bisect.bisect_right(function_starts, address) - 1
                j = bisect.bisect_right(data_starts, address) - 1
                if i >= 0 and address < functions[i][1]:
                    key = ("f", functions[i][2])
                elif j >= 0 and address < symbols[j][0] + symbols[j][1]:
                    key = ("d", symbols[j][2])
                else:
                    continue
                if key not in listed:
                    listed.add(key)
                    seen.append(key)
            ran_addresses = sorted(executed)
            for low, high, name in cold_ranges:
                i = bisect.bisect_left(ran_addresses, low)
                if i < len(ran_addresses) and ran_addresses[i] < high and ("f", name) not in seen:
                    seen.append(("f", name))
            # The data that the instructions that ran address, in address order of those instructions:
            # a datum that a function names only on a path that did not run (a table for rare
            # values, a message) is not taken to be read.
            seen += [("d", name) for address, name in reference_sites
                     if address in executed and address not in address_only]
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
    first = [i for name in args.first for i in remaining if os.path.basename(scripts[i]) == name + ".js"]
    while remaining:
        index = first.pop(0) if first else min(remaining, key=lambda i: (function_bytes(set(runs[i]) - covered), i))
        remaining.remove(index)
        sequence.append(index)
        covered |= set(runs[index])
    # name -> (place of the first script that touched it in the sequence, position in that script's run)
    rank = {}
    for place, index in enumerate(sequence):
        for position, key in enumerate(dict.fromkeys(runs[index])):
            rank.setdefault(key, (place, position))
    ordered = sorted(rank, key=lambda k: rank[k])
    # lld places the sections that hold the listed symbols first in their output sections, in the
    # list's order (a section by the first of its symbols listed), and the others after them: the code
    # and data every run touches start the text and the read-only data, each program's additions
    # follow, and what no script touched stays behind. The C library's objects hold a function or a
    # few each, so its functions are placed by their names too.
    lines, lines_seen = [], set()
    for kind, name in ordered:
        for alias in aliases.get(name, [name]) if kind == "f" else [name]:
            if alias not in lines_seen:
                lines_seen.add(alias)
                lines.append(alias)
    # The data no run was seen to touch, smallest first: the character sets' and the C library's
    # locale and conversion tables and the number conversion's powers, which few runs read, come last.
    # A section goes where the first of its symbols listed puts it, so the C library's, which hold a
    # small datum beside a large table, are ordered by their sizes where the link's map gives them.
    rest = sorted((size, name) for _, size, name in symbols if ("d", name) not in rank)
    sections = map_sections(args.map or args.jsrun + ".map")
    if sections:
        placed = {name for kind, name in rank if kind == "d"}
        rest = sorted((size, names[0]) for size, names in sections if names and not placed.intersection(names))
    for _, name in rest:
        if name not in lines_seen:
            lines_seen.add(name)
            lines.append(name)
    with open(args.out, "w", encoding="utf-8") as out:
        for line in lines:
            out.write(line + "\n")
    print("jsrun_link_order: %d functions, %d data objects touched; scripts in the order %s" % (
        sum(1 for k in ordered if k[0] == "f"), sum(1 for k in ordered if k[0] == "d"),
        ", ".join(os.path.basename(scripts[i]) for i in sequence)), file=sys.stderr)


if __name__ == "__main__":
    main()
