#include "app/user_row_pipeline.h"

#include <utility>

#include "db/db_row_page.h"

namespace {

// Enough pages to ride out some milliseconds in which one side does not
// run (the helper shares its core with the logging thread); few enough that
// the rows held stay near 2 MB however many users a server has (a page of
// the users query holds about 450 bytes a row).
constexpr size_t kPageCount = 4;

}  // namespace

// The helper thread, announced to the thread registry like every worker.
class UserRowPipeline::Helper : public Thread {
 public:
  explicit Helper(UserRowPipeline* pipeline) : Thread("UserRowHelper"), pipeline_(pipeline) {}
  ~Helper() override { Stop(); }
  void Run() override { pipeline_->Run(); }

 private:
  UserRowPipeline* pipeline_;
};

UserRowPipeline::UserRowPipeline(Process process) : process_(std::move(process)) {
  for (size_t i = 0; i < kPageCount; ++i) {
    pages_.push_back(std::make_unique<DBRowPage>());
    free_.push_back(pages_.back().get());
  }
  helper_ = std::make_unique<Helper>(this);
  if (!helper_->Start()) {
    helper_.reset();
    inline_ = true;
  }
}

UserRowPipeline::~UserRowPipeline() {
  if (inline_) {
    if (filling_ != nullptr && filling_->Rows() > 0) {
      try {
        process_(*filling_);
      } catch (...) {
        // The caller's own failure is the one it reports.
      }
    }
    return;
  }
  HandOver();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handedOver_.empty() && !busy_; });
    closing_ = true;
  }
  changed_.notify_all();
  helper_->Stop();
  helper_.reset();
}

DBRowPage& UserRowPipeline::NextPage() {
  if (filling_ == nullptr) {
    if (inline_) {
      filling_ = pages_.front().get();
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty() || failure_ != nullptr; });
      if (failure_ != nullptr) std::rethrow_exception(failure_);
      filling_ = free_.back();
      free_.pop_back();
    }
    filling_->Clear();
  }
  return *filling_;
}

void UserRowPipeline::HandOver() {
  if (filling_ == nullptr || filling_->Rows() == 0) return;
  DBRowPage* page = filling_;
  filling_ = nullptr;
  if (inline_) {
    // Nothing to overlap with: the rows go through at once.
    process_(*page);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOver_.push_back(page);
  }
  changed_.notify_all();
}

void UserRowPipeline::Finish() {
  HandOver();
  if (inline_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return (handedOver_.empty() && !busy_) || failure_ != nullptr; });
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

void UserRowPipeline::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !handedOver_.empty() || closing_; });
    if (handedOver_.empty()) return;
    DBRowPage* page = handedOver_.front();
    handedOver_.pop_front();
    // After a failure the rows behind it go no further.
    const bool skip = failure_ != nullptr;
    busy_ = true;
    lock.unlock();
    std::exception_ptr thrown;
    if (!skip) {
      try {
        process_(*page);
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    busy_ = false;
    if (thrown != nullptr && failure_ == nullptr) failure_ = thrown;
    free_.push_back(page);
    changed_.notify_all();
  }
}
