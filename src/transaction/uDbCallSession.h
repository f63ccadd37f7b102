#pragma once
// The transaction sessions the action engine opens: registered by the program at start.

namespace qrv {

// Registers TDbCall as the action engine's transaction session (RegisterTransSessionFactory)
// and TSaveJSONData as its JSON save (RegisterJsonSave).
void RegisterDbCallSessions();

}  // namespace qrv
