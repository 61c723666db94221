#include "log/log_file_sink.h"

#include <cstdlib>
#include <cstring>

#include "log/log_event.h"
#include "log/log_file_head.h"
#include "log/midnight.h"
#include "log/logger_settings.h"
#include "log/thread_registry.h"
#include "log/wide_text.h"
#include "platform/text_conversion.h"
#include "port/ascii.h"
#include "port/file_system.h"
#include "port/number_text.h"
#include "port/secure_memory.h"
#include "thread/timer_thread.h"

namespace {

constexpr size_t kLineLimit = WideText::kFormatLimit - 1;
// Room for one line in every encoding (UTF-8 takes up to three bytes per
// unit), and for a batch: a larger batch goes out in writes of this size.
constexpr size_t kLineUnits = kLineLimit + 2;
constexpr size_t kLineBytes = 3 * kLineUnits + 16;
constexpr size_t kBatchBytes = size_t{1} << 20;
// The end-marker search reads lines of up to 511 characters.
constexpr size_t kMarkerLineRoom = 511;

std::u16string Widen(const char* ascii) {
  std::u16string out;
  for (; *ascii; ++ascii) out.push_back(static_cast<unsigned char>(*ascii));
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

bool SameDay(const os::SystemTime& a, const os::SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Equal in every field a log line shows of its time.
bool SameStamp(const os::SystemTime& a, const os::SystemTime& b) {
  return a.milliseconds == b.milliseconds && a.second == b.second && a.minute == b.minute && a.hour == b.hour &&
         a.day == b.day && a.month == b.month;
}

// Splits "dir/base" into "dir/" (possibly empty) and "base".
void SplitDirectory(const std::string& path, std::string* dirPrefix, std::string* base) {
  size_t slash = path.rfind('/');
  *dirPrefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Calls fn(entry name) for every name in the directory of `dirPrefix` that is
// `base` + `middle` + `ext`, where '?' in middle stands for any one character.
template <typename Fn>
void ForEachMatch(const std::string& dirPrefix, const std::string& base, const std::string& middle,
                  const std::string& ext, Fn fn) {
  std::vector<std::string> names;
  if (!os::ListDirectory(dirPrefix, &names)) return;
  for (const std::string& name : names) {
    if (name.size() != base.size() + middle.size() + ext.size()) continue;
    if (!StartsWith(name, base) || !EndsWith(name, ext)) continue;
    bool match = true;
    for (size_t i = 0; i < middle.size() && match; ++i) {
      match = middle[i] == '?' || middle[i] == name[base.size() + i];
    }
    if (match) fn(name);
  }
}

void DeleteOldDailyFiles(const std::string& stem, const std::string& ext, time_t cutoff) {
  std::string dirPrefix, base;
  SplitDirectory(stem, &dirPrefix, &base);
  for (const char* middle : {"????????", "????????_???"}) {
    ForEachMatch(dirPrefix, base, middle, ext, [&](const std::string& name) {
      std::string path = dirPrefix + name;
      os::FileFacts facts;
      if (os::GetFileFacts(path, &facts) && facts.regular && facts.modifiedSeconds < cutoff) os::RemoveFile(path);
    });
  }
}

// 1 + the largest number of an existing name + "_???" + ext, or 0 when none.
int NextRollNumber(const std::string& name, const std::string& ext) {
  std::string dirPrefix, base;
  SplitDirectory(name, &dirPrefix, &base);
  int next = 0;
  ForEachMatch(dirPrefix, base, "_???", ext, [&](const std::string& found) {
    int n = static_cast<int>(strtol(found.c_str() + base.size() + 1, nullptr, 10));
    if (n + 1 > next) next = n + 1;
  });
  return next;
}

void CreateDirectories(const std::string& name) {
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] != '/') continue;
    std::string prefix = name.substr(0, i);
    if (!os::PathExists(prefix)) os::MakeDirectory(prefix);
  }
}

}  // namespace

LogFileSink::LogFileSink(const LoggerConfig& config, LogClock clock, LogFileHead* head, Timer* midnightTimer)
    : config_(config), clock_(clock), head_(head), midnightTimer_(midnightTimer) {
  line_.reserve(kLineUnits + WideText::kFormatLimit + 64);
  bytes_.reserve(kLineBytes);
}

LogFileSink::~LogFileSink() {
  Close();
  ReleaseBatch();
  os::WipeString(line_);
  os::WipeString(bytes_);
}

void LogFileSink::Open() { OpenFile(false); }

void LogFileSink::OpenFile(bool replacement) {
  // Asked for one open only: a file that cannot be opened now leaves the
  // next opening to write its head at once.
  const bool holdHead = holdHead_;
  holdHead_ = false;
  if (!config_.DebugLogEnabled || config_.DebugLogFile.empty()) return;
  const std::string& path = config_.DebugLogFile;
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  std::string name = path.substr(0, path.size() - ext.size());

  logFileDay_ = clock_();
  logFileDay_.hour = logFileDay_.minute = logFileDay_.second = logFileDay_.milliseconds = 0;

  if (config_.DebugLogDailyFile) {
    if (config_.DebugLogMaxDailyFileAge > 0) {
      time_t cutoff = LocalDaySeconds(logFileDay_) - static_cast<time_t>(config_.DebugLogMaxDailyFileAge) * 86400;
      DeleteOldDailyFiles(name, ext, cutoff);
    }
    char date[16];
    snprintf(date, sizeof date, "%04d%02d%02d", logFileDay_.year, logFileDay_.month, logFileDay_.day);
    name += date;
  }
  if (config_.DebugLogAutoRoll || replacement) {
    char number[16];
    snprintf(number, sizeof number, "_%03d", NextRollNumber(name, ext));
    name += number;
  }
  name += ext;
  CreateDirectories(name);

  int error = 0;
  FILE* file = adopted_ ? adopted_.release() : os::OpenForUpdate(name, &error);
  if (!file) {
    failed_ = true;
    ReportAlways(0, "[DIAG] EVENT=Error_opening_debuglog, ERROR=%d, EVENTMSG=\"Error opening %s\"", error,
                 name.c_str());
    return;
  }
  file_ = file;
  fileName_ = name;
  position_ = 0;
  writeFailed_ = false;
  // Not zero-filled: only what the lines write into it is ever read or wiped.
  if (!pending_) pending_.reset(new char[kBatchBytes]);

  int header = ReadEncodingHeader(file_);
  if (header == -1) {
    WriteHeader();
  } else if (config_.DebugLogEncoding != 0 && header != config_.DebugLogEncoding && !replacement) {
    // Never mix encodings in one file: continue in a new numbered file.
    fclose(file_);
    file_ = nullptr;
    holdHead_ = holdHead;
    OpenFile(true);
    return;
  }

  clearerr(file_);
  int64_t marker = config_.DebugLogSize > 0 ? FindEndMarker() : -1;
  clearerr(file_);
  if (marker >= 0) {
    fseeko(file_, marker, SEEK_SET);
  } else {
    fseeko(file_, 0, SEEK_END);
  }
  position_ = ftello(file_);

  if (config_.DebugLogLevel >= 3) WriteHeadLines();
  ScheduleMidnight();
  // The registered head comes last among the head lines: the timer thread
  // that ScheduleMidnight may start logs its start after them all the same,
  // as its records are queued.
  if (config_.DebugLogLevel >= 3 && head_) {
    if (holdHead) {
      headHeld_ = true;
    } else {
      WriteRegisteredHead();
    }
  }
}

void LogFileSink::WriteHeldHead() {
  if (!headHeld_) return;
  headHeld_ = false;
  if (file_) WriteRegisteredHead();
}

void LogFileSink::WriteRegisteredHead() {
  LogFileHeadScope scope(headWriter_);
  head_->Write();
}

int LogFileSink::ReadEncodingHeader(FILE* file) {
  static const char kUtf8[] = "\xEF\xBB\xBF" "UTF-8";
  static const char kUtf16[] = "\xFF\xFE" "U\0T\0F\0-\0" "1\0" "6\0B\0E\0";
  unsigned char head[32];
  rewind(file);
  size_t n = fread(head, 1, sizeof head, file);
  clearerr(file);
  rewind(file);
  if (n == 0) return -1;
  if (n >= 3 && memcmp(head, kUtf8, 3) == 0) {
    return n >= sizeof kUtf8 - 1 && memcmp(head, kUtf8, sizeof kUtf8 - 1) == 0 ? 1 : -2;
  }
  if (n >= 2 && memcmp(head, kUtf16, 2) == 0) {
    return n >= sizeof kUtf16 - 1 && memcmp(head, kUtf16, sizeof kUtf16 - 1) == 0 ? 2 : -2;
  }
  return 0;
}

void LogFileSink::EncodeInto(std::string& out, const std::u16string& text) const {
  out.clear();
  switch (config_.DebugLogEncoding) {
    case 1:
      WideToUtf8Into(text.data(), text.size(), out);
      return;
    case 2:
      for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
      }
      return;
    default:
      // One byte per unit. A unit that has no single byte becomes "?" so that
      // the rest of the line is kept.
      out.resize(text.size());
      for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] <= 0xFF ? text[i] : u'?');
      return;
  }
}

void LogFileSink::WriteHeader() {
  int encoding = config_.DebugLogEncoding;
  if (encoding != 1 && encoding != 2) return;
  std::u16string header = u"\uFEFF";
  header += encoding == 1 ? u"UTF-8" : u"UTF-16BE";
  header += u" encoded\r\n";
  EncodeInto(bytes_, header);
  Gather(bytes_);
  // On the disk before anything positions the stream.
  Flush();
}

void LogFileSink::Gather(const std::string& bytes) {
  if (pendingSize_ + bytes.size() > kBatchBytes) Flush();
  if (pendingSize_ == 0) pendingStart_ = position_;
  std::memcpy(pending_.get() + pendingSize_, bytes.data(), bytes.size());
  pendingSize_ += bytes.size();
  position_ += static_cast<int64_t>(bytes.size());
}

void LogFileSink::Flush() {
  if (pendingSize_ == 0) return;
  if (!file_ || !os::WriteFileAt(file_, pendingStart_, pending_.get(), pendingSize_)) {
    // The batch is lost; the next lines take its place.
    position_ = pendingStart_;
    writeFailed_ = true;
    failed_ = true;
  }
  // The batch's bytes are the file's own, in the clear: they are wiped once,
  // when the buffer is let go (Close), not after every write. Wiping them
  // here took a fifth of the logging thread's instructions in a survey.
  if (pendingSize_ > pendingUsed_) pendingUsed_ = pendingSize_;
  pendingSize_ = 0;
}

int64_t LogFileSink::FindEndMarker() {
  const size_t markerLength = strlen(kEndMarker);
  const int unit = config_.DebugLogEncoding == 2 ? 2 : 1;
  rewind(file_);
  unsigned char chunk[65536];
  int64_t offset = 0;
  int64_t lineStart = 0;
  size_t matched = 0;
  size_t lineLength = 0;  // characters read of the line, its line feed aside
  bool candidate = true;
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk - (sizeof chunk % 2), file_)) > 0) {
    for (size_t i = 0; i + unit <= n; i += unit) {
      uint32_t c = unit == 2 ? (chunk[i] | (chunk[i + 1] << 8)) : chunk[i];
      if (candidate) {
        if (c == static_cast<unsigned char>(kEndMarker[matched])) {
          if (++matched == markerLength) return lineStart;
        } else {
          candidate = false;
        }
      }
      offset += unit;
      if (c == '\n') {
        lineStart = offset;
        matched = 0;
        lineLength = 0;
        candidate = true;
      } else if (++lineLength == kMarkerLineRoom) {
        // Lines are read up to this many characters, the line feed
        // included: a line that does not end within them ends the search.
        return -1;
      }
    }
    if (ferror(file_)) break;
  }
  return -1;
}

void LogFileSink::WriteHeadLines() {
  uint32_t threadId = os::CurrentThreadId();
  const std::u16string none;
  os::SystemTime now = clock_();
  char date[64];
  snprintf(date, sizeof date, "Current Date: %04d/%02d/%02d", now.year, now.month, now.day);
  WriteLine(now, threadId, 3, Widen(date), 0, none);

  ThreadRegistry& registry = ThreadRegistry::Instance();
  uint32_t id = 0;
  std::string name;
  // The walk holds the registry's lock until its end: a thread that starts
  // or ends meanwhile waits until the report is written.
  for (bool more = registry.First(&id, &name); more; more = registry.Next(&id, &name)) {
    WideText text;
    text.Format("[DIAG] EVENT=Thread_report, THREADID=0x%X, THREADNAME=\"%s\"", id, name.c_str());
    WriteLine(clock_(), threadId, 3, text, 0, WideText());
  }
}

void LogFileSink::ScheduleMidnight() {
  if (!midnightTimer_) return;
  midnightTimer_->SetInterval(MillisecondsToDayChange(clock_()));
  ScheduleTimer(midnightTimer_);
}

char* LogFileSink::PutPrefix(char* out, const os::SystemTime& t, uint32_t threadId, int32_t level, uint32_t eventId) {
  // "[%05lu] (%02d/%02d %02d:%02d:%02d.%03d):{0x%X} ", composed by hand: this
  // runs once per record on the logging thread, and a printf is most of its cost.
  // A busy caller's records mostly share all three of number, time and
  // thread with the line before: the last prefix is copied whole then. The
  // logging thread of a survey of 100,000 users took 185 M instructions
  // against 258 M without it (callgrind, bench/results/2026-12-18-log-path-instructions.txt,
  // prefix-reuse).
  const unsigned long number = RecordNumber(eventId, level);
  if (prefixLength_ != 0 && number == prefixNumber_ && threadId == prefixThread_ && SameStamp(t, stamp_)) {
    std::memcpy(out, prefixText_, prefixLength_);
    return out + prefixLength_;
  }
  char* p = out;
  *p++ = '[';
  p = os::PutDecimal(p, number, 5);
  p = PutText(p, "] (");
  // Busy callers stamp many records within one millisecond: the time's
  // digits are made again only when the stamp changes (1.13 times as fast a
  // survey through the TDS peer: bench/results/2026-12-16-devices.txt,
  // stamp-digits).
  if (stampLength_ == 0 || !SameStamp(t, stamp_)) {
    char* s = stampText_;
    s = os::PutDecimal(s, t.month, 2);
    *s++ = '/';
    s = os::PutDecimal(s, t.day, 2);
    *s++ = ' ';
    s = os::PutDecimal(s, t.hour, 2);
    *s++ = ':';
    s = os::PutDecimal(s, t.minute, 2);
    *s++ = ':';
    s = os::PutDecimal(s, t.second, 2);
    *s++ = '.';
    s = os::PutDecimal(s, t.milliseconds, 3);
    stampLength_ = static_cast<size_t>(s - stampText_);
    stamp_ = t;
  }
  std::memcpy(p, stampText_, stampLength_);
  p += stampLength_;
  p = PutText(p, "):{0x");
  p = os::PutHex(p, threadId);
  p = PutText(p, "} ");
  prefixLength_ = static_cast<size_t>(p - out);
  std::memcpy(prefixText_, out, prefixLength_);
  prefixNumber_ = number;
  prefixThread_ = threadId;
  return p;
}

int64_t LogFileSink::WriteByteLine(const os::SystemTime& t, uint32_t threadId, int32_t level, const WideText& message,
                                   uint32_t eventId, const WideText& source) {
  // The one-byte encoding needs no UTF-16 line of its own: the line is
  // composed straight into the batch, its prefix included, and cut where
  // the UTF-16 line would be. Room for the longest line is made first.
  static_assert(kLineLimit + 2 >= kPrefixRoom, "a line's room holds its prefix");
  if (pendingSize_ + kLineLimit + 2 > kBatchBytes) Flush();
  if (pendingSize_ == 0) pendingStart_ = position_;
  char* const line = pending_.get() + pendingSize_;
  char* out = PutPrefix(line, t, threadId, level, eventId);
  const size_t prefixLength = static_cast<size_t>(out - line);
  const size_t units = prefixLength + (source.Empty() ? 0 : source.Length() + 3) + message.Length() + 2;
  const bool cut = units > kLineLimit;
  const size_t lineBytes = cut ? kLineLimit + 2 : units;
  size_t room = (cut ? kLineLimit : units) - prefixLength;
  auto putBytes = [&](const char* bytes, size_t count) {
    count = count < room ? count : room;
    std::memcpy(out, bytes, count);
    out += count;
    room -= count;
  };
  auto putUnits = [&](const WideText& wide) {
    if (const char* ascii = wide.PrintableNarrow()) {
      putBytes(ascii, wide.Length());
      return;
    }
    // A unit that has no single byte becomes "?" so that the rest of the
    // line is kept.
    const std::u16string& text = wide.Str();
    const size_t count = text.size() < room ? text.size() : room;
    const char16_t* units16 = text.data();
    for (size_t i = 0; i < count; ++i) {
      const char16_t c = units16[i];
      out[i] = static_cast<char>(c <= 0xFF ? c : u'?');
    }
    out += count;
    room -= count;
  };
  if (!source.Empty()) {
    putBytes("{", 1);
    putUnits(source);
    putBytes("} ", 2);
  }
  putUnits(message);
  putBytes("\r\n", 2);
  if (cut) std::memcpy(out, "\r\n", 2);
  pendingSize_ += lineBytes;
  position_ += static_cast<int64_t>(lineBytes);
  return position_;
}

int64_t LogFileSink::WriteLine(const os::SystemTime& t, uint32_t threadId, int32_t level, const std::u16string& message,
                               uint32_t eventId, const std::u16string& source) {
  WideText messageText;
  messageText.Assign(message.data(), message.size());
  WideText sourceText;
  sourceText.Assign(source.data(), source.size());
  return WriteLine(t, threadId, level, messageText, eventId, sourceText);
}

int64_t LogFileSink::WriteLine(const os::SystemTime& t, uint32_t threadId, int32_t level, const WideText& messageText,
                               uint32_t eventId, const WideText& sourceText) {
  if (!file_) return -1;
  if (config_.DebugLogEncoding != 1 && config_.DebugLogEncoding != 2) {
    return WriteByteLine(t, threadId, level, messageText, eventId, sourceText);
  }
  const std::u16string& message = messageText.Str();
  const std::u16string& source = sourceText.Str();
  char prefix[kPrefixRoom];
  const size_t prefixLength = static_cast<size_t>(PutPrefix(prefix, t, threadId, level, eventId) - prefix);
  line_.resize(prefixLength);
  os::WidenAscii(prefix, prefixLength, &line_[0]);
  os::WipeMemory(prefix, prefixLength);
  if (!source.empty()) {
    line_ += u'{';
    line_ += source;
    line_ += u"} ";
  }
  line_ += message;
  line_ += u"\r\n";
  if (line_.size() > kLineLimit) {
    line_.resize(kLineLimit);
    line_ += u"\r\n";
  }
  EncodeInto(bytes_, line_);
  Gather(bytes_);
  os::WipeMemory(&line_[0], line_.size() * sizeof(char16_t));
  os::WipeMemory(&bytes_[0], bytes_.size());
  return position_;
}

bool LogFileSink::NewDay(const os::SystemTime& recordTime) {
  if (SameDay(recordTime, logFileDay_)) return false;
  // A record stamped before midnight and written after the change belongs
  // in the current file: reopening would only open the same file again.
  return !SameDay(clock_(), logFileDay_);
}

void LogFileSink::Write(const LogRecord& record) {
  if (!config_.DebugLogEnabled || !PassesThreshold(record.level, config_.DebugLogLevel)) return;
  if (config_.DebugLogDailyFile && NewDay(record.localTime)) {
    if (!Reopen()) return;
  }
  int64_t end = WriteLine(record.localTime, record.threadId, record.level, record.message, record.eventId, record.source);
  // The lines of a file's own opening never pass the limit on: a limit
  // smaller than them would otherwise roll file after file.
  if (config_.DebugLogSize > 0 && end > config_.DebugLogSize && !record.fileHead) {
    if (config_.DebugLogAutoRoll) {
      Reopen();
      return;
    }
    Flush();
    position_ = 0;
    WriteHeader();
  }
}

void LogFileSink::Close() {
  if (!file_) return;
  if (config_.DebugLogSize > 0) {
    std::u16string marker = Widen(kEndMarker);
    marker += u"\r\n";
    EncodeInto(bytes_, marker);
    Gather(bytes_);
  }
  Flush();
  fclose(file_);
  file_ = nullptr;
  ReleaseBatch();
}

void LogFileSink::ReleaseBatch() {
  if (pending_) os::WipeMemory(pending_.get(), pendingUsed_);
  pending_.reset();
  pendingUsed_ = 0;
}

bool LogFileSink::Reopen() {
  Close();
  OpenFile(false);
  return IsOpen();
}
