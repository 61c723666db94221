// Overlaps the reading of a server's users with everything that follows it.
// The caller reads the rows from the driver a page at a time, each field
// written by the driver straight into the page (DBResultSet::TakeRows), and
// hands the page over; a helper thread takes each page's rows through every
// later step (taking them apart, evaluating them, logging what it finds,
// writing their report lines), page after page in the order they were read,
// so that the log and the report read exactly as if one thread had taken
// every row through every step. The thread that reads the driver does no
// other work per row. A survey of 300,000 users through the TDS peer ran
// 1.36 times as fast with the helper as without
// (bench/results/2026-12-18-devices-pages.txt, row-helper).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "thread/thread.h"

class DBRowPage;

class UserRowPipeline {
 public:
  // Takes every row of a page through the steps after reading, in order.
  // Runs on the helper, or on the caller's thread when no thread can be
  // started. It keeps no thread-local objects with destructors, which the
  // Windows build may run after their storage is gone.
  using Process = std::function<void(DBRowPage&)>;

  explicit UserRowPipeline(Process process);
  // Takes the pages already handed over (and one that was being filled)
  // through `process`, then ends the helper; a failure met here is not
  // thrown, as the caller is already leaving on one of its own.
  ~UserRowPipeline();

  UserRowPipeline(const UserRowPipeline&) = delete;
  UserRowPipeline& operator=(const UserRowPipeline&) = delete;

  // An empty page for the next rows (the one being filled, if any), to be
  // handed over with HandOver. May wait for the helper to give a page back.
  // Throws what `process` threw; after such a failure no later page is
  // processed.
  DBRowPage& NextPage();
  // Hands over the page being filled; an empty one is simply kept.
  void HandOver();
  // Hands over what is filled and returns once every page is through.
  // Throws like NextPage.
  void Finish();

  // Rows read into a page before it is handed over. Each hand-over may
  // wake the other side from sleep, which on a virtual machine costs far
  // more than a few rows' work: with 16 pages of 128 rows a survey of
  // 1,000,000 users through the TDS peer took 1.09 times as long (the same
  // build's spread in that run: 0.03;
  // bench/results/2026-12-18-devices-page-size.txt, small-pages).
  static constexpr size_t kPageRows = 1024;

 private:
  class Helper;

  void Run();

  Process process_;
  std::vector<std::unique_ptr<DBRowPage>> pages_;
  DBRowPage* filling_ = nullptr;  // the caller's only
  bool inline_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<DBRowPage*> handedOver_;  // waiting for the helper, in order
  bool busy_ = false;                  // the helper is processing a page
  std::vector<DBRowPage*> free_;
  std::exception_ptr failure_;
  bool closing_ = false;

  std::unique_ptr<Helper> helper_;
};
