// The stand-in's cell storage: short texts in the cell, long ones in a store that never moves
// them, sharing on copy, and room given back when overwritten texts outweigh the live ones.

#include "host/cell_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using standin::CellTexts;

TEST(CellTexts, KeepsTextsOfEveryLengthAroundTheCellsOwnRoom) {
  // 7 bytes fit in the cell with their NUL; 8 go to the store.
  std::vector<std::string> texts;
  for (std::size_t length : {0, 1, 6, 7, 8, 9, 15, 16, 300, 5000}) {
    texts.push_back(std::string(length, static_cast<char>('a' + length % 26)));
  }
  CellTexts cells(2);
  for (const std::string& text : texts) {
    cells.Append(text);
    cells.Append(text + "!");
  }
  ASSERT_EQ(cells.rowCount(), texts.size());
  for (std::size_t r = 0; r < texts.size(); ++r) {
    EXPECT_EQ(cells.Text(r, 0), texts[r]);
    EXPECT_EQ(cells.Text(r, 1), texts[r] + "!");
  }
  // A stored text stays where it is however many follow it.
  const char* const longText = cells.Text(texts.size() - 1, 0);
  for (int i = 0; i < 2000; ++i) cells.Append(std::string(100, 'x'));
  EXPECT_EQ(cells.Text(texts.size() - 1, 0), longText);
}

TEST(CellTexts, SetAndShareGiveEachCellItsOwnTextAfterward) {
  CellTexts cells = CellTexts::FromRows(1, {{"short"}, {"a longer text"}, {"x"}});
  cells.Share(2, 1);  // a stored text, shared
  cells.Share(0, 2);
  cells.Set(1, "now short");
  EXPECT_EQ(cells.Rows(), (std::vector<std::vector<std::string>>{
                              {"a longer text"}, {"now short"}, {"a longer text"}}));
  // A cell set to its own text, short or stored, keeps it.
  cells.Set(0, cells.Text(0));
  cells.Set(1, "tiny");
  cells.Set(1, cells.Text(1));
  EXPECT_EQ(cells.Rows(), (std::vector<std::vector<std::string>>{
                              {"a longer text"}, {"tiny"}, {"a longer text"}}));
}

TEST(CellTexts, ReorderLaysColumnsOutAsRows) {
  // Three columns given one after the other, as JSON by columns holds them: laying them out as
  // rows is one cycle of four cells and two that stay, so the moves along a cycle show.
  CellTexts values;
  for (const char* text : {"a1", "a2 and more", "b1 and more", "b2", "c1", "c2 and more"}) {
    values.Append(text);
  }
  const std::size_t order[] = {0, 2, 4, 1, 3, 5};
  values.Reorder([&](std::size_t i) { return order[i]; }, 3);
  EXPECT_EQ(values.Rows(), (std::vector<std::vector<std::string>>{
                               {"a1", "b1 and more", "c1"}, {"a2 and more", "b2", "c2 and more"}}));
}

TEST(CellTexts, ReorderRefusesAnOrderThatIsNoPermutationAndLosesNothing) {
  CellTexts values(2);
  for (const char* text : {"a", "b and more", "c", "d"}) values.Append(text);
  const std::size_t twice[] = {1, 0, 1, 3};    // cell 1 taken twice, cell 2 never
  const std::size_t outside[] = {1, 0, 3, 4};  // a cell past the end
  for (const std::size_t* order : {twice, outside}) {
    EXPECT_THROW(values.Reorder([&](std::size_t i) { return order[i]; }, 2), std::invalid_argument);
    EXPECT_EQ(values.Rows(),
              (std::vector<std::vector<std::string>>{{"a", "b and more"}, {"c", "d"}}));
  }
}

TEST(CellTexts, CompactingGivesBackWhatOverwrittenTextsHeld) {
  CellTexts cells(1);
  for (int r = 0; r < 1000; ++r) cells.Append(std::string(100, 'a'));
  const std::size_t first = cells.storeBytes();
  for (int round = 0; round < 60; ++round) {
    for (std::size_t r = 0; r < 1000; ++r) cells.Set(r, std::string(100, 'b' + round % 20).c_str());
  }
  ASSERT_TRUE(cells.WorthCompacting());
  cells.Compact();
  EXPECT_FALSE(cells.WorthCompacting());
  EXPECT_LE(cells.storeBytes(), 2 * first);
  for (std::size_t r = 0; r < 1000; ++r) EXPECT_EQ(cells.Text(r), std::string(100, 'b' + 59 % 20));
}

}  // namespace
