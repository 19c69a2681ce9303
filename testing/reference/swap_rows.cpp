#include "testing/reference/swap_rows.h"

#include <cstddef>
#include <vector>

#include "testing/reference/text_copy.h"

namespace tindral_test {

namespace {

// Writes are numbered in the order they are made: write 2k puts row b's text of column k+1 into
// row a, write 2k+1 puts row a's into row b. originals[w] is the text that write w replaced.
int RowOfWrite(int write, int a, int b) { return write % 2 == 0 ? a : b; }
int ColumnOfWrite(int write) { return write / 2 + 1; }

// Puts back the cells of the first `writesStarted` writes, latest first. Called only from a
// catch block: a failure here is swallowed, so the original exception is the one that goes on.
void PutBack(CCFXQuery* query, int a, int b, const std::vector<TextCopy>& originals,
             int writesStarted) {
  for (int write = writesStarted - 1; write >= 0; --write) {
    try {
      query->SetData(RowOfWrite(write, a, b), ColumnOfWrite(write),
                     originals[static_cast<std::size_t>(write)].get());
    } catch (...) {
      // Nothing more can be done for this cell; the others are still put back.
    }
  }
}

}  // namespace

void SwapRows(CCFXQuery* query, int a, int b, int columnCount) {
  std::vector<TextCopy> cellCopies;
  cellCopies.reserve(2 * static_cast<std::size_t>(columnCount));
  SwapRows(query, a, b, columnCount, cellCopies);
}

void SwapRows(CCFXQuery* query, int a, int b, int columnCount, std::vector<TextCopy>& originals) {
  // Both texts of a column are copied before either is written, and every copy is kept until
  // the whole exchange is done, so putting back needs no new copy.
  originals.clear();
  int writesStarted = 0;
  try {
    for (int column = 1; column <= columnCount; ++column) {
      originals.push_back(CopyText(query->GetData(a, column)));
      originals.push_back(CopyText(query->GetData(b, column)));
      const char* textOfA = originals[originals.size() - 2].get();
      const char* textOfB = originals.back().get();
      ++writesStarted;
      query->SetData(a, column, textOfB);
      ++writesStarted;
      query->SetData(b, column, textOfA);
    }
  } catch (...) {
    // A write that raised may or may not have taken effect; putting its cell back is harmless.
    PutBack(query, a, b, originals, writesStarted);
    originals.clear();
    throw;
  }
  originals.clear();
}

}  // namespace tindral_test
