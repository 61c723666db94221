// The per-server comma-separated report: its column list, the record classes
// that render one line from named fields, and the naming and creation of the
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/file_system.h"

struct UserReportValues;

using ReportColumns = std::vector<std::u16string>;

// The ten report columns in file order.
ReportColumns MakeReportColumns();

// A set of named fields: column name -> value, names unique.
class FieldRecord {
 public:
  FieldRecord() = default;
  virtual ~FieldRecord();

  // Stores `value` (narrow text) under `name`, replacing an earlier value.
  // A missing or empty name stores nothing and gives false.
  bool SetField(const char16_t* name, const char* value);
  // Null when the record holds no field of that name.
  const std::u16string* GetField(const std::u16string& name) const;
  size_t GetFieldCount() const { return count_; }
  // Forgets every field; the buffers stay for the next ones.
  void Clear();

 protected:
  // Looks `name` up starting at `hint`, where it usually is when fields are
  // set in column order.
  const std::u16string* Find(const char16_t* name, size_t length, size_t hint) const;

 private:
  struct Entry {
    std::u16string name;
    std::u16string value;
    bool set = false;
  };
  // Few fields: a list searched in order beats a tree of nodes.
  std::vector<Entry> fields_;
  size_t count_ = 0;
};

// Renders a header line or one delimited line from its fields.
class DelimitedRecord : public FieldRecord {
 public:
  DelimitedRecord() = default;
  ~DelimitedRecord() override;

  // The column names joined by commas; returns the length.
  static size_t FormatHeader(const ReportColumns& columns, std::u16string* out);
  // The field values in column order joined by commas (an absent field
  // leaves its place empty), as narrow text; returns the length.
  size_t FormatLine(const ReportColumns& columns, std::string* out) const;
};

// One report field as comma-separated text: enclosed in double quotes, with
// inner quotes doubled, when `alwaysQuote` is set or when it holds a comma, a
// double quote, a carriage return or a line feed; otherwise as it is.
std::string CsvField(const std::string& value, bool alwaysQuote);

// Writes the header line; without a file it logs and writes nothing.
void WriteHeaderRow(FILE* file, const ReportColumns& columns);
// Writes one user's line.
bool WriteUserRow(FILE* file, const ReportColumns& columns, const UserReportValues& values);

// Makes users' lines for one column list, which must outlive it; whether
// the list is the standard one is decided once, here, not per row. Format
// touches nothing but `line`, so any thread may call it.
class UserRowFormat {
 public:
  explicit UserRowFormat(const ReportColumns& columns);
  // One user's line as WriteUserRow writes it, its line end included.
  void Format(const UserReportValues& values, std::string* line) const;

 private:
  const ReportColumns& columns_;
  bool standard_;
};

// UserRowFormat's Format for a single line.
void FormatUserRow(const ReportColumns& columns, const UserReportValues& values, std::string* line);
// Writes a line made by FormatUserRow as it is, in one call; false when the
// stream fails.
bool WriteReportLine(FILE* file, const std::string& line);

// The file name for `serviceName` at `startTime` with counter `n`. Path
// separators in the service name become commas so the file stays in the
// current directory; control characters, the characters Windows refuses in
// file names (< > : " | ? *) and, in a UTF-8 code page, bytes of no
// well-formed sequence become "%NN", on every platform alike, so that every
// name can be shown, typed and created on both. (A reserved device name such
// as CON needs nothing: the "Quorlen_" prefix keeps it from being the whole
// name.) A name longer than `maxLength` bytes (the file system's limit) is
// shortened, the same way every time: the service part is cut (never inside
// a character) and followed by "~" and eight hexadecimal digits of a hash of
// the whole service part, so that the prefix, date, time and counter stay
// and two long names that share their start still differ:
// "Quorlen_<cut service name>~<hash>_<YYYYMMDD>_<HHMM>_<N>.csv". *shortened
// (may be null) tells whether that happened. False only when not even that
// fits.
bool FormatReportFileName(const std::string& serviceName, const os::SystemTime& startTime, int n,
                          std::string* name, size_t maxLength, bool* shortened = nullptr);
// The same with the current directory's limit.
bool FormatReportFileName(const std::string& serviceName, const os::SystemTime& startTime, int n,
                          std::string* name);

// The highest counter tried for a numbered output file: far more than any run
// needs; it only stops a directory that refuses every creation from looping.
constexpr int kMaxFileCounter = 1000000;

// One server's report while it is written. Its final name is reserved by
// creating it empty and exclusively; the rows go to a temporary file beside
// it, which takes the final name only when the report is complete. A report
// that is never completed (a failed query, a request to stop) leaves the
// reserved name empty and no temporary file. Main thread only.
class ReportFile {
 public:
  static constexpr const char* kTemporaryPrefix = "Quorlen_partial_";

  ReportFile(std::string name, std::string temporaryName, os::FilePtr stream);
  ~ReportFile();  // discards an uncommitted report
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  FILE* Stream() const { return stream_.get(); }
  // Asks the system to start writing the rows handed over so far to disk
  // (os::StartWriteOut), so that Commit's wait is short. On the thread
  // that writes Stream(), between its writes.
  void StartWriteOut() const;
  const std::string& Name() const { return name_; }
  const std::string& TemporaryName() const { return temporaryName_; }

  // Starts writing the rows to disk on a helper thread ("ReportWriter"), so
  // that the wait for the disk overlaps what the caller does next (closing
  // the query). Nothing may be written to Stream() afterwards. Without a
  // thread to spare, Commit writes them itself. Owner thread only.
  void StartFlush();
  // Writes everything to disk (or waits for StartFlush's write) and gives
  // the file its final name. On any failure (a write, the disk, a
  // directory removed meanwhile) it has logged "Cannot write output file
  // (%s)." and returns false.
  bool Commit();
  // Removes the temporary file; the reserved name stays empty.
  void Discard();

 private:
  class Writer;

  std::string name_;
  std::string temporaryName_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer: outlives it
  os::FilePtr stream_;
  bool done_ = false;
  std::unique_ptr<Writer> writer_;  // StartFlush's write, until Commit or Discard
};

// Creates the first free "Quorlen_partial_<pid>_<n>.tmp" in the current
// directory exclusively: where an output file is written until it is
// complete and takes its final name.
os::NumberedFile CreateTemporaryOutputFile();

// The line added after a file error: level 1 "Full path '%s': %s" with the
// file's full path and the operating system's reason for `error`.
void LogFileErrorReason(const std::string& name, int error);

// Picks the first free name (counter from 1) in the current directory and
// creates it exclusively, so no earlier file is ever overwritten, then the
// temporary file the rows go to. On failure it has logged "Cannot open
// output file" and returns null.
std::unique_ptr<ReportFile> CreateReportFile(const std::string& serviceName, const os::SystemTime& startTime,
                                             std::string* name);
