// The printed listing: every event of the file, in file order, fifty to a page,
// each page under a numbered heading with ruled column titles.

#include <string>
#include <string_view>

#include "common/time/calendar.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

/// Records on a full page.
constexpr int kRecordsPerPage = 50;
/// Width of the event column; shorter texts are padded to it.
constexpr size_t kEventWidth = 35;
/// The most of a person text that is printed.
constexpr size_t kPersonWidth = 34;

/// The column titles, each as wide as its column with the blanks around it.
constexpr std::string_view kDateTitle = "Date  ";
constexpr std::string_view kTypeTitle = " Type of Celebration                 ";
constexpr std::string_view kPersonTitle = " Person";
/// The widths of the rule's runs under the titles: the date column with the
/// blank after it, the event column with a blank on either side, and a run
/// under the person column a little shorter than its widest text.
constexpr size_t kDateRuleWidth = 6;
constexpr size_t kTypeRuleWidth = kEventWidth + 2;
constexpr size_t kPersonRuleWidth = 32;
static_assert(kDateTitle.size() == kDateRuleWidth && kTypeTitle.size() == kTypeRuleWidth);

// Code page 437 characters of the heading and the record lines.
constexpr char kVerticalLine = '\xB3';  // 179, light vertical line
constexpr char kDoubleLine = '\xCD';    // 205, double horizontal line
constexpr char kCrossedLine = '\xD8';   // 216, vertical crossed by double horizontal
constexpr char kFormFeed = '\x0C';

}  // namespace

Next Program::PrintListing() {
  for (;;) {
    ClearWholeScreen();
    con_.PrintText("The datafile will be printed on LPT1:, if your printer is connected", true);
    con_.PrintText("to this port and is ready to print, enter a <p>, any other key", true);
    const std::string typed = con_.AskPlain("will quit the program. (Default is <p>)");
    const std::string_view answer = typed.empty() ? "p" : std::string_view(typed);
    if (IsHelpAnswer(answer)) {
      help_code_ = HelpContext::kPrintQuestion;
      if (Next next = ShowHelp()) return next;
      continue;
    }
    if (answer != "p" && answer != "P") EndProgram();
    break;
  }

  LoadEvents();
  // Full pages first; then the last page, which holds the rest of the records
  // and is printed even when it holds none.
  const int full_pages = table_.count / kRecordsPerPage;
  for (int page = 1; page <= full_pages + 1; ++page) {
    PrintPageHeading(page);
    const int first = kRecordsPerPage * (page - 1) + kFirstRecord;
    const int last = page <= full_pages ? kRecordsPerPage * page : table_.count;
    for (int index = first; index <= last; ++index) {
      // The texts are cut and padded in the table itself; nothing is written back.
      EventRecord& record = table_[index];
      record.date_text = DayNumberToDate(record.day_number);
      record.event_text.resize(kEventWidth, ' ');
      if (record.person_text.size() > kPersonWidth) record.person_text.resize(kPersonWidth);
      std::string line = record.date_text;
      line += ' ';
      line += kVerticalLine;
      line += ' ';
      line += record.event_text;
      line += ' ';
      line += kVerticalLine;
      line += ' ';
      line += record.person_text;
      con_.PrintTextOnPrinter(line, true);
    }
    con_.PrintTextOnPrinter(std::string(1, kFormFeed), true);
  }
  con_.SendPrinterJob();
  EndProgram();
}

void Program::PrintPageHeading(int page) {
  con_.PrintTextOnPrinter("  Page:", false);
  con_.PrintNumberOnPrinter(page, true);

  std::string titles(kDateTitle);
  titles += kVerticalLine;
  titles += kTypeTitle;
  titles += kVerticalLine;
  titles += kPersonTitle;
  con_.PrintTextOnPrinter(titles, true);

  std::string rule(kDateRuleWidth, kDoubleLine);
  rule += kCrossedLine;
  rule += std::string(kTypeRuleWidth, kDoubleLine);
  rule += kCrossedLine;
  rule += std::string(kPersonRuleWidth, kDoubleLine);
  con_.PrintTextOnPrinter(rule, true);
}

}  // namespace tolvenar
