// The process's table from MIME character-set names to code pages, read
// from the registry's MIME database. Names compare unit by unit, so
// letter case matters.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CharsetTable {
 public:
  // Reads MIME\Database\Charset under the classes root; an unreadable database
  // leaves the table empty.
  CharsetTable();

  bool Lookup(const std::u16string& name, uint32_t* codePage) const;
  size_t Size() const { return table_.size(); }

 private:
  std::map<std::u16string, uint32_t> table_;
};

// The one table, built on first use and kept until process exit.
const CharsetTable& ProcessCharsetTable();
