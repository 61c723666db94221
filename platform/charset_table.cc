/*
 * Reads the registry's MIME charset entries into a map in two steps. Entries with a numeric code
 * page go straight in, while aliases wait in a list until the walk is over, since a target may
 * come later than its alias. After construction the map is only read, through Lookup.
 */
#include "platform/charset_table.h"

#include <utility>
#include <vector>

#include "platform/registry_key.h"
#include "platform/text_conversion.h"

namespace {

std::u16string AnsiName(const char* text) {
  WideHolder holder;
  NarrowToWide(holder, text, AnsiIs1252());
  return holder.text ? std::u16string(holder.text) : std::u16string();
}

}  // namespace

CharsetTable::CharsetTable() {
  RegistryKey database(os::RegistryRoot::kClassesRoot, "MIME\\Database\\Charset");
  if (!database.Open(false)) return;
  uint32_t count = 0;
  database.GetSubKeyCount(&count);

  std::vector<std::pair<std::u16string, std::u16string>> aliases;
  for (uint32_t i = 0; i < count; ++i) {
    RegistryKey charset;
    if (!database.OpenSubKey(i, charset)) continue;
    const char* leaf = charset.GetLeafName();
    if (!leaf) continue;
    std::u16string name = AnsiName(leaf);
    uint32_t codePage = 0;
    char target[256] = {};
    // A number wins over an alias when an entry has both; an entry with neither is left out.
    if (charset.ReadDword(u"InternetEncoding", &codePage)) {
      table_[name] = codePage;
    } else if (charset.ReadString("AliasForCharset", target, sizeof target)) {
      aliases.emplace_back(name, AnsiName(target));
    }
  }

  // Each pass resolves the aliases whose target is already known, so chains settle in any order:
  // with a to b, b to c and c = 1252, the first pass gives b its number and the second gives a. A
  // pass that resolves nothing ends the loop, which drops cycles and unknown targets.
  bool resolvedSome = true;
  while (resolvedSome && !aliases.empty()) {
    resolvedSome = false;
    for (auto it = aliases.begin(); it != aliases.end();) {
      auto found = table_.find(it->second);
      if (found == table_.end()) {
        ++it;
        continue;
      }
      table_[it->first] = found->second;
      it = aliases.erase(it);
      resolvedSome = true;
    }
  }
}

bool CharsetTable::Lookup(const std::u16string& name, uint32_t* codePage) const {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  if (codePage) *codePage = it->second;
  return true;
}

const CharsetTable& ProcessCharsetTable() {
  static const CharsetTable table;
  return table;
}
