#pragma once
// The owner's print handlers a mail object calls for its attachments and a numeric mail
// variable; the workflow runtime holds the same handlers and hands them to its notice mails.

#include <functional>
#include <string>

namespace qrv {

using TOnPrintDocForm = std::function<void(bool PrintMode, const std::string& PrintType,
                                           const std::string& FormName, const std::string& FileName)>;
using TOnPrintPDF = std::function<void(const std::string& FormName, const std::string& FileName)>;
using TOnPrintPDFaws = std::function<std::string(double Recordid, const std::string& FormName,
                                                 const std::string& FileName)>;
using TFormatNumber = std::function<std::string(const std::string& varname, const std::string& varvalue)>;

}  // namespace qrv
