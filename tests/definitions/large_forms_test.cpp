// Definitions at the sizes their limits allow, read in one walk: many small frames, and fields
// whose dependents chain through the whole form. Each read runs in a child whose processor time
// is guarded as a hang is, far above what a walk that looks each name up by hash takes.
#include <gtest/gtest.h>

#include <string>

#include "StructTestSupport.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::DocFromText;

IStructureSource* const kNoSource = nullptr;

template <class Body>
test::TCappedRun Guarded(Body body) {
  return test::RunUnderMemoryCap(2ull << 30, body, 60);
}

// 99,990 single-row frames of one field each over seven tables (under the limit of elements):
// the table list groups each table's frames after its first one, the latest first.
TEST(LargeForms, NinetyNineThousandSmallFramesAreReadInOneWalk) {
  constexpr int kFrames = 99'990;
  std::string xml = "<root><frames cat=\"tstruct\"><a1>frames</a1></frames>";
  for (int i = 1; i <= kFrames; ++i) {
    const std::string no = std::to_string(i);
    xml += "<dc" + no + " cat=\"dc\"><a3>" + no + "</a3><a5>t" + std::to_string(i % 7) + "</a5></dc" + no + "><f" +
           no + " cat=\"field\"><a1>f" + no + "</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6></f" + no +
           ">";
  }
  xml += "</root>";
  const auto doc = DocFromText(xml);
  const test::TCappedRun run = Guarded([&] {
    TStructDef def(kNoSource, "frames", "", "", doc);
    return std::to_string(def.TableList.size()) + " " + def.TableList[0] + " " + def.TableList[1] + " " +
           def.TableList.back();
  });
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "99990 t1=N,1,0,0 t1=N,99989,99988,99988 t0=N,14,13,13");
}

// A chain of fields, each depending on the next (dependents given as elements): each field's
// list holds the rest of the chain. 1,000 fields (499,500 entries) are read; 1,500 (1,124,250)
// pass the limit of dependents of a definition and fail naming it.
TEST(LargeForms, DependentsChainedThroughTheFormAreReadWithinTheirLimit) {
  const auto chain = [](int fields) {
    std::string xml = "<root><chain cat=\"tstruct\"><a1>chain</a1></chain><dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>";
    for (int i = 1; i <= fields; ++i) {
      const std::string name = "f" + std::to_string(i);
      xml += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>Character</a3><a4>5</a4><a5>0</a5>"
             "<a6>accept</a6>" + (i < fields ? "<a58><e>f" + std::to_string(i + 1) + "</e></a58>" : "") + "</" +
             name + ">";
    }
    return DocFromText(xml + "</root>");
  };
  struct TCase {
    int fields;
    std::string outcome;
  } cases[] = {
      {1000, "999 f2 f1000"},
      {1500, "The definition of chain gives its fields more than 1000000 dependents, the limit of dependents of a "
             "definition"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fields);
    const auto doc = chain(c.fields);
    const test::TCappedRun run = Guarded([&] {
      TStructDef def(kNoSource, "chain", "", "", doc);
      const TStrings& deps = *def.GetField("f1")->deps;
      return std::to_string(deps.size()) + " " + deps.front() + " " + deps.back();
    });
    ASSERT_TRUE(run.Finished()) << run.Why();
    EXPECT_EQ(run.Text, c.outcome);
  }
}

}  // namespace
}  // namespace qrv
