#include "tagdata/tag_data.h"

TagData::TagData(uint8_t tagId, const uint8_t* value, uint16_t length) : tagId_(tagId) {
  SetValue(value, length);
}

void TagData::SetValue(const uint8_t* value, uint16_t length) {
  std::vector<uint8_t> copy;
  if (length > 0) copy.assign(value, value + length);
  value_.swap(copy);
}
