#pragma once
// The headless browser that tests open a written page in.

#include <string>

namespace qrv::test {

// The command line up to the browser's own options (`--dump-dom 'file://…'`). The browser keeps
// its process-singleton socket in a folder under TMPDIR and aborts when that socket's path
// passes the 107 bytes a Unix socket may have, so it takes /tmp whatever the test run's TMPDIR.
inline std::string HeadlessBrowser() { return "env TMPDIR=/tmp chromium --headless --no-sandbox --disable-gpu"; }

}  // namespace qrv::test
