// The document handler's calls into layout for table parts and their content (HdocRecordLayoutOps)
// and for frames (HdocFrameLayoutOps), the tables style declares beside the builders: the parts are
// built by display code with the records the handler read from their attributes, framesets and
// frames by the frameset box builders. Controls are built by the control builders: options and
// option groups share their select's box, a button is an element with content, a hidden input
// has a node without boxes, every other control gets a control box by display code.
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/control_boxes.h"
#include "layout/frameset_boxes.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_frames.h"
#include "style/style_getters.h"

namespace {

BoxInsertHint Hint(const HdocInsertHint* hint) {
  return hint ? BoxInsertHint{hint->beforeNode, hint->parent, hint->before} : BoxInsertHint{0, 0, 0};
}

ColumnRecord Column(const HdocColumnRecord& record) {
  ColumnRecord out{};
  out.words[1] = record.span;
  out.words[4] = record.proportion;
  return out;
}

// A length of the style that is fixed and below 15 pixels.
bool SmallFixed(int32_t value, int32_t unit) { return unit == static_cast<int32_t>(STYLE_UNIT_PX) && value >= 0 && value < 15; }

const HdocRecordLayoutOps kRecordOps = {
    .buildPart =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           const HdocPartRecords* records, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          TableAttributes table{};
          CellAttributes cell{};
          CaptionRecord caption{};
          ColumnRecord group{}, column{};
          ElementExtras extras{};
          if (records->table) {
            table.words[0] = records->table->frameSides;
            table.words[1] = records->table->rules;
            extras.table = &table;
          }
          if (records->cell) {
            cell = CellAttributes{records->cell->rowSpan, records->cell->columnSpan, records->cell->fixedNoWrap};
            extras.cell = &cell;
          }
          if (records->caption) {
            caption.synthetic = records->caption == 2 ? 1 : 0;
            extras.caption = &caption;
          }
          if (records->columnGroup) {
            group = Column(*records->columnGroup);
            extras.columnGroup = &group;
          }
          if (records->column) {
            column = Column(*records->column);
            extras.column = &column;
          }
          return Lay_BuildElementNodeWith(c, parent, &h, documentNode, style, &extras, node);
        },
    .buildControl =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode, ArenaHandle style,
           int32_t boxKind, ArenaHandle control, ArenaHandle* node) {
          const BoxInsertHint h = Hint(hint);
          if (boxKind == HDOC_CONTROL_OPTION) return Fbox_BindOptionNode(c, style, &h, parent, node);
          if (boxKind == HDOC_CONTROL_OPTGROUP) return Fbox_BindOptionGroupNode(c, style, &h, parent, node);
          // A button's content is its child nodes: its element is built by display code like any other.
          // Its block is marked a button block for painting.
          if (boxKind == HDOC_CONTROL_BUTTON) {
            if (!Lay_BuildElementNodeWith(c, parent, &h, documentNode, style, nullptr, node)) return 0;
            Lay_MarkElementBlock(c, *node, BLOCK_BUTTON);
            return 1;
          }
          ControlDescription description{};
          // A hidden input is bound to its element and shows nothing.
          if (boxKind == HDOC_CONTROL_HIDDEN) {
            if (!Box_IsKind(c, parent, BOX_ELEMENT) ||
                !Box_AddElementNode(c, parent, h.beforeNode, style, 0, 0, node)) {
              return 0;
            }
            return Fbox_BindFormControl(c, 0, *node, &description, static_cast<intptr_t>(control), 0);
          }
          return Fbox_BuildControlElement(c, style, &h, parent, &description, static_cast<intptr_t>(control), node);
        },
    .fillOption = nullptr,
    .formatKind = [](LayoutContext* c, ArenaHandle node) { return Box_GetFormatKind(c, node); },
    // The content kinds go to the cell's box, where table layout reads them.
    .setRowFlags = [](LayoutContext* c, ArenaHandle cellNode, uint32_t flags) { Tbl_SetCellContentKinds(c, cellNode, flags); },
    .imageIsLarge =
        [](LayoutContext* c, ArenaHandle node) -> int32_t {
          if (!Box_IsKind(c, node, BOX_ELEMENT) || !c->styles) return 1;
          ArenaHandle style = Box_As<ElementNodeBox>(c, node)->specified;
          StyleReader reader;
          Sty_BeginRead(&reader, &style, c->styles);
          int32_t widthUnit = 0, heightUnit = 0;
          const int32_t width = Sty_GetWidth(&reader, &widthUnit);
          const int32_t height = Sty_GetHeight(&reader, &heightUnit);
          Sty_EndRead(&reader);
          return SmallFixed(width, widthUnit) && SmallFixed(height, heightUnit) ? 0 : 1;
        },
};

BoxInsertHint Kept(const HdocInsertHint* hint) { return Hint(hint); }

const HdocFrameLayoutOps kFrameOps = {
    .buildRootFrameset = [](LayoutContext* c, intptr_t, ArenaHandle record,
                            ArenaHandle* node) { return Box_BuildRootFrameset(c, record, node); },
    .buildNestedFrameset =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t, ArenaHandle record,
           ArenaHandle* node) {
          const BoxInsertHint h = Kept(hint);
          return Box_BuildNestedFrameset(c, parent, &h, record, node);
        },
    .buildFrame =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t, ArenaHandle record,
           ArenaHandle* node) {
          const BoxInsertHint h = Kept(hint);
          return Box_BuildFrame(c, parent, &h, record, node);
        },
    .buildFramesetAsTable =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t, ArenaHandle style,
           ArenaHandle record, ArenaHandle parentRecord, ArenaHandle* node) {
          const BoxInsertHint h = Kept(hint);
          return Box_BuildFramesetAsTable(c, parent, &h, style, record, parentRecord, node);
        },
    .buildFramesetTableParts =
        [](LayoutContext* c, ArenaHandle node, ArenaHandle record, ArenaHandle parentRecord) {
          const BoxInsertHint h = {0, 0, 0};
          return Box_BuildFramesetTableParts(c, node, &h, record, parentRecord);
        },
    .buildTableFrame =
        [](LayoutContext* c, ArenaHandle framesetNode, const HdocInsertHint* hint, intptr_t, ArenaHandle style,
           ArenaHandle record, ArenaHandle* node) {
          const BoxInsertHint h = Kept(hint);
          return Box_BuildTableFrameElement(c, framesetNode, &h, style, record, node);
        },
    .buildEmbeddedFrame =
        [](LayoutContext* c, ArenaHandle parent, const HdocInsertHint* hint, intptr_t, ArenaHandle style,
           ArenaHandle record, ArenaHandle* node) {
          const BoxInsertHint h = Kept(hint);
          return Box_BuildEmbeddedFrameElement(c, parent, &h, style, record, node);
        },
    .ensureItem = nullptr,
    .setItemFlags = nullptr,
    .ensureImageRecord = nullptr,
    .topFramesetRecord =
        [](LayoutContext* c) -> ArenaHandle {
          const ArenaHandle first = Box_FirstChildOf(c, c->rootElement);
          const ArenaHandle box = Box_IsKind(c, first, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, first)->principalBox : 0;
          return Box_IsKind(c, box, BOX_FRAMESET) ? Box_As<FrameItemBox>(c, box)->item : 0;
        },
    .firstChildNode = [](LayoutContext* c, ArenaHandle node) { return Box_FirstChildOf(c, node); },
    .nextChildNode = [](LayoutContext* c, ArenaHandle node) { return Box_NextOf(c, node); },
    .formatKind = [](LayoutContext* c, ArenaHandle node) { return Box_GetFormatKind(c, node); },
};

}  // namespace

void Lay_InstallDocRecordOps() {
  Hdoc_SetRecordLayoutOps(&kRecordOps);
  Hdoc_SetFrameLayoutOps(&kFrameOps);
}
