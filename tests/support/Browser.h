#pragma once
// The headless browser that tests open a written page in.

#include <string>

namespace qrv::test {

// The command line up to the browser's own options (`--dump-dom 'file://…'`), for a shell.
// The browser keeps its process-singleton socket in a folder under TMPDIR and aborts when that
// socket's path passes the 107 bytes a Unix socket may have, so it takes /tmp whatever the test
// run's TMPDIR. Its profile, cache and settings (which it would otherwise leave in the home
// folder) go to a folder under the test's own TMPDIR, which goes with the test's folder.
inline std::string HeadlessBrowser() {
  // (the shell expands ${TMPDIR} before env sets the browser's own)
  return "env TMPDIR=/tmp HOME=\"${TMPDIR:-/tmp}/browser\" XDG_CONFIG_HOME=\"${TMPDIR:-/tmp}/browser/config\" "
         "XDG_CACHE_HOME=\"${TMPDIR:-/tmp}/browser/cache\" chromium --headless --no-sandbox --disable-gpu "
         "--user-data-dir=\"${TMPDIR:-/tmp}/browser/profile\"";
}

}  // namespace qrv::test
