// The document-item lookups that live with the form model (form_model.h).
#include "markup/items/item_store.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_query.h"
#include "layout/box_tree.h"
#include "layout/item_geometry.h"
#include "layout/style_group.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "layout/layout_context.h"
#include "paint/input/hit_targets.h"

// Answers the input and paint code's questions about a document item (ring width, control, form,
// shown or not) and carries out form actions named by items. An item leads to its document
// element, and the element to a record found by walking the frame's form store. ItemControlHandle
// and ItemForm do that walk for the functions further down, which then read the record or pass its
// handle to the form model. A missing frame store, item or record ends in 0 or no action. Forms
// known by their layout node alone get their element filled in during these lookups, so a query
// can write to the store.
int32_t Fmod_GetFocusRingWidth(LayoutContext* layout, ArenaHandle item) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  if (record == nullptr) return 0;
  const int32_t* widths = store->host.outlineWidths;
  switch (record->kind) {
    case ITEM_KIND_FORM_A:
      return widths[0];
    case ITEM_KIND_FORM_B:
      return widths[1];
    case ITEM_KIND_BOX:
      break;
    default:
      return 0;
  }
  const uint32_t flags = record->flags;
  // The mask keeps five bits, and a case matches when exactly one of them is set. Flags 0x88 carry
  // two, match no case and reach the default, where bit 4, which is outside the mask, decides
  // between widths[0] and 0.
  switch (flags & 0x4010288u) {
    case 0x8:
      return (flags & 16u) != 0 ? widths[0] : widths[2];
    case 0x80:
      return widths[0];
    case 0x200:
      return widths[3];
    case 0x10000:
      return widths[1];
    case 0x4000000:
      return widths[0];
    default:
      return (flags & 4u) != 0 ? widths[0] : 0;
  }
}

namespace {

FormStore* FormsOf(LayoutContext* layout) {
  return layout != nullptr && layout->frame != nullptr ? Fmod_FrameStore(layout->frame) : nullptr;
}

// The control an item names: the record of the item's element.
ArenaHandle ItemControlHandle(LayoutContext* layout, ArenaHandle item) {
  FormStore* forms = FormsOf(layout);
  ItemStore* items = Inp_ItemStoreOf(layout);
  // The record is read through both stores, so either one missing gives null here and 0 as the
  // handle.
  const DocItem* record = forms != nullptr && items != nullptr && item != 0 ? Node_Item(items, item) : nullptr;
  return record != nullptr ? Fmod_ControlOfElement(forms, record->element) : 0;
}
const FormControlRecord* ItemRecord(LayoutContext* layout, ArenaHandle item) {
  const ArenaHandle control = ItemControlHandle(layout, item);
  return control != 0 ? Fmod_Control(FormsOf(layout), control) : nullptr;
}

// The form record of a form element's item.
ArenaHandle ItemForm(LayoutContext* layout, ArenaHandle item) {
  FormStore* forms = FormsOf(layout);
  ItemStore* items = Inp_ItemStoreOf(layout);
  const DocItem* record = forms != nullptr && items != nullptr && item != 0 ? Node_Item(items, item) : nullptr;
  if (record == nullptr) return 0;
  for (ArenaHandle f = Tree_GetNode(&forms->tree, forms->root)->firstChild; f != 0;
       f = Tree_GetNode(&forms->tree, f)->nextSibling) {
    FormRecord* r = Fmod_Form(forms, f);
    if (r == nullptr) continue;
    // Both tests ask for a nonzero value first, so a form with neither element nor layout node
    // cannot match an item whose own fields are 0.
    if (r->element != 0 && r->element == record->element) return f;
    // The document handler describes a form by its layout node: the item names both, and the form
    // learns its element here.
    if (r->element == 0 && r->layoutNode != 0 && r->layoutNode == record->box) {
      r->element = record->element;
      return f;
    }
  }
  return 0;
}

// The document element whose layout node is the box, 0 when none (layout nodes do not name their
// elements: the document is searched in order).
ArenaHandle ElementOfBox(LayoutContext* layout, ArenaHandle box) {
  DocTree* tree = layout->document != nullptr ? &layout->document->tree : nullptr;
  if (tree == nullptr || box == 0) return 0;
  // A pre-order walk without recursion: down to the first child, else on to the next sibling, else
  // up until an ancestor has one. The first element in document order that names the box wins.
  for (ArenaHandle node = tree->root; node != 0;) {
    if (const DocElementPayload* payload = Doc_ElementPayload(tree, node); payload != nullptr && payload->renderItem == box)
      return node;
    const TreeNode* links = Tree_GetNode(tree, node);
    if (links->firstChild != 0) {
      node = links->firstChild;
      continue;
    }
    // The climb stops at the root, which line by line means the walk is over: the root's own
    // siblings are not visited.
    while (node != 0 && node != tree->root && Tree_GetNode(tree, node)->nextSibling == 0)
      node = Tree_GetNode(tree, node)->parent;
    node = node != 0 && node != tree->root ? Tree_GetNode(tree, node)->nextSibling : 0;
  }
  return 0;
}

// The element node of a document element when it is laid out as one, else 0.
ArenaHandle ElementBox(LayoutContext* layout, ArenaHandle element) {
  DocTree* tree = layout->document != nullptr ? &layout->document->tree : nullptr;
  const DocElementPayload* payload = tree != nullptr && element != 0 ? Doc_ElementPayload(tree, element) : nullptr;
  const ArenaHandle box = payload != nullptr ? payload->renderItem : 0;
  // The payload's box handle is used as a box only once the layout tree is ready, so that test has
  // to stand before the kind test.
  return box != 0 && layout->treeReady && Box_IsKind(layout, box, BOX_ELEMENT) ? box : 0;
}

}  // namespace

ArenaHandle Fmod_ControlFormItem(LayoutContext* layout, ArenaHandle item) {
  FormStore* forms = FormsOf(layout);
  const ArenaHandle control = ItemControlHandle(layout, item);
  const FormControlRecord* c = control != 0 ? Fmod_Control(forms, control) : nullptr;
  // Controls outside a form element are kept under the implicit form, which has no element and so
  // no item to give back.
  if (c == nullptr || c->form == 0 || c->form == forms->implicitForm) return 0;
  const ArenaHandle form = c->form;
  FormRecord* f = Fmod_Form(forms, form);
  if (f == nullptr) return 0;
  // The document search runs while the form's element is unknown. A hit is stored in the record,
  // so the next control of the form skips the search.
  if (f->element == 0) f->element = ElementOfBox(layout, f->layoutNode);
  const ArenaHandle box = f->element != 0 ? ElementBox(layout, f->element) : 0;
  if (box == 0) return 0;
  // A form's element gets its item the first time one of its controls asks for it.
  const ArenaHandle formItem = Box_As<ElementNodeBox>(layout, box)->itemLink;
  return formItem != 0 ? formItem : Inp_EnsureBoxItem(layout, box, Fmod_Form(forms, form)->element);
}

// Takes the form's controls in tree order and returns the box, not the control handle, of the
// first usable submit or image button. A disabled button or one without an element box is passed
// over, so the second button answers when the first is disabled.
ArenaHandle Fmod_FirstSubmitNode(LayoutContext* layout, ArenaHandle formItem) {
  FormStore* forms = FormsOf(layout);
  const ArenaHandle form = ItemForm(layout, formItem);
  if (form == 0) return 0;
  for (ArenaHandle c = Fmod_NextControl(forms, 0, form); c != 0; c = Fmod_NextControl(forms, c, form)) {
    const FormControlRecord* r = Fmod_Control(forms, c);
    if ((r->kind != FORM_KIND_SUBMIT && r->kind != FORM_KIND_IMAGE) || (r->flags & FCTL_DISABLED) != 0) continue;
    if (const ArenaHandle box = ElementBox(layout, r->element)) return box;
  }
  return 0;
}

// Tries the direct children of each form in turn. Options inside a select lie deeper in the tree
// and are not reached, but an option that Fmod_RemoveControl has moved under the implicit form is.
ArenaHandle Fmod_ControlOfElement(FormStore* store, ArenaHandle element) {
  if (store == nullptr || element == 0) return 0;
  for (ArenaHandle f = Tree_GetNode(&store->tree, store->root)->firstChild; f != 0;
       f = Tree_GetNode(&store->tree, f)->nextSibling) {
    for (ArenaHandle c = Fmod_NextControl(store, 0, f); c != 0; c = Fmod_NextControl(store, c, f)) {
      if (Fmod_Control(store, c)->element == element) return c;
    }
  }
  return 0;
}

intptr_t Fmod_GetItemControl(LayoutContext* layout, ArenaHandle item) {
  const FormControlRecord* r = ItemRecord(layout, item);
  return r != nullptr ? r->hostControl : 0;
}

int32_t Fmod_GetControlKind(LayoutContext* layout, ArenaHandle item) {
  // The input code's kinds are the form model's numbers; a text area types as a text field.
  const FormControlRecord* r = ItemRecord(layout, item);
  if (r == nullptr) return FMOD_KIND_NONE;
  return r->kind == FORM_KIND_TEXTAREA ? FMOD_KIND_TEXT : static_cast<int32_t>(r->kind);
}

// Reads the control's own flag. An item without a control record reports 0, the same as an enabled
// control.
int32_t Fmod_IsItemDisabled(LayoutContext* layout, ArenaHandle item) {
  const FormControlRecord* r = ItemRecord(layout, item);
  return r != nullptr && (r->flags & FCTL_DISABLED) != 0 ? 1 : 0;
}

// The argument is the form element's item; ItemForm turns it into the record handle that the form
// model works with.
void Fmod_ResetItemForm(LayoutContext* layout, ArenaHandle form) {
  const ArenaHandle f = ItemForm(layout, form);
  if (f != 0) Fmod_ResetForm(FormsOf(layout), f);
}

ArenaHandle Fmod_ItemFormRecord(LayoutContext* layout, ArenaHandle form) { return ItemForm(layout, form); }
ArenaHandle Fmod_ItemControlRecord(LayoutContext* layout, ArenaHandle item) { return ItemControlHandle(layout, item); }

int32_t Fmod_SubmitItemForm(LayoutContext* layout, ArenaHandle form, ArenaHandle button, int32_t hasPoint, int32_t x,
                            int32_t y) {
  const ArenaHandle f = ItemForm(layout, form);
  if (f == 0) return 0;
  // A button item without a control record gives submitter 0, and the form is still submitted, as
  // if no button had been named.
  const ArenaHandle submitter = button != 0 ? ItemControlHandle(layout, button) : 0;
  return Fmod_SubmitForm(FormsOf(layout), f, submitter, hasPoint, x, y, 0, 0);
}

int32_t Fmod_CommitListSelection(LayoutContext* layout, ArenaHandle item) {
  const ArenaHandle select = ItemControlHandle(layout, item);
  return select != 0 ? Fmod_TakeHostSelection(FormsOf(layout), select, 0) : 0;
}

// Renews the control's value snapshot and does nothing else here; resetting a whole form goes
// through Fmod_ResetItemForm.
void Fmod_ResetControl(LayoutContext* layout, ArenaHandle item) {
  const ArenaHandle control = ItemControlHandle(layout, item);
  if (control != 0) Fmod_SnapshotValue(FormsOf(layout), control);
}

int32_t Fmod_CommitChange(LayoutContext* layout, ArenaHandle item) {
  FormStore* forms = FormsOf(layout);
  const ArenaHandle control = ItemControlHandle(layout, item);
  // The change is asked for before the snapshot is renewed, because the snapshot is what the next
  // call starts from.
  if (control == 0 || !Fmod_ValueChanged(forms, control)) return 0;
  Fmod_SnapshotValue(forms, control);
  return 1;
}

void Fmod_MarkActivated(LayoutContext* layout, ArenaHandle item) {
  const ArenaHandle control = ItemControlHandle(layout, item);
  if (FormControlRecord* r = control != 0 ? Fmod_Control(FormsOf(layout), control) : nullptr)
    r->flags |= FCTL_ACTIVATE_AT_PAINT;
}

int32_t Fmod_IsControlShown(LayoutContext* layout, ArenaHandle item) {
  ItemStore* items = Inp_ItemStoreOf(layout);
  const DocItem* record = items != nullptr && item != 0 ? Node_Item(items, item) : nullptr;
  if (record == nullptr || !layout->treeReady || layout->rootElement == 0) return 0;
  // A box item names its node directly, while other kinds reach theirs through the element. No
  // form record is needed, so this also works for items that are not controls.
  const ArenaHandle node = record->kind == ITEM_KIND_BOX ? record->box : ElementBox(layout, record->element);
  if (node == 0 || !Box_IsKind(layout, node, BOX_ELEMENT)) return 0;
  const ArenaHandle principal = Box_As<ElementNodeBox>(layout, node)->principalBox;
  if (principal == 0) return 0;
  auto visible = [](const StyleGroup* group, int32_t field) {
    // A box without the style group counts as visible.
    return group == nullptr || group->data[field] == VISIBILITY_VISIBLE ? 1 : 0;
  };
  switch (Box_GetKind(layout, principal)) {
    case BOX_BLOCK:
      return visible(Box_GetDecoStyle(layout, principal), SGRP_VISIBILITY);
    case BOX_FLOW:
      return visible(Box_GetInlineDecoStyle(layout, principal), SGRP_INLINE_VISIBILITY);
    case BOX_EMBEDDED_FRAME:
    case BOX_IMAGE:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN: {
      // A replaced box takes its visibility from the inline style of its flow. With no flow there
      // is no style to ask, and it counts as shown.
      const ArenaHandle flow = Box_As<ReplacedBox>(layout, principal)->flow;
      return flow != 0 ? visible(Box_GetInlineDecoStyle(layout, flow), SGRP_INLINE_VISIBILITY) : 1;
    }
    case BOX_TEXT_RUN:
    case BOX_TEXT_RUN_TRANSFORMED:
      return 1;
    default:
      return 0;
  }
}
