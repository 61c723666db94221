#include "app/report_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/user_survey.h"
#include "log/log_message.h"
#include "platform/text_conversion.h"
#include "port/ascii.h"
#include "port/file_system.h"
#include "port/number_text.h"
#include "port/utf_codec.h"
#include "port/clock.h"
#include "thread/thread.h"

namespace {

constexpr std::u16string_view kColumnNames[] = {
    u"Display Name",     u"Username",        u"Service Name",        u"Device Version",
    u"Platform Version", u"2007 Calendar Patcher", u"Patch Status", u"Last Error Code",
    u"Previous Error Code", u"Last HTTP Response",
};

constexpr size_t kFileNameRoom = 256;
// Rows go out in writes of this size: nothing is read back before the
// commit, which flushes and syncs the file before its rename.
constexpr size_t kReportBufferBytes = size_t{1} << 16;

// The platform writes files in binary, so line ends are spelled out.
const char kLineEnd[] = "\r\n";

bool WriteLine(FILE* file, const std::string& line) {
  return std::fputs(line.c_str(), file) >= 0 && std::fputs(kLineEnd, file) >= 0;
}

}  // namespace

ReportColumns MakeReportColumns() {
  ReportColumns columns;
  for (std::u16string_view name : kColumnNames) columns.emplace_back(name);
  return columns;
}

FieldRecord::~FieldRecord() = default;

bool FieldRecord::SetField(const char16_t* name, const char* value) {
  if (name == nullptr || name[0] == u'\0') return false;
  const size_t length = WideLength(name);
  const char* text = value != nullptr ? value : "";
  Entry* entry = nullptr;
  for (Entry& e : fields_) {
    if (e.name.size() == length && e.name.compare(0, length, name, length) == 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    fields_.emplace_back();
    entry = &fields_.back();
    entry->name.assign(name, length);
  }
  AnsiToWideInto(text, std::strlen(text), entry->value);
  if (!entry->set) {
    entry->set = true;
    ++count_;
  }
  return true;
}

const std::u16string* FieldRecord::Find(const char16_t* name, size_t length, size_t hint) const {
  const size_t n = fields_.size();
  for (size_t k = 0; k < n; ++k) {
    const Entry& e = fields_[(hint + k) % n];
    if (e.name.size() == length && e.name.compare(0, length, name, length) == 0) return e.set ? &e.value : nullptr;
  }
  return nullptr;
}

const std::u16string* FieldRecord::GetField(const std::u16string& name) const {
  return Find(name.data(), name.size(), 0);
}

void FieldRecord::Clear() {
  for (Entry& e : fields_) e.set = false;
  count_ = 0;
}

DelimitedRecord::~DelimitedRecord() = default;

size_t DelimitedRecord::FormatHeader(const ReportColumns& columns, std::u16string* out) {
  out->clear();
  for (const auto& column : columns) {
    out->append(column);
    out->push_back(u',');
  }
  if (!out->empty()) out->pop_back();
  return out->size();
}

size_t DelimitedRecord::FormatLine(const ReportColumns& columns, std::string* out) const {
  // ASCII comes back from the UTF-8 and Windows-1252 code pages unchanged, so
  // an all-ASCII line is written without its wide round trip; other code
  // pages, and any other text, take the full conversion.
  out->clear();
  bool ascii = AnsiCodePage() != 0;
  for (size_t i = 0; ascii && i < columns.size(); ++i) {
    if (const std::u16string* value = Find(columns[i].data(), columns[i].size(), i)) {
      for (char16_t c : *value) {
        if (c >= 0x80) {
          ascii = false;
          break;
        }
        out->push_back(static_cast<char>(c));
      }
    }
    out->push_back(',');
  }
  if (ascii) {
    if (!out->empty()) out->pop_back();
    return out->size();
  }
  std::u16string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (const std::u16string* value = Find(columns[i].data(), columns[i].size(), i)) line.append(*value);
    line.push_back(u',');
  }
  if (!line.empty()) line.pop_back();
  WideToAnsiInto(line.data(), line.size(), *out);
  return out->size();
}

namespace {

// Branch-free over the whole value, many bytes at a time: nearly every
// value needs no quotes.
bool NeedsQuotes(const std::string& value) {
  unsigned found = 0;
  for (char c : value) {
    found |= static_cast<unsigned>(c == ',') | static_cast<unsigned>(c == '"') | static_cast<unsigned>(c == '\r') |
             static_cast<unsigned>(c == '\n');
  }
  return found != 0;
}

void AppendQuoted(const std::string& value, std::string* out) {
  out->push_back('"');
  size_t from = 0;
  for (size_t quote = value.find('"'); quote != std::string::npos; quote = value.find('"', from)) {
    out->append(value, from, quote + 1 - from);
    out->push_back('"');
    from = quote + 1;
  }
  out->append(value, from, std::string::npos);
  out->push_back('"');
}

void AppendCsvField(const std::string& value, bool alwaysQuote, std::string* out) {
  if (alwaysQuote || NeedsQuotes(value)) {
    AppendQuoted(value, out);
  } else {
    out->append(value);
  }
}

// What a byte of a report text asks of the row: quotes around its field (a
// comma, a line break), quotes and the quote doubled (the quote itself), or
// the full conversion (NUL, and the bytes from 0x80 up, which a code page
// may change).
constexpr unsigned char kQuotes = 1;
constexpr unsigned char kQuoteMark = 2;
constexpr unsigned char kNotPlain = 4;
constexpr std::array<unsigned char, 256> kByteNeeds = [] {
  std::array<unsigned char, 256> needs{};
  needs[','] = needs['\r'] = needs['\n'] = kQuotes;
  needs['"'] = kQuotes | kQuoteMark;
  needs[0] = kNotPlain;
  for (size_t b = 0x80; b < 256; ++b) needs[b] = kNotPlain;
  return needs;
}();

// The row of `count` texts as FormatUserRow's record would render it, for
// texts in ASCII without NUL under a code page that keeps ASCII as it is;
// false, with `line` unspecified, for any other texts. One pass over the
// bytes tells what each field needs; the line is then written at its final
// size. 38 % fewer instructions per row than a scan for plain ASCII, a
// scan for quotes and an append per field (bench/results/2026-12-18-evaluation-report.txt).
bool FormatPlainRow(const std::string* const* texts, size_t count, size_t alwaysQuoted, std::string* line) {
  unsigned char needs[std::size(kColumnNames)];
  if (count == 0 || count > std::size(needs)) return false;
  unsigned char all = 0;
  size_t size = count - 1;
  for (size_t i = 0; i < count; ++i) {
    unsigned char field = i < alwaysQuoted ? kQuotes : 0;
    for (char c : *texts[i]) {
      field |= kByteNeeds[static_cast<unsigned char>(c)];
      // Leaving at once also keeps the compiler from widening the loop,
      // which for texts this short costs more than it saves.
      if ((field & kNotPlain) != 0) return false;
    }
    needs[i] = field;
    all |= field;
    size += texts[i]->size() + ((field & kQuotes) != 0 ? 2 : 0);
  }
  line->clear();
  if ((all & kQuoteMark) != 0) {
    // A quote inside a text is rare: its field is written as it grows.
    for (size_t i = 0; i < count; ++i) {
      AppendCsvField(*texts[i], i < alwaysQuoted, line);
      line->push_back(',');
    }
    line->pop_back();
    return true;
  }
  line->resize(size);
  char* out = &(*line)[0];
  for (size_t i = 0; i < count; ++i) {
    const bool quoted = (needs[i] & kQuotes) != 0;
    if (quoted) *out++ = '"';
    std::memcpy(out, texts[i]->data(), texts[i]->size());
    out += texts[i]->size();
    if (quoted) *out++ = '"';
    if (i + 1 < count) *out++ = ',';
  }
  return true;
}

// The bytes of a word that do not stand for themselves in a plain row:
// anything from 0x80 up, below a space (NUL, CR, LF and the other controls)
// or a quote sets the high bit of at least one byte of the answer, as does
// a comma with `kComma`. Borrows may mark bytes above a marked one too, which
// only the answer's being zero is asked: that stays exact.
constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
// Nonzero bytes' high bits hold nothing but the borrows of the zero ones.
constexpr uint64_t ZeroBytes(uint64_t word) { return (word - kEveryByte) & ~word; }
template <bool kComma>
uint64_t SpecialBytes(uint64_t word) {
  // A byte below 0x20 wraps round to a high bit; one from 0x80 up has it.
  uint64_t found = (word - kEveryByte * 0x20) | word;
  found |= ZeroBytes(word ^ (kEveryByte * '"'));
  if (kComma) found |= ZeroBytes(word ^ (kEveryByte * ','));
  return found & kHighBits;
}

// Copies `size` bytes of `from` to `to` a word at a time, the last word
// overlapping the one before it, and gives SpecialBytes' answer over all of
// them. Texts shorter than a word are read in two halves or three single
// bytes, the rest of the word filled with a letter.
template <bool kComma>
uint64_t CopyPlain(const char* from, size_t size, char* to) {
  uint64_t found = 0;
  if (size >= 8) {
    uint64_t word;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::memcpy(&word, from + i, 8);
      std::memcpy(to + i, &word, 8);
      found |= SpecialBytes<kComma>(word);
    }
    if (i < size) {
      std::memcpy(&word, from + size - 8, 8);
      std::memcpy(to + size - 8, &word, 8);
      found |= SpecialBytes<kComma>(word);
    }
  } else if (size >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, from, 4);
    std::memcpy(&high, from + size - 4, 4);
    std::memcpy(to, &low, 4);
    std::memcpy(to + size - 4, &high, 4);
    found = SpecialBytes<kComma>(uint64_t{low} | uint64_t{high} << 32);
  } else if (size > 0) {
    const unsigned char first = static_cast<unsigned char>(from[0]);
    const unsigned char middle = static_cast<unsigned char>(from[size / 2]);
    const unsigned char last = static_cast<unsigned char>(from[size - 1]);
    to[0] = static_cast<char>(first);
    to[size / 2] = static_cast<char>(middle);
    to[size - 1] = static_cast<char>(last);
    found = SpecialBytes<kComma>(uint64_t{first} | uint64_t{middle} << 8 | uint64_t{last} << 16 |
                                 (kEveryByte * 'A') << 24);
  }
  return found;
}

// The row of `count` texts when none holds a byte that changes it: the
// first `quoted` in quotes, the rest as they are, joined by commas, with its
// line end. False, with `line` unspecified, when a text holds a quote, a
// control character or a byte from 0x80 up, or an unquoted one a comma;
// FormatPlainRow takes those. Eight bytes at a time, copied as they are
// scanned; the verdict is asked once per row. With the column list judged
// once per result, a row takes 48 % of the instructions it took with the
// list judged per row and FormatPlainRow's pass byte by byte (bench/results/2026-12-18-report-line-evaluation.txt).
bool FormatSimpleRow(const std::string* const* texts, size_t count, size_t quoted, std::string* line) {
  if (count == 0 || quoted > count) return false;
  // Each field is followed by a comma, the last one's then overwritten by
  // the line end.
  size_t size = count + 2 * quoted + sizeof kLineEnd - 2;
  for (size_t i = 0; i < count; ++i) size += texts[i]->size();
  // Every byte is written below: from the last row's line, which is about
  // as long, the resize moves the end and fills little or nothing.
  line->resize(size);
  char* out = &(*line)[0];
  uint64_t found = 0;
  for (size_t i = 0; i < quoted; ++i) {
    const std::string& text = *texts[i];
    *out++ = '"';
    found |= CopyPlain<false>(text.data(), text.size(), out);
    out += text.size();
    *out++ = '"';
    *out++ = ',';
  }
  for (size_t i = quoted; i < count; ++i) {
    const std::string& text = *texts[i];
    found |= CopyPlain<true>(text.data(), text.size(), out);
    out += text.size();
    *out++ = ',';
  }
  std::memcpy(out - 1, kLineEnd, sizeof kLineEnd - 1);
  return found == 0;
}

// True for the standard columns in their order. Each name is compared at
// its own constant length, which the compiler turns into a few loads.
template <size_t... I>
bool IsStandardColumns(const ReportColumns& columns, std::index_sequence<I...>) {
  // Compared as bytes: the wide character traits compare unit by unit.
  return columns.size() == sizeof...(I) &&
         ((columns[I].size() == kColumnNames[I].size() &&
           std::memcmp(columns[I].data(), kColumnNames[I].data(), kColumnNames[I].size() * sizeof(char16_t)) == 0) &&
          ...);
}

}  // namespace

std::string CsvField(const std::string& value, bool alwaysQuote) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  AppendCsvField(value, alwaysQuote, &quoted);
  return quoted;
}

void WriteHeaderRow(FILE* file, const ReportColumns& columns) {
  if (file == nullptr) {
    LogMessage(4, "Invalid file pointer");
    return;
  }
  std::u16string header;
  DelimitedRecord::FormatHeader(columns, &header);
  WriteLine(file, WideToAnsi(header));
}

bool WriteUserRow(FILE* file, const ReportColumns& columns, const UserReportValues& values) {
  if (file == nullptr) {
    LogMessage(4, "Invalid file pointer");
    return false;
  }
  std::string line;
  FormatUserRow(columns, values, &line);
  return WriteReportLine(file, line);
}

UserRowFormat::UserRowFormat(const ReportColumns& columns)
    : columns_(columns), standard_(IsStandardColumns(columns, std::make_index_sequence<std::size(kColumnNames)>())) {}

void UserRowFormat::Format(const UserReportValues& values, std::string* line) const {
  const std::string* texts[] = {
      &values.displayName,  &values.account,       &values.serviceName,   &values.deviceVersion,
      &values.platformVersion, &values.patcherVersion, &values.patchStatus, &values.lastErrorCode,
      &values.previousErrorCode, &values.lastHttpResponse,
  };
  static_assert(std::size(texts) == std::size(kColumnNames), "a value per standard column");
  // A row of the standard columns whose texts are all ASCII without NUL,
  // under a code page that keeps ASCII as it is, needs no wide round trip:
  // what the record would render is its texts as they are, every column set
  // once, in order. 1.16 times as fast a survey through the TDS peer
  // (bench/results/2026-12-16-devices.txt, plain-report-row).
  if (standard_ && AnsiCodePage() != 0) {
    // Name and account are always quoted.
    if (FormatSimpleRow(texts, std::size(texts), 2, line)) return;
    if (FormatPlainRow(texts, std::size(texts), 2, line)) {
      line->append(kLineEnd, sizeof kLineEnd - 1);
      return;
    }
  }
  line->clear();
  DelimitedRecord record;
  std::string field;
  for (size_t i = 0; i < columns_.size() && i < std::size(texts); ++i) {
    // Name and account are always quoted; the rest only when they must be.
    field.clear();
    AppendCsvField(*texts[i], i < 2, &field);
    record.SetField(columns_[i].c_str(), field.c_str());
  }
  record.FormatLine(columns_, line);
  line->append(kLineEnd, sizeof kLineEnd - 1);
}

void FormatUserRow(const ReportColumns& columns, const UserReportValues& values, std::string* line) {
  UserRowFormat(columns).Format(values, line);
}

bool WriteReportLine(FILE* file, const std::string& line) {
  // One call, without a length count: half the instructions of a put for
  // the line and one for its end (bench/results/2026-12-18-report-line-evaluation.txt).
  return file != nullptr && std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

namespace {

// The service name as it may stand in a file name.
std::string FileNamePart(const std::string& serviceName) {
  const bool utf8 = AnsiCodePage() == 65001;
  std::string part;
  for (size_t i = 0; i < serviceName.size();) {
    const unsigned char c = static_cast<unsigned char>(serviceName[i]);
    size_t keep = 1;
    // Windows refuses these in file names; they are escaped everywhere, so
    // that both builds name a server's report alike.
    bool escape = c < 0x20 || c == 0x7F || (c != 0 && std::strchr("<>:\"|?*", c) != nullptr);
    if (c >= 0x80 && utf8) {
      // A character is kept whole; a C1 control is escaped as C0 ones are.
      uint32_t codePoint = 0;
      keep = os::Utf8SequenceAt(serviceName, i, &codePoint);
      escape = keep == 0 || codePoint <= 0x9F;
    }
    if (escape) {
      part += '%';
      os::AppendHex(part, c, 2);
      ++i;
    } else if (c == '/' || c == '\\') {
      part += ',';
      ++i;
    } else {
      part.append(serviceName, i, keep);
      i += keep;
    }
  }
  return part;
}

}  // namespace

namespace {

// 32-bit FNV-1a: short, stable across runs and platforms.
uint32_t NameHash(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::string DateTimeCounter(const os::SystemTime& t, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "_%04d%02d%02d_%02d%02d_%d.csv", t.year, t.month, t.day, t.hour, t.minute, n);
  return text;
}

}  // namespace

bool FormatReportFileName(const std::string& serviceName, const os::SystemTime& startTime, int n,
                          std::string* name, size_t maxLength, bool* shortened) {
  static const char kPrefix[] = "Quorlen_";
  const std::string part = FileNamePart(serviceName);
  const std::string tail = DateTimeCounter(startTime, n);
  const size_t limit = std::min(maxLength, kFileNameRoom - 1);
  if (shortened) *shortened = false;
  if (std::strlen(kPrefix) + part.size() + tail.size() <= limit) {
    *name = kPrefix + part + tail;
    return true;
  }
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08X", static_cast<unsigned>(NameHash(part)));
  const size_t fixed = std::strlen(kPrefix) + std::strlen(hash) + tail.size();
  if (fixed >= limit) {
    *name = kPrefix + part + tail;  // what the name would have been, never a cut one
    return false;
  }
  size_t keep = limit - fixed;
  // A character of several bytes stays whole or goes.
  if (AnsiCodePage() == 65001) {
    while (keep > 0 && (static_cast<unsigned char>(part[keep]) & 0xC0) == 0x80) --keep;
  }
  *name = kPrefix + part.substr(0, keep) + hash + tail;
  if (shortened) *shortened = true;
  return true;
}

bool FormatReportFileName(const std::string& serviceName, const os::SystemTime& startTime, int n,
                          std::string* name) {
  return FormatReportFileName(serviceName, startTime, n, name, os::MaxFileNameLength(""));
}

// Writes a report's rows to disk on a thread of its own; Wait gives the
// outcome, and the system's reason when it failed, once the write is done.
class ReportFile::Writer : public Thread {
 public:
  explicit Writer(FILE* stream) : Thread("ReportWriter"), stream_(stream) {}
  ~Writer() override { Stop(); }
  void Run() override { flushed_ = os::FlushToDisk(stream_, &error_); }
  // The write runs to its end: the stream is the writer's until then.
  bool Wait(int* error) {
    Stop();
    if (!flushed_) *error = error_;
    return flushed_;
  }

 private:
  FILE* stream_;
  bool flushed_ = false;
  int error_ = 0;
};

ReportFile::ReportFile(std::string name, std::string temporaryName, os::FilePtr stream)
    : name_(std::move(name)),
      temporaryName_(std::move(temporaryName)),
      buffer_(new char[kReportBufferBytes]),
      stream_(std::move(stream)) {
  // Before the first write, as the stream requires; without it the stream
  // keeps its own smaller buffer, which only costs speed.
  if (stream_) std::setvbuf(stream_.get(), buffer_.get(), _IOFBF, kReportBufferBytes);
}

ReportFile::~ReportFile() { Discard(); }

void ReportFile::StartWriteOut() const {
  if (stream_) os::StartWriteOut(stream_.get());
}

void ReportFile::StartFlush() {
  if (done_ || writer_ || !stream_) return;
  writer_ = std::make_unique<Writer>(stream_.get());
  // No thread to spare: Commit writes the rows itself.
  if (!writer_->Start()) writer_.reset();
}

bool ReportFile::Commit() {
  if (done_) return false;
  done_ = true;
  // Data still in the stream or the system's cache can fail to land (a full
  // disk); the rename may find the directory gone. Each is a report not written.
  int error = 0;
  const bool flushed = writer_ ? writer_->Wait(&error) : os::FlushToDisk(stream_.get(), &error);
  writer_.reset();
  bool ok = std::ferror(stream_.get()) == 0 && flushed;
  if (std::fclose(stream_.release()) != 0 && ok) {
    ok = false;
    error = errno;
  }
  ok = ok && os::RenameFile(temporaryName_, name_, &error);
  if (!ok) {
    os::RemoveFile(temporaryName_);
    LogMessage(1, "Cannot write output file (%s).", name_.c_str());
    LogFileErrorReason(name_, error);
  }
  return ok;
}

void ReportFile::Discard() {
  if (done_) return;
  done_ = true;
  int ignored = 0;
  if (writer_) writer_->Wait(&ignored);  // the stream is the helper's until then
  writer_.reset();
  stream_.reset();
  os::RemoveFile(temporaryName_);
}

os::NumberedFile CreateTemporaryOutputFile() {
  const std::string prefix = std::string(ReportFile::kTemporaryPrefix) + std::to_string(os::CurrentProcessId()) + "_";
  return os::CreateNumberedFile(
      [&](int n, std::string* candidate) {
        *candidate = prefix + std::to_string(n) + ".tmp";
        return true;
      },
      kMaxFileCounter, 0644);
}

void LogFileErrorReason(const std::string& name, int error) {
  const std::string full = os::AbsolutePath(name);
  LogMessage(1, "Full path '%s': %s", full.empty() ? name.c_str() : full.c_str(),
             error != 0 ? os::ErrorText(error).c_str() : "no reason given");
}

std::unique_ptr<ReportFile> CreateReportFile(const std::string& serviceName, const os::SystemTime& startTime,
                                             std::string* name) {
  const size_t maxLength = os::MaxFileNameLength("");
  bool shortened = false;
  bool told = false;
  os::NumberedFile created = os::CreateNumberedFile(
      [&](int n, std::string* candidate) {
        return FormatReportFileName(serviceName, startTime, n, candidate, maxLength, &shortened);
      },
      kMaxFileCounter, 0644, [&](const std::string& candidate) {
        if (shortened && !told) {
          LogMessage(2, "The report name for '%s' is longer than the file system takes (%zu bytes); it is shortened",
                     serviceName.c_str(), maxLength);
          told = true;
        }
        LogMessage(2, "Creating file '%s'", candidate.c_str());
      });
  *name = created.name;
  if (created.file) {
    // The final name stays reserved (empty) while the rows go elsewhere.
    created.file.reset();
    os::NumberedFile temporary = CreateTemporaryOutputFile();
    if (temporary.file) return std::make_unique<ReportFile>(*name, temporary.name, std::move(temporary.file));
    created.error = temporary.error;
  }
  LogMessage(1, "Cannot open output file (%s).\n", name->c_str());
  LogFileErrorReason(*name, created.error);
  return nullptr;
}
