#include "app/user_row_pipeline.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_row_page.h"

namespace {

constexpr int32_t kPage = static_cast<int32_t>(UserRowPipeline::kPageRows);

// One row as a result set would read it: its number.
void AppendId(DBRowPage& page, int32_t id) {
  os::ado::Row row(1);
  row[0].value.SetInt32(id);
  row[0].actualSize = sizeof(int32_t);
  page.Storage().AppendRow(row);
}

// Reads rows 0..count-1 into pages as a result set would, each row holding
// its number, and hands each page over. `pause` runs before every row.
void Feed(UserRowPipeline& pipeline, int32_t count, const std::function<void(int32_t)>& pause = nullptr) {
  for (int32_t i = 0; i < count;) {
    DBRowPage& page = pipeline.NextPage();
    for (int32_t n = 0; n < kPage && i < count; ++n, ++i) {
      if (pause) pause(i);
      AppendId(page, i);
    }
    pipeline.HandOver();
  }
}

// Takes a page's rows through in order, noting each one's number; the row
// `failing` throws instead.
UserRowPipeline::Process Note(std::vector<int32_t>* seen, int32_t failing = -1) {
  return [seen, failing](DBRowPage& page) {
    for (size_t i = 0; i < page.Rows(); ++i) {
      int64_t id = -1;
      EXPECT_TRUE(page.GetInt64At(i, 0, &id)) << page.GetLastErrorText();
      if (id == failing) throw std::runtime_error("bad row");
      seen->push_back(static_cast<int32_t>(id));
    }
  };
}

std::vector<int32_t> Upto(int32_t count) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(i);
  return ids;
}

TEST(UserRowPipelineTest, EveryRowIsTakenThroughOnTheHelperInOrder) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int32_t count : {0, 1, kPage - 1, kPage, kPage + 1, 40 * kPage + 7}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> seen;
    bool onCaller = false;
    UserRowPipeline::Process note = Note(&seen);
    UserRowPipeline pipeline([&](DBRowPage& page) {
      onCaller |= std::this_thread::get_id() == caller;
      note(page);
    });
    Feed(pipeline, count);
    pipeline.Finish();
    // Finish returns only once every row is through.
    EXPECT_EQ(seen, Upto(count));
    EXPECT_FALSE(onCaller);
  }
}

// Pages go round: whichever side is slower, the other waits for it, and
// every row still comes through once, in order.
TEST(UserRowPipelineTest, RowsComeThroughInOrderWhicheverSideIsSlower) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  for (bool helperSlow : {true, false}) {
    SCOPED_TRACE(helperSlow);
    std::vector<int32_t> seen;
    UserRowPipeline::Process note = Note(&seen);
    UserRowPipeline pipeline([&](DBRowPage& page) {
      if (helperSlow) pause();
      note(page);
    });
    Feed(pipeline, 40 * kPage + 3, [&](int32_t i) {
      if (!helperSlow && i % kPage == 0) pause();
    });
    pipeline.Finish();
    EXPECT_EQ(seen, Upto(40 * kPage + 3));
  }
}

TEST(UserRowPipelineTest, FailureIsThrownToTheCallerAndStopsTheRowsBehindIt) {
  // The failing row in the first page, first in a later one, and in the
  // last, partly filled one.
  for (int32_t failing : {5, 2 * kPage, 30 * kPage + 2}) {
    SCOPED_TRACE(failing);
    std::vector<int32_t> seen;
    bool thrown = false;
    try {
      UserRowPipeline pipeline(Note(&seen, failing));
      Feed(pipeline, 30 * kPage + 5);
      pipeline.Finish();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "bad row");
    }
    EXPECT_TRUE(thrown);
    // The rows before it are through by the time the caller handles the
    // failure; none from it on.
    EXPECT_EQ(seen, Upto(failing));
  }
}

// A caller leaving on a failure of its own (a cursor that breaks part-way
// through a page) still sees every row it read before it taken through,
// those of the page it was filling included.
TEST(UserRowPipelineTest, LeavingWithoutFinishStillTakesTheReadRowsThrough) {
  for (int32_t read : {0, 3 * kPage, 3 * kPage + 9}) {
    SCOPED_TRACE(read);
    std::vector<int32_t> seen;
    try {
      UserRowPipeline pipeline(Note(&seen));
      Feed(pipeline, read - read % kPage);
      DBRowPage& page = pipeline.NextPage();
      for (int32_t i = read - read % kPage; i < read; ++i) AppendId(page, i);
      throw std::runtime_error("cursor failed");
    } catch (const std::runtime_error&) {
      EXPECT_EQ(seen, Upto(read));
    }
  }
}

}  // namespace
