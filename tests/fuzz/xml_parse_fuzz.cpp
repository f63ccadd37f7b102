// The count that every parse of XML takes before pugixml builds: for any bytes, with the
// option sets the readers use, pugixml never builds more nodes nor allocates more bytes than
// it says. A finding here is a text that would build past its limit unseen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/uXmlDoc.h"

namespace {

std::uint64_t g_allocated = 0;

void* CountingAllocate(size_t size) {
  g_allocated += size;
  return std::malloc(size);
}

std::uint64_t NodesOf(const pugi::xml_node& n) {
  std::uint64_t nodes = 0;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    nodes += 1 + NodesOf(c);
    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) ++nodes;
  }
  return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool counting = (pugi::set_memory_management_functions(CountingAllocate, std::free), true);
  (void)counting;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // As ParseXml parses: never with parse_declaration.
  for (unsigned options : {qrv::kXmlParseOptions, pugi::parse_default | pugi::parse_ws_pcdata,
                           (pugi::parse_full | pugi::parse_ws_pcdata_single) & ~pugi::parse_declaration,
                           pugi::parse_minimal}) {
    const qrv::TXmlCount count = qrv::CountXml(bytes, options);
    pugi::xml_document doc;
    g_allocated = 0;
    doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (g_allocated > count.BuiltBytes()) std::abort();
    // Deep trees are walked by recursion here; the fuzzer's inputs stay far below the stack.
    if (size < 65536 && NodesOf(doc) > count.Nodes()) std::abort();
  }
  return 0;
}
