// The stand-in's cell storage: short texts in the cell, long ones in a store that never moves
// them, sharing on copy, room given back when overwritten texts outweigh the live ones, and
// stretches filled apart and joined.

#include "host/cell_texts.h"

#include <gtest/gtest.h>

#include <stdexcept>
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

// Parts whose stretches hold room they do not fill, of lengths that put the joins at every
// offset in a word of flags, join to the table that appending the same texts makes, and that
// table then sets, shares, reorders and compacts as any other.
TEST(CellTexts, PartsFilledApartJoinAsOneTable) {
  const std::vector<std::size_t> room = {70, 0, 5, 130, 64, 1, 200};
  const std::vector<std::size_t> filled = {67, 0, 5, 1, 64, 0, 129};
  const auto text = [](std::size_t n) {
    return n % 3 == 0 ? std::string(20 + n % 7, static_cast<char>('a' + n % 26))
                      : std::to_string(n);
  };
  CellTexts joined(1);
  std::size_t total = 0;
  for (const std::size_t r : room) total += r;
  joined.MakeRoomForParts(total);
  std::vector<CellTexts::Part> parts;
  for (std::size_t k = 0, first = 0; k < room.size(); first += room[k], ++k) {
    parts.push_back(joined.StartPart(first, room[k]));
  }
  CellTexts appended(1);
  for (std::size_t k = 0, n = 0; k < parts.size(); ++k) {
    for (std::size_t i = 0; i < filled[k]; ++i, ++n) {
      parts[k].Append(text(n));
      appended.Append(text(n));
    }
  }
  EXPECT_THROW(parts[2].Append("past the stretch"), std::length_error);
  EXPECT_THROW(joined.StartPart(total - 1, 2), std::out_of_range);
  joined.JoinParts(parts);
  ASSERT_EQ(joined.cellCount(), appended.cellCount());
  EXPECT_EQ(joined.Rows(), appended.Rows());

  for (CellTexts* cells : {&joined, &appended}) {
    cells->Set(3, "a text set after the join");
    cells->Share(4, 0);
    cells->Reorder([n = cells->cellCount()](std::size_t i) { return n - 1 - i; }, 1);
  }
  EXPECT_EQ(joined.Rows(), appended.Rows());
  EXPECT_EQ(joined.WorthCompacting(), appended.WorthCompacting());
  joined.Compact();
  EXPECT_EQ(joined.Rows(), appended.Rows());
}

}  // namespace
