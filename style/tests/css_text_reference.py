"""Reads pairs of lines (a declaration list text, then an equivalent hand-written text) and checks
with tinycss2 that both give the same declarations: names, importance and value tokens. Prints
"checked N", or the first difference and exits 1."""
import sys

import tinycss2


def tokens(nodes):
    out = []
    for n in nodes:
        if n.type in ('whitespace', 'comment'):
            continue
        if n.type == 'function':
            out.append(('function', n.lower_name, tuple(tokens(n.arguments))))
        elif n.type in ('number', 'percentage'):
            out.append((n.type, float(n.value)))
        elif n.type == 'dimension':
            out.append((n.type, float(n.value), n.lower_unit))
        elif n.type == 'ident':
            out.append((n.type, n.lower_value))
        elif n.type == 'hash':
            out.append((n.type, n.value.lower()))
        elif n.type == 'url':
            out.append(('url', n.value))
        elif n.type == 'string':
            out.append(('string', n.value))
        elif n.type == 'error':
            out.append(('error', n.kind))
        else:
            out.append((n.type, n.serialize()))
    # url("x") is a url function with a string; fold it into the url token.
    return [('url', t[2][0][1]) if t[0] == 'function' and t[1] == 'url' and len(t[2]) == 1 and t[2][0][0] == 'string'
            else t for t in out]


def declarations(text):
    out = []
    for d in tinycss2.parse_declaration_list(text):
        if d.type in ('whitespace', 'comment'):
            continue
        if d.type != 'declaration':
            out.append(('error', d.serialize()))
            continue
        out.append((d.lower_name, d.important, tuple(tokens(d.value))))
    return out


def main():
    lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
    count = 0
    for i in range(0, len(lines) - 1, 2):
        written, equivalent = lines[i], lines[i + 1]
        a, b = declarations(written), declarations(equivalent)
        if a != b:
            print('written:   %r\n  %r\nexpected:  %r\n  %r' % (written, a, equivalent, b))
            sys.exit(1)
        count += 1
    print('checked %d' % count)


main()
