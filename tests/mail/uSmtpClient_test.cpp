// The SMTP client's messages name the mail server without the user information and the query
// its host setting may hold, and without its password.
#include "mail/uSmtpClient.h"

#include <gtest/gtest.h>

#include "mail/uMailMessage.h"

namespace qrv {
namespace {

TEST(SmtpClient, AFailureNamesTheServerWithoutItsUserInformationOrQuery) {
  TSmtpConnection c;
  c.Host = "sam:Pw-m1@127.0.0.1?key=Q-m1";
  c.Port = 1;
  c.Password = "Pw-m2";
  std::string message;
  try {
    SendSmtpMessage(c, "a@example.test", {"b@example.test"}, "Subject: x\r\n\r\nx\r\n");
  } catch (const EMailError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("127.0.0.1:1"), std::string::npos) << message;
  for (const char* word : {"Pw-m1", "Q-m1", "Pw-m2", "sam"}) EXPECT_EQ(message.find(word), std::string::npos) << message;
}

}  // namespace
}  // namespace qrv
