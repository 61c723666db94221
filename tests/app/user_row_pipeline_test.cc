#include "app/user_row_pipeline.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kBatch = static_cast<int32_t>(UserRowPipeline::kBatchRows);

// Fills rows 0..count-1 through the pipeline, each row carrying its number
// as the user Id.
void Feed(UserRowPipeline& pipeline, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    pipeline.NextSlot().columns.userId = i;
    pipeline.Commit();
  }
}

// Prepares a row's line from its values, as the survey does; it may run on
// either thread.
void PrepareLine(UserRow& row) { row.reportLine = row.values.account + ";line"; }

// Leaves rows as they are.
void Nothing(UserRow&) {}

std::vector<int32_t> Upto(int32_t count) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(i);
  return ids;
}

TEST(UserRowPipelineTest, EveryRowIsEvaluatedOnTheHelperAndWrittenOnTheCallerInOrder) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int32_t count : {0, 1, kBatch - 1, kBatch, kBatch + 1, 40 * kBatch + 7}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> evaluated;
    std::vector<int32_t> written;
    bool evaluatedOnCaller = false;
    bool writtenElsewhere = false;
    {
      UserRowPipeline pipeline(
          [&](UserRow& row) {
            evaluatedOnCaller |= std::this_thread::get_id() == caller;
            evaluated.push_back(row.columns.userId);
            row.values.account = "user" + std::to_string(row.columns.userId);
            // A line left from the slot's last row must not survive.
            row.reportLine = "stale";
          },
          PrepareLine,
          [&](const UserRow& row) {
            writtenElsewhere |= std::this_thread::get_id() != caller;
            EXPECT_EQ(row.reportLine, "user" + std::to_string(row.columns.userId) + ";line");
            written.push_back(row.columns.userId);
          });
      Feed(pipeline, count);
      pipeline.Finish();
      // Finish returns only once every row is through.
      EXPECT_EQ(written, Upto(count));
    }
    EXPECT_EQ(evaluated, Upto(count));
    EXPECT_FALSE(evaluatedOnCaller);
    EXPECT_FALSE(writtenElsewhere);
  }
}

// A slow start to every batch lets the caller fill all the others, so that
// at times every batch waits to be written while the caller asks for a
// slot: writing them must be what frees one.
TEST(UserRowPipelineTest, CallerWritesFinishedBatchesWhenAllAreWaitingForIt) {
  std::vector<int32_t> written;
  UserRowPipeline pipeline(
      [](UserRow& row) {
        if (row.columns.userId % kBatch == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      Nothing, [&](const UserRow& row) { written.push_back(row.columns.userId); });
  Feed(pipeline, 40 * kBatch + 3);
  pipeline.Finish();
  EXPECT_EQ(written, Upto(40 * kBatch + 3));
}

// The report line is prepared by whichever side has room: the helper while
// it keeps up, the caller while the helper is behind. Either way each row
// carries its own line when it is written.
TEST(UserRowPipelineTest, LinesAreRightWhicheverSidePreparesThem) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  for (bool helperSlow : {true, false}) {
    SCOPED_TRACE(helperSlow);
    std::vector<int32_t> written;
    UserRowPipeline pipeline(
        [&](UserRow& row) {
          row.values.account = std::to_string(row.columns.userId);
          if (helperSlow && row.columns.userId % 16 == 0) pause();
        },
        PrepareLine,
        [&](const UserRow& row) {
          EXPECT_EQ(row.reportLine, std::to_string(row.columns.userId) + ";line");
          written.push_back(row.columns.userId);
        });
    for (int32_t i = 0; i < 40 * kBatch; ++i) {
      if (!helperSlow && i % 16 == 0) pause();
      pipeline.NextSlot().columns.userId = i;
      pipeline.Commit();
    }
    pipeline.Finish();
    EXPECT_EQ(written, Upto(40 * kBatch));
  }
}

TEST(UserRowPipelineTest, FailedEvaluationIsThrownToTheCallerAndStopsTheRowsBehindIt) {
  // The failing row in the first batch, first in a later one, and in the
  // last, partly filled one.
  for (int32_t failing : {5, 2 * kBatch, 30 * kBatch + 2}) {
    SCOPED_TRACE(failing);
    std::vector<int32_t> written;
    bool thrown = false;
    try {
      UserRowPipeline pipeline(
          [failing](UserRow& row) {
            if (row.columns.userId == failing) throw std::runtime_error("bad row");
          },
          Nothing, [&](const UserRow& row) { written.push_back(row.columns.userId); });
      Feed(pipeline, 30 * kBatch + 5);
      pipeline.Finish();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "bad row");
    }
    EXPECT_TRUE(thrown);
    // The rows before it are written, by the time the caller handles the
    // failure; none from it on.
    EXPECT_EQ(written, Upto(failing));
  }
}

// A failed write ends the report where it failed: the rows before it are
// written, the failing one was tried once, and nothing behind it is written,
// neither from the rest of its batch nor from later ones, whether the caller
// meets the failure in NextSlot (and leaves through the destructor) or in
// Finish.
TEST(UserRowPipelineTest, FailedWriteIsThrownToTheCallerAndNothingBehindItIsWritten) {
  for (int32_t failing : {3, kBatch + 3, 4 * kBatch - 1}) {
    SCOPED_TRACE(failing);
    std::vector<int32_t> written;
    int32_t tried = 0;
    bool thrown = false;
    try {
      UserRowPipeline pipeline(Nothing, Nothing, [&](const UserRow& row) {
        ++tried;
        if (row.columns.userId == failing) throw std::runtime_error("disk full");
        written.push_back(row.columns.userId);
      });
      Feed(pipeline, 4 * kBatch);
      pipeline.Finish();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(written, Upto(failing));
    EXPECT_EQ(tried, failing + 1);
  }
}

// A caller leaving on a failure of its own (a cursor that breaks) still sees
// the rows it read before it evaluated and written when it handles it.
TEST(UserRowPipelineTest, LeavingWithoutFinishStillTakesTheHandedRowsThrough) {
  std::vector<int32_t> written;
  try {
    UserRowPipeline pipeline(Nothing, Nothing, [&](const UserRow& row) { written.push_back(row.columns.userId); });
    Feed(pipeline, 3 * kBatch + 9);
    throw std::runtime_error("cursor failed");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(written, Upto(3 * kBatch + 9));
  }
}

}  // namespace
