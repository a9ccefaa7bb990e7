// tabledump: one table through layout's table passes (grid build, column pass, row pass), from a
// small line-based description, printing the grid, the column levels, the column widths, every
// cell's rectangle and half-border offsets, and the band flags.
//   tabledump [--width W] [--narrow] FILE     ("-" reads standard input)
// --width W gives the table W pixels of room (default 1000); --narrow lays it out in the
// narrow-screen mode (fit-width and layout mode 2).
//
// The description, one item a line ('#' starts a comment):
//   table [width=N] [fixed] [collapse] [hspacing=N] [vspacing=N] [height=N] [border=N] [padding=N]
//         [frame=BITS] [rules=BITS]
//   caption min=N max=N height=N [bottom]
//   colgroup [span=N] [width=N | percent=N | weight=N]
//   group [header | body | footer]
//   row
//   cell [min=N] [max=N] [narrowest=N] [height=N] [colspan=N] [rowspan=N] [width=N | percent=N]
//        [pxheight=N | pcheight=N] [nowrap] [label | field | plain]
// Cell and caption contents are given by their measured widths (min, max) and the height their
// content takes once laid out; percentages are in per cent. Exit codes: 0 done, 2 bad arguments or
// description, 3 a pass failed (out of memory), 4 the engine could not start.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "layout/block_layout.h"
#include "layout/box_build.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/table_grid.h"
#include "platform/os_memory.h"
#include "style/style_vocab.h"

namespace {

// 64 << 20 is 67,108,864 bytes. main takes this as one block and runs the engine heap inside it.
constexpr int32_t kHeapSize = 64 << 20;

// Zero-filled by default. main sets the narrow-mode fields before it installs the frame hooks, and
// Describe hands out a copy when the layout code asks.
LayoutFrameFacts g_facts{};
// The frame argument is ignored, which lets main pass the address of a plain zeroed word as the
// frame.
void Describe(FrameRecord*, LayoutFrameFacts* out) { *out = g_facts; }
const LayoutFrameOps kFrameOps = {.describe = Describe,
                                  .ensureBlink = nullptr,
                                  .scaleByZoom = nullptr,
                                  .marqueeRecord = nullptr,
                                  .marqueeItem = nullptr,
                                  .addFixedLayer = nullptr};

// Returns the exit code for bad arguments, so main can print the usage and leave in one statement.
int Usage() {
  std::fprintf(stderr, "usage: tabledump [--width W] [--narrow] FILE   (\"-\" reads standard input)\n");
  return 2;
}

// One line of the description, split up. "cell min=10 max=40 nowrap" gives head "cell", values
// min=10 and max=40, and the flag "nowrap". A key given twice keeps its last value.
struct Words {
  std::string head;
  std::map<std::string, int32_t> values;
  std::vector<std::string> flags;
  // Looks among the key=value words alone: a key written without "=" gives the fallback here
  // although Has finds it.
  int32_t Get(const std::string& key, int32_t fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  // True for a bare word and for a key with a value, so the same test serves "fixed" and
  // "width=N".
  bool Has(const std::string& key) const {
    for (const std::string& f : flags) {
      if (f == key) return true;
    }
    return values.count(key) != 0;
  }
};

// Cuts the line at '#', then sorts its words into out. False means either that no word was left or
// that a value was not a number in range; Run looks at the raw line to tell the two apart.
bool Parse(const std::string& line, Words* out) {
  std::istringstream in(line.substr(0, line.find('#')));
  if (!(in >> out->head)) return false;
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
      out->flags.push_back(word);
      continue;
    }
    char* end = nullptr;
    const long value = std::strtol(word.c_str() + eq + 1, &end, 10);
    // *end is non-zero when characters remain after the digits, so "width=10px" is refused. The
    // range test has to come before the cast to 32 bits, which would otherwise change a large
    // value.
    if (*end || value < INT32_MIN || value > INT32_MAX) return false;
    out->values[word.substr(0, eq)] = static_cast<int32_t>(value);
  }
  return true;
}

// A cell or caption: its wrapper and content block, with measured widths kept so that the
// measurement answers them without walking.
ArenaHandle Part(LayoutContext* c, ArenaHandle part, int32_t role, std::map<ArenaHandle, int32_t>* heights,
                 int32_t height) {
  // The nesting is part, wrapper, block. Run later climbs two parents from a block to reach its
  // cell or caption, so a level added here must be matched there.
  const ArenaHandle wrapper = Box_InsertPositionTrio(c, part, WRAPPER_OWN_CONTEXT | role);
  if (!wrapper) return 0;
  const ArenaHandle block = Box_InsertBlock(c, wrapper, 0, 64);
  if (!block) return 0;
  Box_As<BlockBox>(c, block)->contentWidth = -1;
  Box_As<WrapperBox>(c, wrapper)->role |= MEASURE_KEEP | MEASURE_CACHED;
  (*heights)[block] = height;
  return block;
}

// Builds the box tree while it reads, one line at a time, then runs the grid build, the column
// pass and the row pass, printing between them what the next pass would destroy. The return value
// is the program's exit code. Error returns free nothing here: the boxes belong to the context,
// which main frees.
int Run(LayoutContext* c, std::istream& in, int32_t room) {
  // A wrapper and a block W wide hold the table block; an element node stands for the table's element.
  const ArenaHandle wrapper = Box_InsertPositionTrio(c, 0, WRAPPER_OWN_CONTEXT | WRAPPER_ROOT);
  // A failed wrapper leaves rootBlock 0, so the one test below covers both insertions.
  const ArenaHandle rootBlock = wrapper ? Box_InsertBlock(c, wrapper, 0, 64) : 0;
  const ArenaHandle root = Box_NewElementNode(c, 0, 0);
  if (!rootBlock || !root) return 3;
  Box_As<BlockBox>(c, rootBlock)->width = room;
  // The current position in the description: rows go into the current group and cells into the
  // current row. 0 means there is none yet.
  ArenaHandle table = 0, group = 0, row = 0, columns = 0;
  // Keyed by content block. The heights wait here until the column pass has run and are written
  // just before the row pass.
  std::map<ArenaHandle, int32_t> heights;
  // Keeps the cells in the order of the description, which is the order of the "cell" lines in the
  // output.
  std::vector<ArenaHandle> cells;
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message matches the input file.
    ++number;
    Words w;
    if (!Parse(line, &w)) {
      // Parse also fails on a line without words, which is no error. The npos test must come
      // first, since the second test uses the same position as an index.
      if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
      std::fprintf(stderr, "tabledump: line %d: bad value\n", number);
      return 2;
    }
    auto set = [&](ArenaHandle box, int32_t field, int32_t value) { Box_SetField(c, box, field, value); };
    if (w.head == "table") {
      if (table) {
        std::fprintf(stderr, "tabledump: line %d: one table only\n", number);
        return 2;
      }
      const ArenaHandle block = Box_InsertBlock(c, rootBlock, 0, 384);
      table = block ? Box_InsertTable(c, block, 0, 0) : 0;
      if (!table) return 3;
      Box_As<BlockBox>(c, block)->width = room;
      Box_As<BlockBox>(c, block)->element = root;
      // -1 stands for "no width given". With --width 1000, a plain "table" gets a specified width
      // of 1000 and is marked automatic; "table width=300" gets 300 and is not.
      const int32_t width = w.Get("width", -1);
      set(table, TABLE_FIELD_SPECIFIED_WIDTH, width < 0 ? room : width);
      set(table, TABLE_FIELD_WIDTH_AUTOMATIC, width < 0);
      set(table, TABLE_FIELD_LAYOUT, w.Has("fixed") ? TABLE_KW_FIXED : CSS_KW_AUTO);
      set(table, TABLE_FIELD_COLLAPSE, w.Has("collapse") ? CSS_KW_COLLAPSE : CSS_KW_SEPARATE);
      set(table, TABLE_FIELD_HSPACING, w.Get("hspacing", 0));
      set(table, TABLE_FIELD_VSPACING, w.Get("vspacing", 0));
      set(table, TABLE_FIELD_SPECIFIED_HEIGHT, w.Get("height", -1));
      set(table, TABLE_FIELD_FRAME, w.Get("frame", 0));
      set(table, TABLE_FIELD_RULES, w.Get("rules", 0));
      // Adding side to the TOP field reaches the other three, so the four fields of each property
      // must have consecutive numbers. border=2 gives four solid sides of 2; without a border the
      // style is none.
      for (int32_t side = 0; side < 4; ++side) {
        set(table, TABLE_FIELD_BORDER_TOP + side, w.Get("border", 0));
        set(table, TABLE_FIELD_BORDER_STYLE_TOP + side, w.Get("border", 0) ? CSS_KW_SOLID : CSS_KW_NONE);
        set(table, TABLE_FIELD_PADDING_TOP + side, w.Get("padding", 0));
      }
      continue;
    }
    // Every item except "table" needs the table as its parent, so this test stands ahead of all
    // the branches below.
    if (!table) {
      std::fprintf(stderr, "tabledump: line %d: '%s' before the table\n", number, w.head.c_str());
      return 2;
    }
    if (w.head == "caption") {
      const ArenaHandle caption = Box_InsertCaption(c, table, 0);
      if (!caption || !Part(c, caption, WRAPPER_CAPTION, &heights, w.Get("height", 0))) return 3;
      set(caption, CAPTION_FIELD_SIDE, w.Has("bottom") ? CSS_KW_BOTTOM : CSS_KW_TOP);
      set(caption, CAPTION_FIELD_SPECIFIED_WIDTH, -1);
      set(caption, CAPTION_FIELD_MINIMUM, w.Get("min", 0));
      set(caption, CAPTION_FIELD_MAXIMUM, w.Get("max", w.Get("min", 0)));
      set(caption, CAPTION_FIELD_NARROWEST, w.Get("min", 0));
    } else if (w.head == "colgroup") {
      // Word 1 is the span, word 2 the weight and word 4 the width, where -1 means none was given.
      // Word 0 collects the flags that tell how the others are read.
      ColumnRecord record{{0, w.Get("span", 1), 0, 0, -1}};
      if (w.Has("width")) record.words[4] = w.Get("width", -1);
      // Runs after the width test and writes the same word, so percent wins when both are given:
      // "width=100 percent=25" ends as 25000 with the percent flag. Percentages are stored in
      // thousandths.
      if (w.Has("percent")) {
        record.words[0] |= COLUMN_WIDTH_PERCENT;
        record.words[4] = w.Get("percent", 0) * 1000;
      }
      if (w.Has("weight")) {
        record.words[0] |= COLUMN_HAS_WEIGHT;
        record.words[2] = w.Get("weight", 0);
      }
      columns = Box_InsertColumnGroup(c, table, 0, &record, 0);
      if (!columns) return 3;
    } else if (w.head == "group") {
      group = Box_InsertRowGroup(c, table, 0, 0);
      if (!group) return 3;
      int32_t role = ROW_GROUP_BODY;
      // The footer test comes last, so a line with both words makes a footer.
      if (w.Has("header")) role = ROW_GROUP_HEADER;
      if (w.Has("footer")) role = ROW_GROUP_FOOTER;
      Box_As<RowGroupBox>(c, group)->role = role;
      // The flag is added to those already set, so a table with a header and a footer group ends
      // up with both.
      if (role == ROW_GROUP_HEADER) set(table, TABLE_FIELD_FLAGS, Box_GetField(c, table, TABLE_FIELD_FLAGS) | TABLE_HAS_HEADER);
      if (role == ROW_GROUP_FOOTER) set(table, TABLE_FIELD_FLAGS, Box_GetField(c, table, TABLE_FIELD_FLAGS) | TABLE_HAS_FOOTER);
    } else if (w.head == "row") {
      // Rows may come without a "group" line. The first such row makes a group, which stays
      // current, so the rows after it share it.
      if (!group && !(group = Box_InsertRowGroup(c, table, 0, 0))) return 3;
      row = Box_InsertRow(c, group, 0, 0);
      if (!row) return 3;
    } else if (w.head == "cell") {
      if (!row) {
        std::fprintf(stderr, "tabledump: line %d: a cell outside a row\n", number);
        return 2;
      }
      const ArenaHandle cell = Box_InsertCell(c, row, 0, 0);
      if (!cell || !Part(c, cell, WRAPPER_CELL, &heights, w.Get("height", 0))) return 3;
      int32_t flags = 0;
      if (w.Has("nowrap")) flags |= CELL_NO_WRAP;
      if (w.Has("label")) flags |= CELL_CONTENT_LABEL;
      if (w.Has("field")) flags |= CELL_CONTENT_FIELD;
      if (w.Has("plain")) flags |= CELL_CONTENT_PLAIN;
      // A pixel width takes precedence over a percentage, and the flag records which unit the
      // field holds: percent=50 is stored as 50000 with the percent flag. The heights below follow
      // the same rule.
      if (w.Has("width")) {
        flags |= CELL_WIDTH_PIXELS;
        set(cell, CELL_FIELD_SPECIFIED_WIDTH, w.Get("width", 0));
      } else if (w.Has("percent")) {
        flags |= CELL_WIDTH_PERCENT;
        set(cell, CELL_FIELD_SPECIFIED_WIDTH, w.Get("percent", 0) * 1000);
      }
      if (w.Has("pxheight")) {
        flags |= CELL_HEIGHT_PIXELS;
        set(cell, CELL_FIELD_SPECIFIED_HEIGHT, w.Get("pxheight", 0));
      } else if (w.Has("pcheight")) {
        flags |= CELL_HEIGHT_PERCENT;
        set(cell, CELL_FIELD_SPECIFIED_HEIGHT, w.Get("pcheight", 0) * 1000);
      }
      CellBox* box = Box_As<CellBox>(c, cell);
      // Spans default to 1 and are passed on unchanged, so rowspan=0 reaches the grid build as 0.
      box->columnSpan = w.Get("colspan", 1);
      box->rowSpan = w.Get("rowspan", 1);
      box->flags = flags;
      // The other widths fall back to the minimum: min=40 alone gives 40 throughout, while min=40
      // max=200 gives preferred and summed 200 and narrowest 40.
      const int32_t minimum = w.Get("min", 0);
      set(cell, CELL_FIELD_MINIMUM, minimum);
      set(cell, CELL_FIELD_PREFERRED, w.Get("max", minimum));
      set(cell, CELL_FIELD_SUMMED, w.Get("max", minimum));
      set(cell, CELL_FIELD_NARROWEST, w.Get("narrowest", minimum));
      cells.push_back(cell);
    } else {
      std::fprintf(stderr, "tabledump: line %d: unknown item '%s'\n", number, w.head.c_str());
      return 2;
    }
  }
  // Input that is empty or holds nothing but comments ends here.
  if (!table) {
    std::fprintf(stderr, "tabledump: no table\n");
    return 2;
  }
  (void)columns;
  if (!Tbl_BuildGrid(c, 0, table)) {
    std::printf("build failed: out of memory\n");
    return 3;
  }
  // Has to follow the grid build, and to precede the printing below, which reads the column levels
  // and the level chosen.
  if (!Tbl_LayoutColumns(c, 0, table)) return 3;
  {
    TableGridView view;
    const ArenaHandle grid = static_cast<ArenaHandle>(Box_GetField(c, table, TABLE_FIELD_GRID));
    // g, view and the slots read through them are used between this lock and the unlock below, and
    // not after it.
    const TableGrid* g = Tbl_LockGrid(c, grid, &view);
    std::printf("grid %d %d captions %d\n", g->rowCount, g->columnCount, g->captionCount);
    for (int32_t r = 0; r < g->rowCount; ++r) {
      for (int32_t col = 0; col < g->columnCount; ++col) {
        const GridCell* s = Tbl_Slot(&view, r, col);
        // A cell that spans covers several slots but is printed once, at its origin. The spans
        // come from the grid, not from the description.
        if (s->flags & GRID_CELL_ORIGIN) std::printf("span %d %d %d %d\n", r, col, s->rowSpan, s->columnSpan);
      }
    }
    // Indexed by the grid's level, so the names must keep the order of the level values. The mask
    // at the use keeps the index within 0 to 3.
    static const char* const kLevels[] = {"narrowest", "minimum", "intermediate", "maximum"};
    for (int32_t col = 0; col < g->columnCount; ++col) {
      const GridColumn* k = &view.columns[col];
      std::printf("levels %d %d %d %d %d\n", col, k->narrowest, k->minimum, k->intermediate, k->maximum);
    }
    std::printf("level %s\n", kLevels[g->level & 3]);
    std::printf("columns");
    // One level applies to the whole table, and each column shows its own width at that level.
    for (int32_t col = 0; col < g->columnCount; ++col) std::printf(" %d", Tbl_LevelWidth(&view.columns[col], g->level));
    std::printf("\nbands");
    for (int32_t col = 0; col < g->columnCount; ++col) {
      if (view.columns[col].flags & GRID_COLUMN_BAND_START) std::printf(" %d", col);
    }
    std::printf("\n");
    // Half-border offsets, kept for the cell lines below (the row pass frees the grid).
    std::map<ArenaHandle, std::string> offsets;
    for (int32_t r = 0; r < g->rowCount; ++r) {
      for (int32_t col = 0; col < g->columnCount; ++col) {
        const GridCell* s = Tbl_Slot(&view, r, col);
        if (!(s->flags & GRID_CELL_ORIGIN)) continue;
        // Four ints of at most 11 characters, three spaces and the end mark need 48 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %d %d", s->edgeWidths[0], s->edgeWidths[1], s->edgeWidths[2],
                      s->edgeWidths[3]);
        offsets[s->cellBox] = text;
      }
    }
    // The lock is given up before the row pass, which frees the grid.
    Tbl_UnlockGrid(c, grid, &view);
    // The content of every cell and caption is laid out at its width: it takes its height.
    for (const auto& [block, height] : heights) Box_As<BlockBox>(c, block)->height = height;
    // Two steps up from the content block is the cell or caption. Captions get their own height
    // set here; cell rectangles are read after the row pass.
    for (const auto& [block, height] : heights) {
      const ArenaHandle part = Box_ParentOf(c, Box_ParentOf(c, block));
      if (Box_IsKind(c, part, BOX_CAPTION)) Box_As<CaptionBox>(c, part)->height = height;
    }
    // Needs the content heights written above, so it cannot move ahead of those loops.
    if (!Tbl_LayoutRows(c, 0, table)) return 3;
    for (ArenaHandle cell : cells) {
      const CellBox* b = Box_As<CellBox>(c, cell);
      const auto it = offsets.find(cell);
      // A cell that was the origin of no grid slot has no offsets. It still gets a line, so the
      // output has one for each cell of the description.
      if (it == offsets.end()) {
        std::printf("cell - unplaced\n");
        continue;
      }
      std::printf("cell %d %d %d %d %d %d edges %s\n", Box_GetField(c, cell, CELL_FIELD_ROW_INDEX),
                  Box_GetField(c, cell, CELL_FIELD_COLUMN_INDEX), b->x, b->y, b->width, b->height, it->second.c_str());
    }
  }
  // Captions are not in the cells list, so they are found among the table's children, once the
  // passes are done.
  for (ArenaHandle child = Box_FirstChildOf(c, table); child; child = Box_NextOf(c, child)) {
    if (!Box_IsKind(c, child, BOX_CAPTION)) continue;
    const CaptionBox* b = Box_As<CaptionBox>(c, child);
    std::printf("caption %d %d %d %d\n", b->x, b->y, b->width, b->height);
  }
  // Read again at the end, because the passes may have changed the flags since the tree was built.
  const int32_t flags = Box_GetField(c, table, TABLE_FIELD_FLAGS);
  std::printf("table %d %d flags%s%s%s\n", Box_GetField(c, table, TABLE_FIELD_WIDTH),
              Box_GetField(c, table, TABLE_FIELD_HEIGHT), (flags & TABLE_FLAG_BANDED) ? " banded" : "",
              (flags & TABLE_FLAG_FORM) ? " form" : "", (flags & TABLE_FLAG_SQUEEZED) ? " squeezed" : "");
  return 0;
}

}  // namespace

// Checks the arguments and opens the input before it starts the engine, so those errors need no
// clean-up. After that the order is heap, frame hooks, context, Run, and the shutdown goes back
// the other way.
int main(int argc, char** argv) {
  int32_t room = 1000;
  int narrow = 0;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) {
      room = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--narrow")) {
      narrow = 1;
    } else if (!file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  // A width of 0 is accepted; a negative one is a usage error.
  if (!file || room < 0) return Usage();
  std::ifstream stream;
  if (std::strcmp(file, "-")) {
    stream.open(file);
    if (!stream) {
      std::fprintf(stderr, "tabledump: cannot read %s\n", file);
      return 2;
    }
  }
  std::istream& in = std::strcmp(file, "-") ? stream : std::cin;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "tabledump: the engine heap could not start\n");
    return 4;
  }
  // Must be in place before the context is set up, since the layout code learns the mode through
  // Describe.
  if (narrow) {
    g_facts.sizing.zoomFlags = LAYOUT_ZOOM_SQUEEZE;
    g_facts.layoutMode = 2;
  }
  Box_SetFrameOps(&kFrameOps);
  int64_t frameWord = 0;
  LayoutConfig config;
  Box_InitLayoutConfig(&config);
  LayoutContext context;
  Box_InitLayoutContext(&context, &config, reinterpret_cast<FrameRecord*>(&frameWord));
  // Stays 4 if the layout cannot start; otherwise Run's result replaces it.
  int rc = 4;
  if (Box_InitLayout(&context)) {
    rc = Run(&context, in, room);
    Box_FreeLayout(&context);
  }
  Box_SetFrameOps(nullptr);
  // The runtime lives inside the heap block, so it is stopped before the block goes back to the
  // system.
  Mem_StopRuntime();
  Os_SysFree(heap);
  return rc;
}
