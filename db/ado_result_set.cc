#include "db/ado_result_set.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "db/blob_holder.h"
#include "platform/text_conversion.h"
#include "port/ado/com_error.h"
#include "port/ascii.h"
#include "port/ado/ole_date.h"
#include "port/ado/recordset.h"

using os::ado::ComError;
using os::ado::Field;
using os::ado::Recordset;
using os::ado::Variant;

namespace {

// Text up to its first NUL, as a counted string of the source would end.
std::u16string UpToNul(std::u16string text) {
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

os::SystemTime DateOf(const Variant& value) {
  os::SystemTime t;
  if (!os::ado::OleDateToSystemTime(value.Date(), &t)) {
    throw ComError(os::ado::kTypeMismatch, u"Invalid date value.");
  }
  return t;
}

}  // namespace

ADOResultSet::ADOResultSet(std::shared_ptr<Recordset> recordset) : recordset_(std::move(recordset)) {}

ADOResultSet::~ADOResultSet() = default;

template <typename Out, typename Read>
bool ADOResultSet::ReadField(const char* column, Out* out, bool textNull, Read read) {
  if (column == nullptr || out == nullptr) {
    SetError("Null pointer passed in");
    return false;
  }
  try {
    if (recordset_->Eof()) {
      SetError("EOF reached");
      return false;
    }
    Field field = recordset_->GetFields().Item(column);
    bool isNull = textNull ? field.Value().IsNull() : field.ActualSize() <= 0;
    if (isNull) {
      SetError(kNullValue);
      return false;
    }
    read(field, out);
    return true;
  } catch (const ComError& error) {
    SetError(WideToAnsi(error.Description()).c_str());
    return false;
  }
}

bool ADOResultSet::GetString(const char* column, std::string* out) {
  return ReadField(column, out, true, [](const Field& f, std::string* o) {
    if (const std::u16string* text = f.Value().StoredText()) {
      // Converted where it lies, into the caller's buffer; ASCII without a
      // NUL (nearly every value) is the same in every code page that keeps
      // ASCII, and is copied across: 1.07 times as fast a survey through the
      // TDS peer (bench/results/2026-12-16-devices.txt, ascii-column).
      if (os::IsPlainAscii(text->data(), text->size()) && AnsiCodePage() != 0) {
        o->resize(text->size());
        os::NarrowAscii(text->data(), text->size(), o->data());
        return;
      }
      WideToAnsiInto(text->data(), std::min(text->find(u'\0'), text->size()), *o);
      return;
    }
    *o = WideToAnsi(UpToNul(f.Value().Text()));
  });
}

bool ADOResultSet::GetWString(const char* column, std::u16string* out) {
  return ReadField(column, out, true, [](const Field& f, std::u16string* o) {
    if (const std::u16string* text = f.Value().StoredText()) {
      o->assign(*text, 0, text->find(u'\0'));
      return;
    }
    *o = UpToNul(f.Value().Text());
  });
}

bool ADOResultSet::GetTime(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Field& f, int32_t* o) {
    int64_t seconds = os::ado::SystemTimeToUnixSeconds(DateOf(f.Value()));
    // Beyond the 32-bit range the count has no meaning; 0 marks it.
    bool fits = seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max();
    *o = fits ? static_cast<int32_t>(seconds) : 0;
  });
}

bool ADOResultSet::GetSystemTime(const char* column, os::SystemTime* out) {
  return ReadField(column, out, false, [](const Field& f, os::SystemTime* o) { *o = DateOf(f.Value()); });
}

bool ADOResultSet::GetLong(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Field& f, int32_t* o) { *o = f.Value().Int32(); });
}

bool ADOResultSet::GetInt64(const char* column, int64_t* out) {
  return ReadField(column, out, false, [](const Field& f, int64_t* o) { *o = f.Value().Int64(); });
}

bool ADOResultSet::GetShort(const char* column, int32_t* out) {
  return ReadField(column, out, false, [](const Field& f, int32_t* o) { *o = f.Value().Int16(); });
}

bool ADOResultSet::GetBlob(const char* column, BlobHolder* out) {
  return ReadField(column, out, false, [](const Field& f, BlobHolder* o) {
    const std::vector<uint8_t>& bytes = f.Value().Bytes();
    int32_t size = f.ActualSize();
    if (static_cast<size_t>(size) > bytes.size()) size = static_cast<int32_t>(bytes.size());
    o->Set(bytes.data(), size);
  });
}

int32_t ADOResultSet::GetRecordCount() { return recordset_->RecordCount(); }

void ADOResultSet::MoveFirst() { recordset_->MoveFirst(); }

void ADOResultSet::MoveLast() { recordset_->MoveLast(); }

void ADOResultSet::MoveNext() { recordset_->MoveNext(); }

void ADOResultSet::MovePrevious() { recordset_->MovePrevious(); }

bool ADOResultSet::HasRecord() { return !recordset_->Eof(); }
