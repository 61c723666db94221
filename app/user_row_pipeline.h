// Overlaps the steps of a server's users: the caller reads a row from the
// driver, a helper thread evaluates it (and logs what it finds), either
// thread prepares its report line, and the caller writes it. Rows are
// evaluated one at a time and written one at a time, each in the order they
// were read, so the log and the report read exactly as if one thread had
// taken every row through every step. A survey of 300,000 users ran 1.19
// times as fast on SQLite and 1.28 times through the TDS peer with the
// helper as without (bench/results/2026-12-16-devices.txt, row-helper).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/user_survey.h"
#include "thread/thread.h"

class UserRowPipeline {
 public:
  using Evaluate = std::function<void(UserRow&)>;
  using Prepare = std::function<void(UserRow&)>;
  using Write = std::function<void(const UserRow&)>;

  // `evaluate` runs on the helper thread, `write` on the caller's.
  // `prepare` must touch nothing but its row: it runs on the helper while
  // few rows wait for it there, and otherwise on the caller before `write`,
  // so the busier side hands work to the other. When no thread can be
  // started, all three run on the caller's as each row is handed over. The
  // helper ends with the pipeline: what it runs keeps no thread-local
  // objects with destructors, which the Windows build may run after their
  // storage is gone.
  UserRowPipeline(Evaluate evaluate, Prepare prepare, Write write);
  // Evaluates the rows already handed over and writes them (none after a
  // failed write), then ends the helper; a failure met here is not thrown,
  // as the caller is already leaving on one of its own.
  ~UserRowPipeline();

  UserRowPipeline(const UserRowPipeline&) = delete;
  UserRowPipeline& operator=(const UserRowPipeline&) = delete;

  // The slot for the next row, to be filled and handed over with Commit.
  // Writes the rows evaluated so far, and may wait for the helper to finish
  // some. Throws what `evaluate` or `write` threw; after a failure of
  // `evaluate` the rows behind it are neither evaluated nor written, and
  // after a failed `write` no later row is written (and, from then on, none
  // is evaluated).
  UserRow& NextSlot();
  void Commit();
  // Hands over what is filled and returns once every row is evaluated and
  // written. Throws like NextSlot.
  void Finish();

  // Rows handed to the helper at a time.
  static constexpr size_t kBatchRows = 128;

 private:
  struct Batch;
  class Helper;

  void Run();
  void HandOver();
  // Writes the rows of the batches the helper is done with, in order; with
  // `untilIdle`, until the helper holds none.
  void WriteDone(bool untilIdle);

  Evaluate evaluate_;
  Prepare prepare_;
  Write write_;
  std::vector<std::unique_ptr<Batch>> batches_;
  Batch* filling_ = nullptr;  // the caller's only
  bool inline_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> handedOver_;  // waiting for the helper, in order
  size_t evaluating_ = 0;          // batches the helper has taken
  std::deque<Batch*> done_;        // evaluated, waiting to be written
  std::vector<Batch*> free_;
  std::exception_ptr failure_;
  bool closing_ = false;
  bool writeFailed_ = false;  // the caller's only

  std::unique_ptr<Helper> helper_;
};
