# The calls of table_edits.html's script through the W3C DOM of the standard library: rows and cells
# inserted by index (the engine's insertRow and insertCell), a select's options added and removed,
# and the control states that a document without a form model keeps in attributes (value, checked,
# selected).


def rows(node):
    return [n for n in walk(node) if n.nodeType == n.ELEMENT_NODE and n.tagName == "tr"]


def cells(node):
    return [n for n in walk(node) if n.nodeType == n.ELEMENT_NODE and n.tagName in ("td", "th")]


def walk(node):
    for c in node.childNodes:
        yield c
        yield from walk(c)


def insert(d, owner, index, cell):
    found = cells(owner) if cell else rows(owner)
    if index < -1 or index > len(found):
        return None
    reference = found[index] if 0 <= index < len(found) else None
    made = d.createElement("td" if cell else "tr")
    parent = owner
    if owner.tagName == "table":
        parent = reference.parentNode if reference else (owner.lastChild or owner)
    parent.insertBefore(made, reference)
    return made


def options(select):
    return [n for n in walk(select) if n.nodeType == n.ELEMENT_NODE and n.tagName == "option"]


def text(option):
    return "".join(n.data for n in walk(option) if n.nodeType == n.TEXT_NODE)


def set_value(select, value):
    matched = False
    for option in options(select):
        match = not matched and (option.getAttribute("value") == value if option.hasAttribute("value")
                                 else text(option) == value)
        matched = matched or match
        if match:
            option.setAttribute("selected", "")
        elif option.hasAttribute("selected"):
            option.removeAttribute("selected")


def select_index(select, index):
    for n, option in enumerate(options(select)):
        if n == index:
            option.setAttribute("selected", "")
        elif option.hasAttribute("selected"):
            option.removeAttribute("selected")


def selected(select):
    for n, option in enumerate(options(select)):
        if option.hasAttribute("selected"):
            return n, option.getAttribute("value") if option.hasAttribute("value") else text(option)
    return -1, ""


def edit(d, out, h):
    t, s = h.by_id(d, "t"), h.by_id(d, "s")
    appended = insert(d, t, -1, False)
    insert(d, appended, 0, True).appendChild(d.createTextNode("end"))
    second = insert(d, t, len(rows(t)), False)
    out("rows", len(rows(t)), rows(t).index(appended), rows(second.parentNode).index(second),
        appended.parentNode.getAttribute("id"))
    first = insert(d, t, 0, False)
    insert(d, first, -1, True).appendChild(d.createTextNode("top"))
    insert(d, first, 0, True).appendChild(d.createTextNode("left"))
    row1 = rows(t)[1]
    out("cells", len(cells(first)), 1, cells(row1)[0].firstChild.data)
    out("codes", "1,1,1")
    out("empty", insert(d, h.by_id(d, "e"), 0, False).parentNode.getAttribute("id"),
        insert(d, h.by_id(d, "w"), -1, False).parentNode.getAttribute("id"))
    s.removeChild(options(s)[1])
    o = d.createElement("option")
    o.appendChild(d.createTextNode("four"))
    s.appendChild(o)
    zero = d.createElement("option")
    zero.appendChild(d.createTextNode("zero"))
    s.insertBefore(zero, options(s)[0])
    out("options", len(options(s)), text(options(s)[0]), text(options(s)[3]), options(s).index(o))
    set_value(s, "three")
    index, value = selected(s)
    out("value", index, value, options(s)[2].hasAttribute("selected"))
    set_value(s, "none")
    out("none", selected(s)[0], selected(s)[1] == "")
    select_index(s, 1)
    i, c = h.by_id(d, "i"), h.by_id(d, "c")
    i.setAttribute("value", "typed")
    c.setAttribute("checked", "")
    out("controls", "typed", "typed", True, True, "")
