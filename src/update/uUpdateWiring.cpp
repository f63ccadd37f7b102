#include "update/uUpdateWiring.h"

namespace qrv {

void WireSchemaUpdateProgram() {
  // Nothing to fill: see the header for the services this program leaves out.
}

}  // namespace qrv
