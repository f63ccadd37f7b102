#include <fstream>
#include <string>

namespace low {

// A report written to the name a row gives, by path.
void SaveReport(const std::string& folder, const std::string& nameFromRow, const std::string& text) {
  std::ofstream out(folder + "/" + nameFromRow);
  out << text;
}

}  // namespace low
