#include "app/report_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/user_survey.h"
#include "log/log_message.h"
#include "platform/text_conversion.h"

namespace {

const char16_t* const kColumnNames[] = {
    u"Display Name",     u"Username",        u"Service Name",        u"Device Version",
    u"Platform Version", u"2007 Calendar Patcher", u"Patch Status", u"Last Error Code",
    u"Previous Error Code", u"Last HTTP Response",
};

constexpr size_t kFileNameRoom = 256;
// Far more than any run needs; only stops a directory that refuses every
// creation from looping without end.
constexpr int kMaxCounter = 1000000;

// The platform writes files in binary, so line ends are spelled out.
const char kLineEnd[] = "\r\n";

bool FileExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool WriteLine(FILE* file, const std::string& line) {
  return std::fputs(line.c_str(), file) >= 0 && std::fputs(kLineEnd, file) >= 0;
}

}  // namespace

ReportColumns MakeReportColumns() {
  return ReportColumns(std::begin(kColumnNames), std::end(kColumnNames));
}

FieldRecord::~FieldRecord() = default;

bool FieldRecord::SetField(const char16_t* name, const char* value) {
  if (name == nullptr || name[0] == u'\0') return false;
  fields_[name] = AnsiToWide(value != nullptr ? value : "");
  return true;
}

const std::u16string* FieldRecord::GetField(const std::u16string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : &it->second;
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
  std::u16string line;
  for (const auto& column : columns) {
    if (const std::u16string* value = GetField(column)) line.append(*value);
    line.push_back(u',');
  }
  if (!line.empty()) line.pop_back();
  *out = WideToAnsi(line);
  return out->size();
}

std::string CsvField(const std::string& value, bool alwaysQuote) {
  const bool needsQuotes = alwaysQuote || value.find_first_of(",\"\r\n") != std::string::npos;
  if (!needsQuotes) return value;
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted.push_back('"');
  for (char c : value) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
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
  const std::string* texts[] = {
      &values.displayName,  &values.account,       &values.serviceName,   &values.deviceVersion,
      &values.platformVersion, &values.patcherVersion, &values.patchStatus, &values.lastErrorCode,
      &values.previousErrorCode, &values.lastHttpResponse,
  };
  DelimitedRecord record;
  for (size_t i = 0; i < columns.size() && i < std::size(texts); ++i) {
    // Name and account are always quoted; the rest only when they must be.
    record.SetField(columns[i].c_str(), CsvField(*texts[i], i < 2).c_str());
  }
  std::string line;
  record.FormatLine(columns, &line);
  return WriteLine(file, line);
}

bool FormatReportFileName(const std::string& serviceName, const SystemTime& startTime, int n,
                          std::string* name) {
  std::string part = serviceName;
  for (char& c : part) {
    if (c == '/' || c == '\\') c = ',';
  }
  char buffer[kFileNameRoom];
  const int length = std::snprintf(buffer, sizeof buffer, "Quorlen_%s_%04d%02d%02d_%02d%02d_%d.csv", part.c_str(),
                                   startTime.year, startTime.month, startTime.day, startTime.hour,
                                   startTime.minute, n);
  if (length < 0) return false;
  if (static_cast<size_t>(length) >= sizeof buffer) {
    // Report what the name would have been, never a cut one.
    std::vector<char> full(static_cast<size_t>(length) + 1);
    std::snprintf(full.data(), full.size(), "Quorlen_%s_%04d%02d%02d_%02d%02d_%d.csv", part.c_str(),
                  startTime.year, startTime.month, startTime.day, startTime.hour, startTime.minute, n);
    *name = full.data();
    return false;
  }
  *name = buffer;
  return true;
}

FILE* CreateReportFile(const std::string& serviceName, const SystemTime& startTime, std::string* name) {
  for (int n = 1; n <= kMaxCounter; ++n) {
    if (!FormatReportFileName(serviceName, startTime, n, name)) break;
    if (FileExists(*name)) continue;
    LogMessage(2, "Creating file '%s'", name->c_str());
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Someone took the name since the check: move on to the next one.
      if (errno == EEXIST) continue;
      break;
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
      ::close(fd);
      break;
    }
    return file;
  }
  LogMessage(1, "Cannot open output file (%s).\n", name->c_str());
  return nullptr;
}
