#pragma once
// Sizes that readers of files from data check, in 64 bits, before they allocate. A file over a
// limit fails with EFileLimit, whose text names the limit and its setting, so that the job or
// record that named the file fails and the run goes on. The defaults lie far above any real
// workbook or picture; the local properties may change them (session/uLocalProps.h).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uErrors.h"

namespace qrv {

class EFileLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A limit of what an expression, or a function of its language, may ask: every limit check of
// the evaluator and its function library raises it. The text names the limit and its value;
// Limit() and Value() give them apart.
class EEvalLimit : public EEvalError {
 public:
  EEvalLimit(std::string_view limit, std::uint64_t value, const std::string& text)
      : EEvalError(text), limit_(limit), value_(value) {}
  const std::string& Limit() const noexcept { return limit_; }
  std::uint64_t Value() const noexcept { return value_; }

 private:
  std::string limit_;
  std::uint64_t value_;
};

inline constexpr std::uint64_t kDefaultMaxCsvRecordBytes = 268'435'456;

struct TFileLimits {
  std::uint64_t MaxImagePixels = 100'000'000;      // "maximagepixels": width x height of a picture
  std::uint64_t MaxSheetCells = 200'000'000;       // "maxsheetcells": rows x columns of a worksheet's grid
  std::uint64_t MaxCsvBytes = 4'294'967'296;       // "maxcsvbytes": the csv made of one worksheet
  std::uint64_t MaxZipPartBytes = 2'147'483'648;   // "maxzippartbytes": one unpacked part of a workbook
  std::uint64_t MaxSheetBytes = 1'073'741'824;     // "maxsheetbytes": memory a workbook's reader holds
                                                   // for one worksheet, and the grid of its texts
  std::uint64_t MaxXmlTokenBytes = 16'777'216;     // "maxxmltokenbytes": bytes of a part read while the
                                                   // XML parser reports nothing (one token)
  std::uint64_t MaxCsvRecordBytes = kDefaultMaxCsvRecordBytes;  // "maxcsvrecordbytes": the values of one
                                                   // record (or the header line) of a job's staged file
  std::uint64_t MaxWordTemplateBytes = 67'108'864; // "maxwordtemplatebytes": a Word template's parts
                                                   // unpacked and the text read from its stories
  std::uint64_t MaxPictureBytes = 536'870'912;     // "maxpicturebytes": the bytes of one picture file
  std::uint64_t MaxJpegScans = 16;                 // "maxjpegscans": the scans a JPEG's decoding reads,
                                                   // each counted by the share of the picture it covers
  std::uint64_t MaxXmlNodes = 16'777'216;          // "maxxmlnodes": nodes one parse of XML builds
  std::uint64_t MaxXmlBytes = 1'073'741'824;       // "maxxmlbytes": bytes one parse of XML builds
};

// What one outermost evaluation of an expression may spend, with every evaluation, call and
// value it enters: steps (every function call and every token resolved) and bytes (every value
// built or copied). Past either it fails with EEvalLimit naming the setting and its value.
struct TEvalBudget {
  std::uint64_t MaxSteps = 10'000'000;     // "maxevalsteps"
  std::uint64_t MaxBytes = 268'435'456;    // "maxevalbytes"
};

// What one run of a report view may hold, each checked as it grows: the rows its statements
// read (the driver stops reading past them), the lines and bytes of the document it builds,
// and the pages and bytes of the pages the report engine prepares before it exports them.
// Past one the run fails naming the setting and the view or report.
struct TViewLimits {
  std::uint64_t MaxRows = 1'000'000;           // "maxviewrows": rows of a view's statements together
  std::uint64_t MaxDocLines = 4'000'000;       // "maxviewdoclines": lines of a view's HTML document
  std::uint64_t MaxDocBytes = 134'217'728;     // "maxviewdocbytes": bytes of those lines
  std::uint64_t MaxReportPages = 100'000;      // "maxreportpages": pages a report prepares
  std::uint64_t MaxReportBytes = 268'435'456;  // "maxreportbytes": texts of their items
};

// The deepest nesting of elements, groups or objects that a reader of data follows; deeper, the
// document fails naming this limit (a walk that recursed further would overflow the stack).
inline constexpr int kMaxDataNesting = 256;

// "<what> has <count> <unit>, more than the limit <setting> = <limit>": the text of EFileLimit,
// for a reader that raises a refusal of its own type.
std::string FileLimitText(std::uint64_t count, std::uint64_t limit, std::string_view setting,
                          const std::string& what, std::string_view unit);
// Raises EFileLimit with FileLimitText when count > limit.
void CheckFileLimit(std::uint64_t count, std::uint64_t limit, std::string_view setting,
                    const std::string& what, std::string_view unit);

}  // namespace qrv
