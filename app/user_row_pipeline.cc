#include "app/user_row_pipeline.h"

#include <utility>

namespace {

// Enough batches to ride out a few milliseconds in which one side does not
// run (the helper shares its core with the logging thread); few enough that
// the rows held stay small.
constexpr size_t kBatchCount = 16;
// The helper prepares rows only while no more batches than this wait for
// it: beyond that it is the one behind.
constexpr size_t kHelperBehind = 2;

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

struct UserRowPipeline::Batch {
  std::unique_ptr<UserRow[]> rows{new UserRow[kBatchRows]};
  size_t count = 0;      // rows filled
  size_t evaluated = 0;  // rows evaluated in full, from the first
  bool prepared = false;  // the evaluated rows are prepared too
};

UserRowPipeline::UserRowPipeline(Evaluate evaluate, Prepare prepare, Write write)
    : evaluate_(std::move(evaluate)), prepare_(std::move(prepare)), write_(std::move(write)) {
  for (size_t i = 0; i < kBatchCount; ++i) {
    batches_.push_back(std::make_unique<Batch>());
    free_.push_back(batches_.back().get());
  }
  helper_ = std::make_unique<Helper>(this);
  if (!helper_->Start()) {
    helper_.reset();
    inline_ = true;
  }
}

UserRowPipeline::~UserRowPipeline() {
  if (inline_) return;
  if (filling_ != nullptr && filling_->count > 0) HandOver();
  try {
    WriteDone(true);
  } catch (...) {
    // The caller is unwinding from a failure of its own, which is the one
    // it reports.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  helper_->Stop();
  helper_.reset();
}

UserRow& UserRowPipeline::NextSlot() {
  if (filling_ == nullptr) {
    if (inline_) {
      filling_ = free_.back();
    } else {
      // Every batch may be waiting to be written: writing them is what
      // frees one.
      for (;;) {
        WriteDone(false);
        std::unique_lock<std::mutex> lock(mutex_);
        if (failure_ != nullptr) std::rethrow_exception(failure_);
        changed_.wait(lock, [this] { return !free_.empty() || !done_.empty() || failure_ != nullptr; });
        if (failure_ != nullptr) std::rethrow_exception(failure_);
        if (free_.empty()) continue;
        filling_ = free_.back();
        free_.pop_back();
        break;
      }
    }
    filling_->count = 0;
  }
  return filling_->rows[filling_->count];
}

void UserRowPipeline::Commit() {
  if (inline_) {
    // Nothing to overlap with: the row goes through at once.
    UserRow& row = filling_->rows[0];
    evaluate_(row);
    prepare_(row);
    write_(row);
    return;
  }
  if (++filling_->count == kBatchRows) HandOver();
}

void UserRowPipeline::Finish() {
  if (inline_) return;
  if (filling_ != nullptr) {
    if (filling_->count > 0) {
      HandOver();
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(filling_);
      filling_ = nullptr;
    }
  }
  WriteDone(true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

void UserRowPipeline::HandOver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOver_.push_back(filling_);
  }
  filling_ = nullptr;
  changed_.notify_all();
}

void UserRowPipeline::WriteDone(bool untilIdle) {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (untilIdle) {
        changed_.wait(lock, [this] { return !done_.empty() || (handedOver_.empty() && evaluating_ == 0); });
      }
      if (done_.empty()) return;
      batch = done_.front();
      done_.pop_front();
    }
    // Given back even when a write throws: the caller may still need the
    // batch for the rows it has yet to hand over.
    struct GiveBack {
      UserRowPipeline* self;
      Batch* batch;
      ~GiveBack() {
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          self->free_.push_back(batch);
        }
        self->changed_.notify_all();
      }
    } giveBack{this, batch};
    // After a failed write the report is broken: the rows behind it go no
    // further, so what was written is exactly the rows before it.
    if (writeFailed_) continue;
    try {
      for (size_t i = 0; i < batch->evaluated; ++i) {
        if (!batch->prepared) prepare_(batch->rows[i]);
        write_(batch->rows[i]);
      }
    } catch (...) {
      writeFailed_ = true;
      {
        // The helper evaluates nothing more, and the caller's next call
        // throws this failure, unless an evaluation failed first.
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_ == nullptr) failure_ = std::current_exception();
      }
      throw;
    }
  }
}

void UserRowPipeline::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !handedOver_.empty() || closing_; });
    if (handedOver_.empty()) return;
    Batch* batch = handedOver_.front();
    handedOver_.pop_front();
    ++evaluating_;
    const bool failed = failure_ != nullptr;
    lock.unlock();
    std::exception_ptr thrown;
    batch->evaluated = 0;
    batch->prepared = false;
    if (!failed) {
      try {
        for (; batch->evaluated < batch->count; ++batch->evaluated) evaluate_(batch->rows[batch->evaluated]);
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    if (thrown == nullptr && handedOver_.size() <= kHelperBehind) {
      // The helper keeps up, so it takes the caller's next step for this
      // batch.
      lock.unlock();
      try {
        for (size_t i = 0; i < batch->evaluated; ++i) prepare_(batch->rows[i]);
        batch->prepared = true;
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
    }
    --evaluating_;
    if (thrown != nullptr) failure_ = thrown;
    done_.push_back(batch);
    changed_.notify_all();
  }
}
