// The log file: names (plain, daily, numbered), directory creation, the head
// lines of each newly opened file, one line per record, the size limit (wrap
// to the start or roll to the next number), the end marker and the encoding
// header. Lines are gathered per batch and written with one system call at
// Flush (or before the file moves or closes). Runs on the logging thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "log/log_sink.h"
#include "log/logger_config.h"
#include "port/clock.h"
#include "port/file_system.h"

class LogFileHead;
class LogFileHeadWriter;
class Timer;

// The source of "now" in local calendar time; tests put in their own.
using LogClock = os::SystemTime (*)();

class LogFileSink : public LogSink {
 public:
  static constexpr const char* kEndMarker = "====== END OF LOG ======";

  // `head` (lines at the head of each file) and `midnightTimer` (armed for ten seconds
  // past the next local midnight at each open) may be null.
  LogFileSink(const LoggerConfig& config, LogClock clock = &os::LocalTime, LogFileHead* head = nullptr,
              Timer* midnightTimer = nullptr);
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  void Open() override;
  void Write(const LogRecord& record) override;
  // Writes the gathered lines at once. A failed write drops them, gives
  // their place to the next lines and marks WriteFailed.
  void Flush() override;
  void Close() override;

  // Close, then open; true when a file is open afterwards.
  bool Reopen();

  // Where the registered head's lines go as they are made (see
  // LogFileHeadScope); null queues them.
  void SetHeadWriter(LogFileHeadWriter* writer) { headWriter_ = writer; }
  // The next open leaves the registered head's lines (the slowest to
  // gather) for WriteHeldHead, so that the logger can let its caller go on
  // while they are written; with a head writer they still come before
  // every record queued meanwhile.
  void HoldHead() { holdHead_ = true; }
  void WriteHeldHead();

  // The next open writes through `file`, already open for reading and
  // writing under the configured name, instead of opening that name again;
  // later opens (midnight) go by name.
  void Adopt(os::FilePtr file) { adopted_ = std::move(file); }
  // True once an open or a line write of this sink has failed.
  bool Failed() const { return failed_; }

  // Formats one line without a level test and gathers it for the next
  // Flush. Returns the file position after it, or -1 when no file is open.
  int64_t WriteLine(const os::SystemTime& time, uint32_t threadId, int32_t level, const std::u16string& message,
                    uint32_t eventId, const std::u16string& source);
  int64_t WriteLine(const os::SystemTime& time, uint32_t threadId, int32_t level, const WideText& message,
                    uint32_t eventId, const WideText& source);

  bool IsOpen() const { return file_ != nullptr; }
  // True once a write of the file opened last has failed.
  bool WriteFailed() const { return writeFailed_; }
  // Local midnight of the day the file was (re)opened.
  const os::SystemTime& LogFileDay() const { return logFileDay_; }
  // The name of the file opened last.
  const std::string& FileName() const { return fileName_; }

  // -1 empty, 0 no byte-order mark, 1 "UTF-8" header, 2 "UTF-16BE" header,
  // -2 a byte-order mark followed by anything else. Leaves the position at 0.
  static int ReadEncodingHeader(FILE* file);

 private:
  void OpenFile(bool replacement);
  // WriteLine for the one-byte encoding.
  int64_t WriteByteLine(const os::SystemTime& time, uint32_t threadId, int32_t level, const WideText& message,
                        uint32_t eventId, const WideText& source);
  // Room for a line's prefix: a record number of 20 digits, six time fields
  // of five and a thread id of eight take 74 bytes.
  static constexpr size_t kPrefixRoom = 96;
  // Writes the line's prefix, "[%05lu] (%02d/%02d %02d:%02d:%02d.%03d):{0x%X} ",
  // as bytes at `out` (room for kPrefixRoom) and returns its end: the one
  // composition for both the one-byte and the UTF-16 line.
  char* PutPrefix(char* out, const os::SystemTime& time, uint32_t threadId, int32_t level, uint32_t eventId);
  void EncodeInto(std::string& out, const std::u16string& text) const;
  // Adds bytes at the write position, to be written at the next Flush.
  void Gather(const std::string& bytes);
  bool NewDay(const os::SystemTime& recordTime);
  void WriteHeader();
  int64_t FindEndMarker();
  // The date and thread lines at the head of a file; then the registered
  // head's, through WriteRegisteredHead.
  void WriteHeadLines();
  void WriteRegisteredHead();
  void ScheduleMidnight();
  // Wipes what the batch has held and lets it go.
  void ReleaseBatch();

  const LoggerConfig& config_;
  LogClock clock_;
  LogFileHead* head_;
  LogFileHeadWriter* headWriter_ = nullptr;
  bool holdHead_ = false;
  bool headHeld_ = false;
  Timer* midnightTimer_;
  FILE* file_ = nullptr;
  os::FilePtr adopted_;
  bool failed_ = false;
  int64_t position_ = 0;  // write position, gathered lines included
  bool writeFailed_ = false;
  os::SystemTime logFileDay_;
  std::string fileName_;
  // Scratch for one line: sized once, never grown (a grown string would
  // leave log text behind in freed memory), wiped after use.
  std::u16string line_;
  std::string bytes_;
  // The batch is a plain buffer rather than a string: a line is composed
  // where it lies, its prefix included, with no zero fill before it is
  // written over and no copy of the prefix to wipe. The logging thread took
  // 869 instructions per record against 1,000 (bench/log_bench under
  // callgrind); a survey's processor time moved within its spread
  // (bench/results/2026-12-18-logging-thread.txt).
  std::unique_ptr<char[]> pending_;
  size_t pendingSize_ = 0;
  size_t pendingUsed_ = 0;  // the most of the batch any write has held
  // The time of the last line and its digits ("MM/DD HH:MM:SS.mmm").
  os::SystemTime stamp_;
  // Room for six fields of five digits, and for the room of twenty that
  // PutDecimal asks for at the last field.
  char stampText_[56] = {};
  size_t stampLength_ = 0;
  // The last prefix written and what it was made of (with stamp_).
  char prefixText_[kPrefixRoom] = {};
  size_t prefixLength_ = 0;
  unsigned long prefixNumber_ = 0;
  uint32_t prefixThread_ = 0;
  int64_t pendingStart_ = 0;  // file offset of pending_'s first byte
};
