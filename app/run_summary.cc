/*
 * Collects the results of a run server by server and turns them into one HTML page. The feeding
 * methods act on the server begun last, so their order matters, and only a server that reached
 * EndServer appears on the page or in its totals. Render builds the whole page in memory from
 * small append helpers that share one output string. Write then reserves a numbered name, fills a
 * temporary file and renames it over the reserved one. The page being fed is found through one
 * global pointer, which Collecting sets and restores.
 */
#include "app/run_summary.h"


#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/report_file.h"
#include "app/run_settings.h"
#include "log/log_message.h"
#include "platform/text_conversion.h"
#include "port/file_system.h"
#include "port/number_text.h"

namespace {

// Not owned. It is null until a Collecting object sets it, and it is a plain pointer with no lock.
RunSummary* g_current = nullptr;

// The bar's four parts add up to the server's users; each has a fill that
// stays apart from the others in grey as well, and the numbers are written
// on and under the bar, so a black-and-white print still reads.
struct BarPart {
  const char* label;
  // Ties three places together: the fill rules in kStyle, the rect's class in AppendBar and the
  // choice made in LabelClass. A renamed class has to change in all of them.
  const char* cssClass;
  int32_t count;
};

// The empty bar in AppendBar spells out 359 and 21, which are these sizes less one for the
// outline, so a new size has to be carried over there by hand.
constexpr double kBarWidth = 360.0;
constexpr int kBarHeight = 22;

// The errors fill points to the id "hatch", which kPatternDefs defines; without that element on
// the page the error parts would lose their pattern.
const char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#111;max-width:72em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #999;padding:.25em .6em;text-align:left;vertical-align:top}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "thead th{background:#eee}"
    "table.run th{background:#eee;font-weight:normal}"
    ".legend{font-size:.8em;margin-top:.15em}"
    ".key svg{vertical-align:middle;margin:0 .3em 0 1em}"
    "svg text{font-family:sans-serif;font-size:12px}"
    ".upgraded{fill:#2e7d32}.waiting{fill:#fff176}.errors{fill:url(#hatch)}.notrequired{fill:#cfd8dc}"
    "text.on-dark{fill:#fff}text.on-light{fill:#000}"
    "text.on-hatch{fill:#000;stroke:#fff;stroke-width:3px;paint-order:stroke;font-weight:bold}"
    "rect.part{stroke:#333;stroke-width:1}"
    "p.more{font-style:italic}"
    "@media print{body{margin:0}}";

// The hatch of the error part, defined once per page and used by every bar.
const char kPatternDefs[] =
    "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>"
    "<pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ffcdd2\"/>"
    "<rect width=\"3\" height=\"6\" fill=\"#c62828\"/></pattern></defs></svg>\n";

void AppendEscaped(std::string* out, const std::string& text) {
  // Conversion comes before escaping. In UTF-8 every byte of a multi-byte character is 0x80 or
  // above, so a byte-wise search for the five ASCII characters cannot split or damage one.
  const std::string utf8 = WideToUtf8(AnsiToWide(text));
  for (char c : utf8) {
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      case '"': out->append("&quot;"); break;
      case '\'': out->append("&#39;"); break;
      default: out->push_back(c);
    }
  }
}

// A file name as the path of a relative link: every byte outside the
// unreserved set is percent-encoded, so a service name can neither leave the
// directory nor turn into a scheme, query or fragment.
std::string RelativeHref(const std::string& fileName) {
  // A space becomes %20 and a percent sign %25, so "A B.csv" gives "./A%20B.csv". Characters
  // beyond ASCII are encoded one UTF-8 byte at a time.
  std::string href = "./";
  for (unsigned char c : WideToUtf8(AnsiToWide(fileName))) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == ',';
    if (plain) {
      href.push_back(static_cast<char>(c));
    } else {
      href.push_back('%');
      os::AppendHex(href, c, 2);
    }
  }
  return href;
}

std::string Number(int64_t value) { return std::to_string(value); }

std::string StartText(const os::SystemTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// Users with errors are still included: 10 users, 2 not required and 5 upgraded give 3, and any
// errors are among those 3.
int32_t NotUpgraded(const SurveyCounters& c) { return c.users - c.notRequired - c.upgraded; }

std::vector<BarPart> BarParts(const SurveyCounters& c) {
  // Takes the errors out so that they are not drawn twice: 3 not upgraded with 1 error leaves 2
  // waiting. Should the errors exceed the not-upgraded users, the part is held at 0 rather than
  // going negative.
  const int32_t waiting = NotUpgraded(c) - c.errors;
  return {{"upgraded", "upgraded", c.upgraded},
          {"not upgraded, no error", "waiting", waiting > 0 ? waiting : 0},
          {"errors", "errors", c.errors},
          {"not required", "notrequired", c.notRequired}};
}

// The label's own fill (and, on the hatch, a white halo) keeps it legible
// on its part.
const char* LabelClass(const BarPart& part) {
  // Copied into a string so that == compares the characters; on two const char pointers it would
  // compare addresses.
  const std::string name = part.cssClass;
  if (name == "upgraded") return "on-dark";
  if (name == "errors") return "on-hatch";
  return "on-light";
}

// Lists every part, zero counts included, for example "5 upgraded, 2 not upgraded, no error, 1
// errors, 2 not required". AppendBar uses the text twice, as the aria-label and under the bar. It
// is not escaped, so the labels must stay free of markup characters.
std::string BarLegend(const std::vector<BarPart>& parts) {
  std::string text;
  for (const BarPart& part : parts) {
    if (!text.empty()) text.append(", ");
    text.append(Number(part.count)).append(" ").append(part.label);
  }
  return text;
}

void AppendBar(std::string* out, const SurveyCounters& counts) {
  const std::vector<BarPart> parts = BarParts(counts);
  const std::string legend = BarLegend(parts);
  // Widths are scaled by the sum of the parts, not by the user count, so the drawn parts fill the
  // bar exactly even when waiting was held at 0. The sum is 64-bit because four 32-bit counts
  // could overflow one.
  int64_t total = 0;
  for (const BarPart& part : parts) total += part.count;
  out->append("<svg class=\"bar\" width=\"").append(Number(static_cast<int64_t>(kBarWidth)));
  out->append("\" height=\"").append(Number(kBarHeight)).append("\" role=\"img\" aria-label=\"");
  out->append(legend).append("\">");
  // With nobody to show, an outlined empty box stands in for the parts, and the loop below skips
  // them all, which also avoids a division by zero.
  if (total == 0) {
    out->append("<rect class=\"part\" x=\"0.5\" y=\"0.5\" width=\"359\" height=\"21\" fill=\"#fff\"/>"
                "<text class=\"on-light\" x=\"6\" y=\"15\">no users</text>");
  }
  double x = 0;
  for (const BarPart& part : parts) {
    if (part.count <= 0 || total == 0) continue;
    // With counts 5, 2, 1 and 2 the total is 10, so the widths are 180, 72, 36 and 72, starting at
    // x 0, 180, 252 and 288.
    const double width = kBarWidth * static_cast<double>(part.count) / static_cast<double>(total);
    char rect[160];
    std::snprintf(rect, sizeof rect, "<rect class=\"part %s\" x=\"%.1f\" y=\"0.5\" width=\"%.1f\" height=\"%d\">",
                  part.cssClass, x, width, kBarHeight - 1);
    out->append(rect);
    out->append("<title>").append(Number(part.count)).append(" ").append(part.label).append("</title></rect>");
    // The fit test allows 7 units a character and 6 for margins: one digit needs a part at least
    // 13 wide, three digits 27.
    const std::string count = Number(part.count);
    // A number only where it fits; the legend under the bar has them all.
    if (width >= 7.0 * static_cast<double>(count.size()) + 6.0) {
      char label[120];
      std::snprintf(label, sizeof label, "<text class=\"%s\" x=\"%.1f\" y=\"15\" text-anchor=\"middle\">",
                    LabelClass(part), x + width / 2);
      out->append(label).append(count).append("</text>");
    }
    // The unrounded width is added, so the one-decimal rounding in the printed text does not build
    // up from part to part.
    x += width;
  }
  out->append("</svg><div class=\"legend\">").append(legend).append("</div>");
}

// Writes escapedName as it stands, so the caller must have escaped it. Server rows and the total
// row share this code, which keeps their columns alike.
void AppendCountsRow(std::string* out, const char* rowClass, const std::string& escapedName,
                     const SurveyCounters& c) {
  out->append("<tr class=\"").append(rowClass).append("\"><th scope=\"row\">").append(escapedName).append("</th>");
  // The order has to match the column headings that Render writes. Each name becomes a class of
  // its cell.
  const std::pair<const char*, int32_t> cells[] = {{"users", c.users},
                                                   {"upgraded", c.upgraded},
                                                   {"not-upgraded", NotUpgraded(c)},
                                                   {"errors", c.errors},
                                                   {"not-required", c.notRequired}};
  for (const auto& [name, value] : cells) {
    out->append("<td class=\"n ").append(name).append("\">").append(Number(value)).append("</td>");
  }
  out->append("<td>");
  AppendBar(out, c);
  out->append("</td></tr>\n");
}

void AppendKey(std::string* out) {
  out->append("<p class=\"key\">Bars:");
  // Default counters serve here only to obtain the labels and classes; the counts are ignored.
  // Taking them from BarParts keeps the key in step with the bars.
  for (const BarPart& part : BarParts(SurveyCounters())) {
    out->append("<svg width=\"14\" height=\"14\" aria-hidden=\"true\"><rect class=\"part ");
    out->append(part.cssClass).append("\" x=\"0.5\" y=\"0.5\" width=\"13\" height=\"13\"/></svg>");
    out->append(part.label);
  }
  out->append("</p>\n");
}

void AppendActionUsers(std::string* out, const RunSummary::Server& server) {
  // Counts the listed users and those past the limit: 1000 listed and 25 unlisted give 1025. The
  // sum is made in 64 bits.
  const int64_t needing = static_cast<int64_t>(server.actionUsers.size()) + server.unlistedActionUsers;
  out->append("<p class=\"action-count\">Users who need action (status Error, Awaiting Patch or Helper not "
              "installed): <span class=\"count\">")
      .append(Number(needing))
      .append("</span></p>\n");
  // An empty list also means nobody is unlisted, since AddUser counts unlisted users only once the
  // list is full.
  if (server.actionUsers.empty()) return;
  out->append("<table class=\"action\"><thead><tr><th>Display name</th><th>Account</th><th>Status</th>"
              "<th>Last error code</th><th>Last HTTP response</th></tr></thead><tbody>\n");
  for (const RunSummary::ActionUser& user : server.actionUsers) {
    out->append("<tr><td>");
    AppendEscaped(out, user.displayName);
    out->append("</td><td>");
    AppendEscaped(out, user.account);
    out->append("</td><td>");
    AppendEscaped(out, user.status);
    out->append("</td><td>");
    AppendEscaped(out, user.lastErrorCode);
    out->append("</td><td>");
    AppendEscaped(out, user.lastHttpResponse);
    out->append("</td></tr>\n");
  }
  out->append("</tbody></table>\n");
  if (server.unlistedActionUsers > 0) {
    out->append("<p class=\"more\">").append(Number(server.unlistedActionUsers));
    out->append(" more users who need action are not listed here; the report ");
    AppendEscaped(out, server.reportFile);
    out->append(" holds them all.</p>\n");
  }
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(&out, text);
  return out;
}

RunSummary::RunSummary(const os::SystemTime& start, std::string database, std::string dbServer,
                       std::string serversAsked, bool invokeSync)
    : start_(start),
      database_(std::move(database)),
      dbServer_(std::move(dbServer)),
      serversAsked_(std::move(serversAsked)),
      invokeSync_(invokeSync) {}

// Copies the values at the moment of the call, so the options must have been applied to
// RunSettings before; later changes there do not reach the page.
RunSummary RunSummary::FromRunSettings(const os::SystemTime& start) {
  const RunSettings& settings = RunSettings::Instance();
  return RunSummary(start, settings.GetDbName(), settings.GetDbServer(), settings.GetServiceName(),
                    settings.GetInvokeSync());
}

RunSummary* RunSummary::Current() { return g_current; }

// Remembers the page that was current, so that scopes can nest; they must end in reverse order for
// the right one to come back. The page is only pointed to and has to outlive this object.
RunSummary::Collecting::Collecting(RunSummary* page) : previous_(g_current) { g_current = page; }

RunSummary::Collecting::~Collecting() { g_current = previous_; }

void RunSummary::BeginServer(const std::string& serviceName, const std::string& reportFile) {
  // Always adds a new entry, even for a name seen before. From here on AddUser, EndServer and
  // AddSyncResult apply to this entry, so a server must be finished before the next one begins.
  servers_.emplace_back();
  servers_.back().serviceName = serviceName;
  servers_.back().reportFile = reportFile;
}

void RunSummary::AddUser(const UserReportValues& values) {
  // A row that arrives before any BeginServer is dropped, as servers_.back() on an empty vector is
  // undefined.
  if (servers_.empty()) return;
  // As views: each compare is a length check first.
  const std::string_view status = values.patchStatus;
  if (status != kStatusError && status != kStatusAwaiting && status != kStatusHelperMissing) return;
  Server& server = servers_.back();
  // Bounds memory and page size: users up to the 1000th are stored, and from the 1001st on only
  // the number grows.
  if (server.actionUsers.size() >= kMaxActionUsers) {
    server.unlistedActionUsers++;
    return;
  }
  // The values fill ActionUser by position, so they must stay in the order in which its fields are
  // declared.
  server.actionUsers.push_back(
      {values.displayName, values.account, values.patchStatus, values.lastErrorCode, values.lastHttpResponse});
}

void RunSummary::EndServer(const SurveyCounters& counts) {
  if (servers_.empty()) return;
  servers_.back().counts = counts;
  // Without this mark Render and Write pass over the server, so a survey that broke off leaves no
  // half-counted row.
  servers_.back().counted = true;
}

void RunSummary::AddSyncResult(bool filed) {
  if (servers_.empty()) return;
  (filed ? servers_.back().syncFiled : servers_.back().syncFailed)++;
}

std::string RunSummary::Render() const {
  // Points into servers_, which holds still because this method is const and adds nothing. The
  // order is that in which the servers were begun.
  std::vector<const Server*> done;
  SurveyCounters total;
  int64_t totalFiled = 0;
  int64_t totalFailed = 0;
  for (const Server& server : servers_) {
    // Skipping here keeps an unfinished server out of the totals as well, so the total row is the
    // sum of the rows above it.
    if (!server.counted) continue;
    done.push_back(&server);
    total.users += server.counts.users;
    total.upgraded += server.counts.upgraded;
    total.notRequired += server.counts.notRequired;
    total.errors += server.counts.errors;
    totalFiled += server.syncFiled;
    totalFailed += server.syncFailed;
  }

  const std::string when = StartText(start_);
  std::string page;
  page.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  page.append("<title>Quorlen run summary ").append(when).append("</title>\n");
  page.append("<style>").append(kStyle).append("</style>\n</head>\n<body>\n");
  page.append(kPatternDefs);
  page.append("<h1>Quorlen run summary</h1>\n<table class=\"run\">\n");
  page.append("<tr><th>Run started</th><td id=\"run-start\">").append(when).append("</td></tr>\n");
  page.append("<tr><th>Database</th><td id=\"run-database\">");
  AppendEscaped(&page, database_);
  page.append("</td></tr>\n<tr><th>Database server</th><td id=\"run-db-server\">");
  AppendEscaped(&page, dbServer_);
  page.append("</td></tr>\n<tr><th>Servers asked for</th><td id=\"run-servers\">");
  AppendEscaped(&page, serversAsked_);
  page.append("</td></tr>\n<tr><th>Synchronisation requests (-invokesync)</th><td id=\"run-invokesync\">");
  page.append(invokeSync_ ? "yes" : "no").append("</td></tr>\n</table>\n");

  page.append("<h2>Users running 4.2.2.x</h2>\n");
  AppendKey(&page);
  page.append("<table class=\"counts\">\n<thead><tr><th>Server</th><th>Users</th><th>Upgraded</th>"
              "<th>Not upgraded</th><th>Errors</th><th>Not required</th><th>Share</th></tr></thead>\n<tbody>\n");
  // The name is escaped here because AppendCountsRow does not do it; the literal "Total" below
  // needs no escaping.
  for (const Server* server : done) AppendCountsRow(&page, "server", HtmlEscape(server->serviceName), server->counts);
  page.append("</tbody>\n<tfoot>\n");
  AppendCountsRow(&page, "total", "Total", total);
  page.append("</tfoot>\n</table>\n");

  // Left out when no synchronisation was asked for, so a reader does not take a table of zeros for
  // requests that went wrong.
  if (invokeSync_) {
    page.append("<h2>Synchronisation requests</h2>\n<table class=\"sync\">\n<thead><tr><th>Server</th>"
                "<th>Filed</th><th>Failed</th></tr></thead>\n<tbody>\n");
    for (const Server* server : done) {
      page.append("<tr class=\"server\"><th scope=\"row\">");
      AppendEscaped(&page, server->serviceName);
      page.append("</th><td class=\"n filed\">").append(Number(server->syncFiled));
      page.append("</td><td class=\"n failed\">").append(Number(server->syncFailed)).append("</td></tr>\n");
    }
    page.append("</tbody>\n<tfoot><tr class=\"total\"><th scope=\"row\">Total</th><td class=\"n filed\">");
    page.append(Number(totalFiled)).append("</td><td class=\"n failed\">").append(Number(totalFailed));
    page.append("</td></tr></tfoot>\n</table>\n");
  }

  for (const Server* server : done) {
    page.append("<section class=\"server\">\n<h2>");
    AppendEscaped(&page, server->serviceName);
    // The link target goes into the attribute unescaped: RelativeHref yields only letters, digits,
    // a few punctuation marks and percent codes, none of which can end the quoted value. The
    // visible name still has to be escaped.
    page.append("</h2>\n<p>Report: <a href=\"").append(RelativeHref(server->reportFile)).append("\">");
    AppendEscaped(&page, server->reportFile);
    page.append("</a></p>\n");
    AppendActionUsers(&page, *server);
    page.append("</section>\n");
  }
  page.append("</body>\n</html>\n");
  return page;
}

std::string RunSummary::FileName(int n) const {
  char name[64];
  // Precise only to the minute, so two runs started within the same one differ by the counter
  // alone. Month, day, hour and minute are zero-padded to keep the width fixed.
  std::snprintf(name, sizeof name, "Quorlen_Summary_%04d%02d%02d_%02d%02d_%d.html", start_.year, start_.month,
                start_.day, start_.hour, start_.minute, n);
  return name;
}

bool RunSummary::Write() const {
  bool any = false;
  for (const Server& server : servers_) any = any || server.counted;
  // Nothing surveyed is not a failure, so this returns before any file is created.
  if (!any) return true;

  // Rendered before the name is reserved, so no empty file lies about while the page is being
  // built.
  const std::string page = Render();
  // Like a report: the final name is reserved empty, the page goes to a
  // temporary file and takes that name only once it is all on disk.
  os::NumberedFile reserved = os::CreateNumberedFile(
      [this](int n, std::string* candidate) {
        *candidate = FileName(n);
        return true;
      },
      kMaxFileCounter, 0644);
  const std::string& name = reserved.name;
  // Starts with the reservation's own error, which is what gets logged if no name could be had.
  int error = reserved.error;
  bool written = false;
  // Every removal of the final name happens inside this block, so only a file that this call
  // created can be deleted.
  if (reserved.file) {
    // Closes the handle but leaves the empty file, which keeps the name taken until the rename
    // replaces it.
    reserved.file.reset();
    os::NumberedFile temporary = CreateTemporaryOutputFile();
    if (temporary.file) {
      FILE* file = temporary.file.get();
      // A short write counts as failure. errno is read straight afterwards, before a later call
      // can change it.
      written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
      if (!written) error = errno;
      written = written && os::FlushToDisk(file, &error);
      // The file is closed even after a failed write, and release() hands it over so that it is
      // not closed twice. A close error counts only if all went well before, which keeps the first
      // reason for the log. The rename comes after the close.
      if (std::fclose(temporary.file.release()) != 0 && written) {
        written = false;
        error = errno;
      }
      written = written && os::RenameFile(temporary.name, name, &error);
      if (!written) os::RemoveFile(temporary.name);
    } else {
      error = temporary.error;
    }
    // A page cut short never stands under the name of a finished one.
    if (!written) os::RemoveFile(name);
  }
  if (!written) {
    // Reached for each way of failing: no name, no temporary file, or a failed write, flush, close
    // or rename.
    LogMessage(1, "Cannot write summary page (%s).", name.c_str());
    LogFileErrorReason(name, error);
    return false;
  }
  LogMessage(2, "Summary page written: '%s'", name.c_str());
  return true;
}
