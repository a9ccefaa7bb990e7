// The document handler's calls into layout for table parts and their content (the table style
// declares beside the builders, HdocRecordLayoutOps): the parts are built by display code with the
// records the handler read from their attributes. Control boxes come with the control builders.
#include "layout/box_links.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "style/html_doc_forms.h"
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
    .buildControl = nullptr,
    .fillOption = nullptr,
    .formatKind = [](LayoutContext* c, ArenaHandle node) { return Box_GetFormatKind(c, node); },
    .setRowFlags = nullptr,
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

}  // namespace

void Lay_InstallDocRecordOps() { Hdoc_SetRecordLayoutOps(&kRecordOps); }
