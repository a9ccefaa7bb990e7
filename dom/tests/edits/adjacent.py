# The calls of adjacent.html's script, through the W3C DOM of the standard library; the markup of
# insertAdjacentHTML is parsed by html5lib as a fragment in the context of the element that
# receives it.
import html5lib


def place(element, where, nodes):
    where = where.lower()
    parent = element.parentNode if where in ("beforebegin", "afterend") else element
    before = {"beforebegin": element, "afterbegin": element.firstChild, "beforeend": None,
              "afterend": element.nextSibling}[where]
    for node in nodes:
        parent.insertBefore(node, before)


def html(d, element, where, markup):
    context = element.parentNode if where.lower() in ("beforebegin", "afterend") else element
    fragment = html5lib.parseFragment(markup, container=context.tagName.lower(), treebuilder="dom")
    fragment.normalize()
    place(element, where, [d.importNode(c, True) for c in list(fragment.childNodes)])


def edit(d, out, h):
    a, p, lst = h.by_id(d, 'a'), h.by_id(d, 'p'), h.by_id(d, 'list')
    html(d, p, 'beforeBegin', '<b>bold</b> before')
    html(d, p, 'afterBegin', 'first <i>it</i>')
    html(d, p, 'BeforeEnd', '<span class="s">last</span>')
    html(d, p, 'afterend', 'after <em>em</em> tail')
    out('html', len(a.childNodes), len(p.childNodes))
    place(lst, 'afterBegin', [d.createTextNode('text <1')])
    place(lst.lastChild, 'BEFOREEND', [d.createTextNode(' more')])
    li = d.createElement('li')
    li.appendChild(d.createTextNode('made'))
    place(lst, 'beforeEnd', [li])
    out('element', True, lst.lastChild is li)
    hr = d.createElement('hr')
    place(a, 'afterEnd', [hr])
    out('moved', a.nextSibling is hr, lst.previousSibling is hr)
    out('errors', 'TypeError,TypeError', None)
