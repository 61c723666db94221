#include "app/user_row_pipeline.h"

#include <utility>

#include "db/db_row_page.h"

// The helper thread, announced to the thread registry like every worker.
class UserRowPipeline::Helper : public Thread {
 public:
  explicit Helper(UserRowPipeline* pipeline) : Thread("UserRowHelper"), pipeline_(pipeline) {}
  ~Helper() override { Stop(); }
  void Run() override { pipeline_->Run(); }

 private:
  UserRowPipeline* pipeline_;
};

UserRowPipeline::UserRowPipeline(Process process) : UserRowPipeline(nullptr, std::move(process)) {}

UserRowPipeline::UserRowPipeline(Prepare prepare, Process process)
    : prepare_(std::move(prepare)), process_(std::move(process)) {
  for (size_t slot = 0; slot < kPageCount; ++slot) {
    pages_.push_back(std::make_unique<DBRowPage>());
    free_.push_back(kPageCount - 1 - slot);  // slot 0 is taken first
  }
  helper_ = std::make_unique<Helper>(this);
  if (!helper_->Start()) {
    helper_.reset();
    inline_ = true;
  }
}

UserRowPipeline::~UserRowPipeline() {
  try {
    HandOver();
  } catch (...) {
    // The caller's own failure is the one it reports.
  }
  if (inline_) return;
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
  if (filling_ == kNone) {
    if (inline_) {
      filling_ = 0;
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty() || failure_ != nullptr; });
      if (failure_ != nullptr) std::rethrow_exception(failure_);
      filling_ = free_.back();
      free_.pop_back();
    }
    pages_[filling_]->Clear();
  }
  return *pages_[filling_];
}

void UserRowPipeline::HandOver() {
  if (filling_ == kNone || pages_[filling_]->Rows() == 0) return;
  const size_t slot = filling_;
  filling_ = kNone;
  DBRowPage& page = *pages_[slot];
  bool prepareHere = inline_;
  if (!inline_ && prepare_) {
    std::lock_guard<std::mutex> lock(mutex_);
    prepareHere = !handedOver_.empty();
  }
  try {
    if (prepareHere && prepare_) prepare_(page, slot);
  } catch (...) {
    if (!inline_) {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(slot);
    }
    throw;
  }
  if (inline_) {
    // Nothing to overlap with: the rows go through at once.
    process_(page, slot);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOver_.push_back({slot, prepareHere});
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
    const Handed handed = handedOver_.front();
    const size_t slot = handed.slot;
    handedOver_.pop_front();
    // After a failure the rows behind it go no further.
    const bool skip = failure_ != nullptr;
    busy_ = true;
    lock.unlock();
    std::exception_ptr thrown;
    if (!skip) {
      try {
        if (!handed.prepared && prepare_) prepare_(*pages_[slot], slot);
        process_(*pages_[slot], slot);
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    busy_ = false;
    if (thrown != nullptr && failure_ == nullptr) failure_ = thrown;
    free_.push_back(slot);
    changed_.notify_all();
  }
}
