// Feeds arbitrary bytes to the tag container (range 1 to 6) and to the patch
// record reader; every record the container accepts must read back in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/patch_record.h"
#include "tagdata/tag_data_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  TagDataSet set;
  set.SetMinTagId(1);
  set.SetMaxTagId(6);
  const bool parsed = set.ParseTagData(data, static_cast<uint32_t>(size));
  size_t valueBytes = 0;
  for (int tag = 0; tag <= 0xFF; ++tag) {
    std::string value;
    if (set.GetTagString(static_cast<uint8_t>(tag), &value)) {
      if (tag < 1 || tag > 6) abort();
      valueBytes += value.size() + 3;
      uint32_t number = 0;
      if (set.GetTagULong(static_cast<uint8_t>(tag), &number) != (value.size() == 4)) abort();
    }
  }
  // Whole-string success means the fields cover the input exactly.
  if (parsed && valueBytes != size) abort();
  if (!parsed && valueBytes >= size && size > 0) abort();

  LteBackupRestoreRecord record;
  ProcessLTEBackupRestoreDB(data, static_cast<int32_t>(size), &record);
  return 0;
}
