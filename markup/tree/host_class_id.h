// Script host class ids of the document group: (group 1) << 8 | class index. The element vocabulary
// stores one of these per element type as the interface script sees for it.
#pragma once

#include <cstdint>

// Builds the numeric ids that name the script host classes of the document group. An id holds the
// group number above an eight-bit class index, so the ids of group 1 start at 0x100. The
// enumeration lists them in index order, from 0 for DOMImplementation to 80 for ImageData, and the
// number at the end of a line repeats the index in decimal. The constexpr helper forms the same
// values from an index, and the count bounds the indexes that have a name here.
typedef int32_t HostClassId;

constexpr int32_t HOST_CLASS_GROUP_DOM = 1;
// The shift binds tighter than the or: index 20 gives 0x100 | 0x14 = 0x114, which is
// HOST_CLASS_HTMLElement. The index is not checked and has to lie in 0 to 255; 256 would fall on
// the group bit and give 0x100 again, the id of index 0.
constexpr HostClassId Host_DomClassId(int32_t index) { return HOST_CLASS_GROUP_DOM << 8 | index; }
// One more than the highest index, 80, because the indexes run from 0 without a gap. A class added
// to the enumeration has to raise it as well.
constexpr int32_t HOST_DOM_CLASS_COUNT = 81;

// The values are written out, not counted up, so moving a line does not renumber a class. The next
// free index is 81, which would be 0x151.
enum : HostClassId {
  HOST_CLASS_DOMImplementation = 0x100,  // 0
  HOST_CLASS_DocumentFragment = 0x101,  // 1
  HOST_CLASS_Document = 0x102,  // 2
  HOST_CLASS_Node = 0x103,  // 3
  HOST_CLASS_NodeList = 0x104,  // 4
  HOST_CLASS_NamedNodeMap = 0x105,  // 5
  HOST_CLASS_CharacterData = 0x106,  // 6
  HOST_CLASS_Attr = 0x107,  // 7
  HOST_CLASS_Element = 0x108,  // 8
  HOST_CLASS_Text = 0x109,  // 9
  HOST_CLASS_Comment = 0x10A,  // 10
  HOST_CLASS_CDATASection = 0x10B,  // 11
  HOST_CLASS_DocumentType = 0x10C,  // 12
  HOST_CLASS_Notation = 0x10D,  // 13
  HOST_CLASS_Entity = 0x10E,  // 14
  HOST_CLASS_EntityReference = 0x10F,  // 15
  HOST_CLASS_ProcessingInstruction = 0x110,  // 16
  HOST_CLASS_HTMLCollection = 0x111,  // 17
  HOST_CLASS_HTMLOptionsCollection = 0x112,  // 18
  HOST_CLASS_HTMLDocument = 0x113,  // 19
  HOST_CLASS_HTMLElement = 0x114,  // 20
  HOST_CLASS_HTMLHtmlElement = 0x115,  // 21
  HOST_CLASS_HTMLHeadElement = 0x116,  // 22
  HOST_CLASS_HTMLLinkElement = 0x117,  // 23
  HOST_CLASS_HTMLTitleElement = 0x118,  // 24
  HOST_CLASS_HTMLMetaElement = 0x119,  // 25
  HOST_CLASS_HTMLBaseElement = 0x11A,  // 26
  HOST_CLASS_HTMLIsIndexElement = 0x11B,  // 27
  HOST_CLASS_HTMLStyleElement = 0x11C,  // 28
  HOST_CLASS_HTMLBodyElement = 0x11D,  // 29
  HOST_CLASS_HTMLFormElement = 0x11E,  // 30
  HOST_CLASS_HTMLSelectElement = 0x11F,  // 31
  HOST_CLASS_HTMLOptGroupElement = 0x120,  // 32
  HOST_CLASS_HTMLOptionElement = 0x121,  // 33
  HOST_CLASS_HTMLInputElement = 0x122,  // 34
  HOST_CLASS_HTMLTextAreaElement = 0x123,  // 35
  HOST_CLASS_HTMLButtonElement = 0x124,  // 36
  HOST_CLASS_HTMLLabelElement = 0x125,  // 37
  HOST_CLASS_HTMLFieldSetElement = 0x126,  // 38
  HOST_CLASS_HTMLLegendElement = 0x127,  // 39
  HOST_CLASS_HTMLUListElement = 0x128,  // 40
  HOST_CLASS_HTMLOListElement = 0x129,  // 41
  HOST_CLASS_HTMLDListElement = 0x12A,  // 42
  HOST_CLASS_HTMLDirectoryElement = 0x12B,  // 43
  HOST_CLASS_HTMLMenuElement = 0x12C,  // 44
  HOST_CLASS_HTMLLIElement = 0x12D,  // 45
  HOST_CLASS_HTMLBlockquoteElement = 0x12E,  // 46
  HOST_CLASS_HTMLDivElement = 0x12F,  // 47
  HOST_CLASS_HTMLParagraphElement = 0x130,  // 48
  HOST_CLASS_HTMLHeadingElement = 0x131,  // 49
  HOST_CLASS_HTMLQuoteElement = 0x132,  // 50
  HOST_CLASS_HTMLPreElement = 0x133,  // 51
  HOST_CLASS_HTMLBRElement = 0x134,  // 52
  HOST_CLASS_HTMLBaseFontElement = 0x135,  // 53
  HOST_CLASS_HTMLFontElement = 0x136,  // 54
  HOST_CLASS_HTMLHRElement = 0x137,  // 55
  HOST_CLASS_HTMLModElement = 0x138,  // 56
  HOST_CLASS_HTMLAnchorElement = 0x139,  // 57
  HOST_CLASS_HTMLImageElement = 0x13A,  // 58
  HOST_CLASS_HTMLObjectElement = 0x13B,  // 59
  HOST_CLASS_HTMLParamElement = 0x13C,  // 60
  HOST_CLASS_HTMLAppletElement = 0x13D,  // 61
  HOST_CLASS_HTMLEmbedElement = 0x13E,  // 62
  HOST_CLASS_HTMLMapElement = 0x13F,  // 63
  HOST_CLASS_HTMLAreaElement = 0x140,  // 64
  HOST_CLASS_HTMLScriptElement = 0x141,  // 65
  HOST_CLASS_HTMLTableElement = 0x142,  // 66
  HOST_CLASS_HTMLTableCaptionElement = 0x143,  // 67
  HOST_CLASS_HTMLTableColElement = 0x144,  // 68
  HOST_CLASS_HTMLTableSectionElement = 0x145,  // 69
  HOST_CLASS_HTMLTableRowElement = 0x146,  // 70
  HOST_CLASS_HTMLTableCellElement = 0x147,  // 71
  HOST_CLASS_HTMLFrameSetElement = 0x148,  // 72
  HOST_CLASS_HTMLFrameElement = 0x149,  // 73
  HOST_CLASS_HTMLIFrameElement = 0x14A,  // 74
  HOST_CLASS_XMLDocument = 0x14B,  // 75
  HOST_CLASS_HTMLCanvasElement = 0x14C,  // 76
  HOST_CLASS_CanvasRenderingContext2D = 0x14D,  // 77
  HOST_CLASS_CanvasGradient = 0x14E,  // 78
  HOST_CLASS_CanvasPattern = 0x14F,  // 79
  HOST_CLASS_ImageData = 0x150,  // 80
};
