#include <fstream>
#include <string>

namespace low {

// Listed in the allow list: a trace of the program's own.
void WriteTrace(const std::string& line) {
  std::ofstream out("/var/tmp/low-trace.txt", std::ios::app);
  out << line << '\n';
}

}  // namespace low
