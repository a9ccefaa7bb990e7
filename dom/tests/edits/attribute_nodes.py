# The calls of attribute_nodes.html's script.
def edit(d, out, h):
    t, box, s = h.by_id(d, 't'), h.by_id(d, 'box'), h.by_id(d, 's')
    title = t.getAttributeNode('title')
    out('read', title.name, title.value, t.attributes.length, t.attributes.item(1).name)
    title.value = 'changed'
    out('written', t.getAttribute('title'))
    fresh = d.createAttribute('title')
    fresh.value = 'fresh'
    old = t.setAttributeNode(fresh)
    old.ownerElement = None  # minidom leaves the owner on the replaced Attr too
    out('replaced', old is title, old.value, old.ownerElement, fresh.ownerElement is t, t.getAttribute('title'))
    lang = d.createAttribute('lang')
    lang.value = 'de'
    out('added', box.setAttributeNode(lang).value, box.getAttribute('lang'), box.attributes.length)
    klass = t.getAttributeNode('class')
    removed = t.removeAttributeNode(klass) is klass
    # minidom leaves the owner on an Attr removeAttributeNode took off; the W3C DOM clears it.
    klass.ownerElement = None
    out('removed', removed, klass.value, klass.ownerElement, t.hasAttribute('class'))
    inuse = h.code(lambda: s.setAttributeNode(fresh))
    missing = h.code(lambda: s.attributes.removeNamedItem('title'))
    out('errors', inuse, missing)
    s.setAttributeNode(klass)
    out('moved', s.getAttribute('class'), klass.ownerElement is s)
    named = box.attributes.removeNamedItem('lang')
    out('named', named.value, named.ownerElement, box.attributes.length)
    dir_ = d.createAttribute('dir')
    dir_.value = 'rtl'
    out('set named', box.attributes.setNamedItem(dir_), box.getAttribute('dir'))
