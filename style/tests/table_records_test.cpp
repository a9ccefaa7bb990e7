// Table, cell and column records of the document handler's build walk and the content flags a cell
// reports to its row. The frame and rules expectations are those of the HTML 4.01 tables chapter
// ("frame", "rules" and the border defaults of section 11.3.1).
#include "style/tests/record_fixture.h"

namespace records {
namespace {

class table_records : public RecordTest {};

TEST_F(table_records, FrameAndRulesFollowBorderAndAttributeOrder) {
  struct Case {
    const char* attributes;
    int32_t frameSides, rules;
  };
  const Case cases[] = {
      {"", 0, 0},                                    // no border: void, none
      {"border=\"0\"", 0, 0},                        // border 0 turns both off
      {"border", 120, 6},                            // a border without a width: box and all
      {"border=\"1\" frame=\"void\"", 0, 6},         // a later frame overrides only the sides
      {"frame=\"lhs\" border", 64, 6},               // an earlier frame keeps its sides
      {"rules=\"cols\" border=\"3\"", 120, 4},       // an earlier rules keeps its rules
      {"frame=\"Above\"", 8, 0},
      {"frame=\"below\" rules=\"ROWS\"", 32, 2},
      {"frame=\"hsides\" rules=\"groups\"", 40, 1},
      {"frame=\"rhs\" rules=\"none\"", 16, 0},
      {"frame=\"vsides\" rules=\"all\"", 80, 6},
      {"frame=\"border\"", 120, 0},
      {"frame=\"box\" rules=\"bogus\"", 120, 0},
      {"border=\"x\"", 120, 6},                      // not a number: as without a value
  };
  std::string page;
  for (const Case& c : cases) page += std::string("<table ") + c.attributes + "></table>";
  ASSERT_EQ(Page(page), 1);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); i++) {
    SCOPED_TRACE(cases[i].attributes);
    const HdocTableRecord& r = F().tables[Made(Find("table", i))];
    EXPECT_EQ(r.frameSides, cases[i].frameSides);
    EXPECT_EQ(r.rules, cases[i].rules);
  }
}

TEST_F(table_records, CellSpansAndTheFixedNoWrapFlag) {
  struct Case {
    const char* attributes;
    int32_t rowSpan, columnSpan, fixedNoWrap;
  };
  const Case cases[] = {
      {"", 1, 1, 0},
      {"rowspan=\"0\" colspan=\"0\"", 0, 1, 0},  // both 0: one column
      {"rowspan=\"0\" colspan=\"2\"", 0, 2, 0},
      {"rowspan=\"3\" colspan=\"x\"", 3, 1, 0},
      {"nowrap width=\"50\"", 1, 1, 1},
      {"nowrap width=\"50%\"", 1, 1, 0},
      {"nowrap width=\"0\"", 1, 1, 0},
      {"width=\"50\"", 1, 1, 0},
      {"nowrap", 1, 1, 0},
  };
  std::string page = "<table><tr>";
  for (const Case& c : cases) page += std::string("<td ") + c.attributes + "></td>";
  ASSERT_EQ(Page(page + "</tr></table>"), 1);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); i++) {
    SCOPED_TRACE(cases[i].attributes);
    const HdocCellRecord& r = F().cells[Made(Find("td", i))];
    EXPECT_EQ(r.rowSpan, cases[i].rowSpan);
    EXPECT_EQ(r.columnSpan, cases[i].columnSpan);
    EXPECT_EQ(r.fixedNoWrap, cases[i].fixedNoWrap);
  }
  // With the observer's flag spans below 1 become 1.
  observer_.flags |= DOC_OBSERVER_SPANS_AT_LEAST_1;
  HdocCellRecord raised{};
  Elem_ReadCellAttributes(&observer_, Find("td", 2), &raised);
  EXPECT_EQ(raised.rowSpan, 1);
  EXPECT_EQ(raised.columnSpan, 2);
}

TEST_F(table_records, ColumnsTakeTheirGroupsProportionalWidth) {
  ASSERT_EQ(Page("<table><colgroup width=\"3*\" span=\"2\"><col/><col width=\"2*\" span=\"4\"/><col width=\"40\"/>"
                 "</colgroup><colgroup width=\"*\"></colgroup><col width=\"*\"/><col/></table>"),
            1);
  struct Expect {
    const char* element;
    int32_t index, span, proportion;
  };
  const Expect expects[] = {{"colgroup", 0, 2, 3}, {"col", 0, 1, 3}, {"col", 1, 4, 2}, {"col", 2, 1, 3},
                            {"colgroup", 1, 1, 1}, {"col", 3, 1, 1}, {"col", 4, 1, -1}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(std::string(e.element) + std::to_string(e.index));
    const HdocColumnRecord& r = F().columns[Made(Find(e.element, e.index))];
    EXPECT_EQ(r.span, e.span);
    EXPECT_EQ(r.proportion, e.proportion);
  }
}

TEST_F(table_records, TablePartsGoToLayoutWithTheirRecordsUnlessTablesArePlain) {
  ASSERT_EQ(Page("<table><caption>c</caption><_x_caption></_x_caption><tbody><tr><th></th></tr></tbody></table>"), 1);
  EXPECT_EQ(F().parts[Made(Find("caption"))].caption, 1);
  EXPECT_EQ(F().parts[Made(Find("_x_caption"))].caption, 2);
  EXPECT_EQ(F().parts[Made(Find("tbody"))].part, HDOC_PART_ROW_GROUP);
  EXPECT_EQ(F().parts[Made(Find("tr"))].part, HDOC_PART_ROW);
  EXPECT_EQ(F().parts[Made(Find("th"))].part, HDOC_PART_CELL);
  EXPECT_EQ(F().calls.size(), 6u);
}

TEST_F(table_records, TableModeOneBuildsNoRecords) {
  F().facts.tableMode = 1;
  ASSERT_EQ(Page("<table border><tr><td>x</td></tr></table>"), 1);
  EXPECT_TRUE(F().calls.empty());
  EXPECT_TRUE(F().rowFlags.empty());
}

TEST_F(table_records, ACellReportsWhatItsContentHolds) {
  struct Case {
    const char* content;
    uint32_t flags, analysed;
  };
  const Case cases[] = {
      {"", CELL_CONTENT_EMPTY, CELL_CONTENT_EMPTY},
      {" \r\n\t", 0, 0},
      {"x", CELL_CONTENT_TEXT, CELL_CONTENT_TEXT},
      {"<b>x</b>", 0, CELL_CONTENT_TEXT},  // outside the analysis the first element ends the walk
      {"<img/>", 0, CELL_CONTENT_IMAGE},
      {"<img/><img/>", 0, CELL_CONTENT_IMAGE | CELL_CONTENT_LARGE_IMAGE},
      {"<table><tr><td>inner</td></tr></table>", 0, CELL_CONTENT_TEXT},
  };
  std::string page = "<table><tr>";
  for (const Case& c : cases) page += std::string("<td>") + c.content + "</td>";
  page += "</tr></table>";
  ASSERT_EQ(Page(page), 1);
  // Images count once they have a layout node; the second image of the sixth cell is large.
  for (int32_t i = 0; i < 3; i++) Hdoc_SetLayoutNode(T(), Find("img", i), 9001 + i);
  F().largeImages.push_back(9003);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); i++) {
    SCOPED_TRACE(cases[i].content);
    const ArenaHandle cell = Find("td", i);
    EXPECT_EQ(F().rowFlags[Made(cell)], cases[i].flags);
    EXPECT_EQ(Elem_CellContentFlags(&observer_, cell, 1), cases[i].analysed);
  }
}

}  // namespace
}  // namespace records
