// The mail sender against a loopback SMTP server.
#include <gtest/gtest.h>

#include <chrono>

#include "support/Mail.h"
#include "support/OutsideWaits.h"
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
      // Look-alikes the mail library would fold into other addresses: a full-width full stop or at sign.
      {"shop@example.com", "anna@example\xEF\xBC\x8E" "com", ""},
      {"shop\xEF\xBC\xA0" "example.com", "anna@example.com", ""},
      {"shop@example.com", "anna@example.com", "ok@example\xEF\xBC\x8E" "com"},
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

// The whole wait is the server's bound (10 s), once: a confirmation within it
// counts, and the closing QUIT after it holds nobody; a message taken but not
// confirmed in time is of unknown result, never "not sent"; one that never
// went over is not sent. Within a page run the budget for outside waits bounds
// the mail too.
TEST_F(MailTest, ConfirmationWithinTheBoundCountsAndALateOneIsUnknown) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    LocalSmtpServer::Stall stall;
    int delayMs;
    const char* outcome;  // "sent", "unknown" or "not sent"
  };
  const Case cases[] = {
      {"confirmed after 9.3 s, QUIT never answered", LocalSmtpServer::Stall::LateConfirmation, 9300, "sent"},
      {"taken, never confirmed", LocalSmtpServer::Stall::Confirmation, 0, "unknown"},
      {"never greets", LocalSmtpServer::Stall::Greeting, 0, "not sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp.SetStall(c.stall, c.delayMs);
    const auto start = Clock::now();
    std::string outcome = "sent";
    try {
      xQELSendMailEx_Unicode(Server(), "s", "shop@example.com", "anna@example.com", "", "", "b");
    } catch (const ExQELMailResultUnknown& e) {
      outcome = "unknown";
      std::cerr << "DEBUG " << e.what() << " after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() << "\n";
      EXPECT_NE(std::string(e.what()).find("the result is unknown"), std::string::npos) << e.what();
    } catch (const ExQELMailError& e) {
      outcome = "not sent";
      EXPECT_NE(std::string(e.what()).find("not sent"), std::string::npos) << e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(11500));
  }
  smtp.SetStall(LocalSmtpServer::Stall::None);
  {
    // A page's spent budget sends nothing.
    xqel::outside::TxQELOutsideBudget budget(0);
    const std::size_t before = smtp.Messages().size();
    EXPECT_THROW(xQELSendMailEx_Unicode(Server(), "s", "shop@example.com", "anna@example.com", "", "", "b"),
                 ExQELMailError);
    EXPECT_EQ(smtp.Messages().size(), before);
  }
}

}  // namespace
}  // namespace xqel::test
