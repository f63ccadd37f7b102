/*
 * Tests two implementations of the user feedback calls. The service one throws on messages and
 * questions, since it cannot wait for a reply, and keeps the latest progress and texts in fields;
 * the recording one logs each call as a line and takes its answers from a prepared list.
 */
#include "platform/uUserFeedback.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(ServiceFeedback, MessagesAndQuestionsRaiseTheirExactText) {
  TServiceFeedback feedback;
  IUserFeedback& f = feedback;
  try {
    // The trailing blank is deliberate: the text must arrive untrimmed.
    f.ShowMessage("Schema updated: 3 steps failed ");
    FAIL();
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "Schema updated: 3 steps failed ");
  }
  try {
    f.AskYesNo("Do you want to continue?");
    FAIL();
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "Do you want to continue?");
  }
}

TEST(ServiceFeedback, KeepsProgressWithinItsRangeAndTheLastTexts) {
  TServiceFeedback f;
  f.SetProgressRange(1, 20);
  f.SetProgress(7);
  EXPECT_EQ(f.Position, 7);
  // 25 is cut to the upper bound 20.
  f.SetProgress(25);
  EXPECT_EQ(f.Position, 20);
  // A new range also pulls in the position already held, here from 20 down to 5.
  f.SetProgressRange(0, 5);
  EXPECT_EQ(f.Position, 5);
  f.SetLabel("Step 2");
  f.SetPanel("Tables");
  f.SetStatus("Ready");
  EXPECT_EQ(f.Label, "Step 2");
  EXPECT_EQ(f.Panel, "Tables");
  EXPECT_EQ(f.Status, "Ready");
}

TEST(RecordingFeedback, KeepsEveryCallInOrderAndAnswersFromItsList) {
  TRecordingFeedback f;
  f.Answers = {true};
  f.SetProgressRange(0, 3);
  f.SetLabel("Updating");
  EXPECT_TRUE(f.AskYesNo("Go on?"));
  f.SetProgress(1);
  // The single prepared answer is used up, so this question gets false.
  EXPECT_FALSE(f.AskYesNo("Again?"));
  f.ShowMessage("Done");
  f.SetPanel("p");
  f.SetStatus("s");
  EXPECT_EQ(f.Calls, (std::vector<std::string>{"range: 0..3", "label: Updating", "ask: Go on?",
                                               "progress: 1", "ask: Again?", "message: Done",
                                               "panel: p", "status: s"}));
}

}  // namespace
}  // namespace qrv
