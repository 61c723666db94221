#include "port/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "port/ascii.h"
#include "port/secure_memory.h"
#include "port/utf_codec.h"

namespace os {

namespace {

struct CodePageInfo {
  uint32_t codePage = 65001;
  std::string codeset;  // for iconv when codePage is 0
};

CodePageInfo DetectCodePage() {
  CodePageInfo info;
  // A private locale object: the process-wide locale stays "C" for printf.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return info;
  const char* cs = nl_langinfo_l(CODESET, loc);
  std::string codeset = cs ? cs : "";
  freelocale(loc);
  if (codeset.empty() || AsciiEqualNoCase(codeset, "UTF-8") || AsciiEqualNoCase(codeset, "utf8") ||
      AsciiEqualNoCase(codeset, "ANSI_X3.4-1968") || AsciiEqualNoCase(codeset, "ASCII")) {
    info.codePage = 65001;
  } else if (AsciiEqualNoCase(codeset, "CP1252") || AsciiEqualNoCase(codeset, "WINDOWS-1252")) {
    info.codePage = 1252;
  } else {
    info.codePage = 0;
    info.codeset = codeset;
  }
  return info;
}

const CodePageInfo& CodePage() {
  static const CodePageInfo info = DetectCodePage();
  return info;
}

// Read once during static initialisation, as the rest of the system expects.
const bool g_ansiIs1252 = CodePage().codePage == 1252;
// Asked for every text a survey converts: a plain load once static
// initialisation has run (zero, so not ready, before that).
const struct {
  bool ready;
  uint32_t codePage;
} g_ansi = {true, CodePage().codePage};

// Converts through iconv, one unconvertible input unit at a time becoming the
// default character (U+FFFD one way, '?' the other).
template <typename In, typename Out>
bool IconvConvert(const char* to, const char* from, const In* text, size_t length, std::basic_string<Out>& out,
                  Out defaultChar) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  auto* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t inLeft = length * sizeof(In);
  std::vector<char> buf(inLeft * 4 + 16);
  // The text may be a secret: the output's room is made once, so that it
  // never moves and leaves a copy behind (at most one unit per byte of
  // scratch, and one per unconvertible unit).
  WipeString(out);
  out.reserve(buf.size() / sizeof(Out) + length + 1);
  while (inLeft > 0) {
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(reinterpret_cast<const Out*>(buf.data()), (buf.size() - oLeft) / sizeof(Out));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out.push_back(defaultChar);
    size_t skip = std::min(inLeft, sizeof(In));
    in += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  WipeMemory(buf.data(), buf.size());
  return true;
}

}  // namespace

uint32_t AnsiCodePage() { return g_ansi.ready ? g_ansi.codePage : CodePage().codePage; }

bool AnsiIs1252() { return g_ansiIs1252; }

void LocaleToUtf16Into(const char* text, size_t length, std::u16string& out) {
  const CodePageInfo& cp = CodePage();
  if (cp.codePage == 0 && IconvConvert<char, char16_t>("UTF-16LE", cp.codeset.c_str(), text, length, out, u'\xFFFD')) {
    return;
  }
  Utf8ToUtf16Into(text, length, out);
}

void Utf16ToLocaleInto(const char16_t* text, size_t length, std::string& out) {
  const CodePageInfo& cp = CodePage();
  if (cp.codePage == 0 && IconvConvert<char16_t, char>(cp.codeset.c_str(), "UTF-16LE", text, length, out, '?')) {
    return;
  }
  Utf16ToUtf8Into(text, length, out);
}

}  // namespace os
