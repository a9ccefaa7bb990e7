# The calls of errors.html's script: each failing call by its DOM code.
def edit(d, out, h):
    t, b, x = h.by_id(d, 't'), h.by_id(d, 'b'), h.by_id(d, 'x')
    text = t.firstChild
    out('not a child', h.not_a_child(lambda: x.removeChild(b)),
        h.not_a_child(lambda: x.insertBefore(d.createTextNode('q'), b)),
        h.not_a_child(lambda: x.replaceChild(d.createTextNode('q'), b)))
    out('ranges', h.code(lambda: text.splitText(99)), h.code(lambda: text.substringData(9, 1)),
        h.code(lambda: text.deleteData(-1, 1)), h.code(lambda: text.insertData(10, 'q')),
        h.code(lambda: text.replaceData(6, 1, 'q')))
    out('text parent', h.code(lambda: text.appendChild(d.createTextNode('z'))))
    out('unchanged', len(t.childNodes), len(x.childNodes), text.data)
    x.appendChild(d.createTextNode('after errors'))
