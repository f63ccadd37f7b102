/*
 * Checks that ShowMessage, MessageDlg and Confirm throw EServiceMessage, the first two with their
 * exact text; FAIL is reached only if a call returns normally.
 */
#include "platform/uService.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(ServiceMode, MessagesAndQuestionsRaiseTheirText) {
  try {
    ShowMessage("Record saved");
    FAIL();
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "Record saved");
  }
  try {
    MessageDlg("Delete this record?", TMsgDlgType::mtConfirmation);
    FAIL();
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "Delete this record?");
  }
  EXPECT_THROW(Confirm("Continue?"), EServiceMessage);
}

}  // namespace
}  // namespace qrv
