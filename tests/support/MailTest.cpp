// The mail sender against a loopback SMTP server.
#include <gtest/gtest.h>

#include "support/Mail.h"
#include "tests/support/LocalSmtpServer.h"

namespace xqel::test {
namespace {

class MailTest : public ::testing::Test {
 protected:
  TxQELMailServer Server(TxQELMailSecurity security = TxQELMailSecurity::None) const {
    TxQELMailServer s;
    s.Host = "127.0.0.1";
    s.Port = smtp.Port();
    s.Security = security;
    s.ConnectTimeoutMs = 5000;
    s.TimeoutMs = 10000;
    return s;
  }
  LocalSmtpServer smtp;
};

TEST_F(MailTest, DeliversTextWithItsEnvelope) {
  const std::string body = "Grüße,\r\n.\r\nline with a dot above\r\n" + std::string(300, 'x');
  xQELSendMailEx_Unicode(Server(), "Ihr Passwort für den Katalog", "shop@example.com", "anna@example.com",
                         "copy@example.com", "hidden@example.com", body);
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  const SmtpMessage& m = mails[0];
  EXPECT_EQ(m.From, "shop@example.com");
  EXPECT_EQ(m.Recipients, (std::vector<std::string>{"anna@example.com", "copy@example.com", "hidden@example.com"}));
  EXPECT_EQ(m.Header("From"), "shop@example.com");
  EXPECT_EQ(m.Header("To"), "anna@example.com");
  EXPECT_EQ(m.Header("Cc"), "copy@example.com");
  EXPECT_EQ(m.Header("Bcc"), "");
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_FALSE(m.Header("Date").empty());
  EXPECT_NE(m.Header("Message-ID").find("@example.com>"), std::string::npos);
  EXPECT_EQ(m.Subject(), "Ihr Passwort für den Katalog");
  EXPECT_EQ(m.Body(), body);
}

TEST_F(MailTest, TextsCannotAddHeaders) {
  xQELSendMailEx_Unicode(Server(), "Hello\r\nBcc: evil@example.com", "shop@example.com", "anna@example.com", "", "",
                         "body");
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Header("Bcc"), "");
  EXPECT_EQ(mails[0].Subject(), "Hello  Bcc: evil@example.com");
  EXPECT_EQ(mails[0].Recipients, std::vector<std::string>{"anna@example.com"});
}

TEST_F(MailTest, RefusesWhatCannotGoOutSafely) {
  struct Case {
    const char* sender;
    const char* recipient;
    const char* copies;
  } addresses[] = {
      {"shop@example.com", "", ""},
      {"shop@example.com", "anna", ""},
      {"shop@example.com", "anna@", ""},
      {"shop@example.com", "@example.com", ""},
      {"shop@example.com", "a b@example.com", ""},
      {"shop@example.com", "anna@example.com>\r\nRCPT TO:<x@y.z", ""},
      {"shop@example.com", "<anna@example.com>", ""},
      {"", "anna@example.com", ""},
      {"shop@example.com", "anna@example.com", "ok@example.com; bad"},
  };
  for (const auto& c : addresses)
    EXPECT_THROW(xQELSendMailEx_Unicode(Server(), "s", c.sender, c.recipient, c.copies, "", "b"), ExQELMailError)
        << c.recipient << c.sender << c.copies;

  TxQELMailServer noHost = Server();
  noHost.Host = "";
  EXPECT_THROW(xQELSendMailEx_Unicode(noHost, "s", "shop@example.com", "anna@example.com", "", "", "b"), ExQELMailError);
  // A login never goes over an unprotected connection.
  TxQELMailServer login = Server();
  login.Account = "shop";
  login.Password = "secret-word";
  try {
    xQELSendMailEx_Unicode(login, "s", "shop@example.com", "anna@example.com", "", "", "b");
    ADD_FAILURE() << "sent";
  } catch (const ExQELMailError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-word"), std::string::npos);
  }
  // STARTTLS is required unless the setting says otherwise; this server offers none.
  EXPECT_THROW(xQELSendMailEx_Unicode(Server(TxQELMailSecurity::StartTLS), "s", "shop@example.com",
                                      "anna@example.com", "", "", "b"),
               ExQELMailError);
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST_F(MailTest, RefusedRecipientRaises) {
  smtp.RefuseRecipients(true);
  EXPECT_THROW(xQELSendMailEx_Unicode(Server(), "s", "shop@example.com", "anna@example.com", "", "", "b"),
               ExQELMailError);
  EXPECT_TRUE(smtp.Messages().empty());
}

}  // namespace
}  // namespace xqel::test
