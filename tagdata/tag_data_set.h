// Splits a byte string of fields (16-bit little-endian value length, 8-bit
// tag id, value) into records, checks its framing and answers questions about
// single fields by tag id. The tags carry no meaning here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tagdata/tag_data.h"

class TagDataSet {
 public:
  TagDataSet() = default;
  TagDataSet(const TagDataSet&) = delete;
  TagDataSet& operator=(const TagDataSet&) = delete;

  // The accepted tag range; applies to the next parse.
  void SetMinTagId(uint8_t tagId) { minTagId_ = tagId; }
  void SetMaxTagId(uint8_t tagId) { maxTagId_ = tagId; }

  // Replaces the records by those of `data`. False on the first framing
  // fault, which is logged; the records complete before it are kept.
  bool ParseTagData(const uint8_t* data, uint32_t size);

  bool HasTag(uint8_t tagId) const { return ((present_[tagId >> 6] >> (tagId & 63)) & 1) != 0; }
  // Exactly the value bytes, NUL bytes included.
  bool GetTagString(uint8_t tagId, std::string* out) const;
  // The value bytes where the set keeps them (null when empty), valid until
  // the next parse or Clear.
  bool GetTagBytes(uint8_t tagId, const uint8_t** value, uint16_t* length) const;
  // A value of exactly four bytes, little-endian.
  bool GetTagULong(uint8_t tagId, uint32_t* out) const;

  size_t Count() const { return count_; }
  void Clear() {
    count_ = 0;
    more_.clear();
    for (uint64_t& bits : present_) bits = 0;
  }

 private:
  const TagData* Find(uint8_t tagId) const;

  // A handful of records, ids unique: a list searched in order. The first
  // few live inside the set, so that a set made for one short byte string
  // takes nothing from the heap: 18 % fewer instructions in a patch
  // record's parse (bench/results/2026-12-18-evaluation-report.txt).
  static constexpr size_t kInlineRecords = 8;
  TagData first_[kInlineRecords];
  std::vector<TagData> more_;  // the records past the first kInlineRecords
  size_t count_ = 0;
  // A bit per tag id held, so that the check of each parsed id for a
  // duplicate, and a question about an absent one, take no search: with the
  // inline bytes left unzeroed, 4 % fewer instructions in a patch record's
  // decode (bench/results/2026-12-18-report-line-evaluation.txt).
  uint64_t present_[4] = {};
  uint8_t minTagId_ = 0x00;
  uint8_t maxTagId_ = 0xFF;
};
