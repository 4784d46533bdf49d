// The mail sender: one plain-text message in UTF-8, handed to an SMTP server
// with libcurl. Certificates are always checked; login credentials only ever
// travel over TLS; no secret is written to a trace.
#pragma once

#include <stdexcept>
#include <string>

class TxQELFile;

// How the connection to the mail server is protected.
enum class TxQELMailSecurity {
  None,      // plain SMTP (a local relay); no login is possible
  StartTLS,  // SMTP upgraded with STARTTLS, refused when the server cannot
  TLS,       // SMTP over TLS from the first byte (smtps)
};

struct TxQELMailServer {
  std::string Host;
  int Port = 25;
  // The account on the server; it logs in only together with a password.
  std::string Account;
  std::string Password;
  TxQELMailSecurity Security = TxQELMailSecurity::StartTLS;
  // The connect time-out, and the whole wait of a message: connection and
  // every answer of the server up to its confirmation of the message. The
  // closing QUIT after a confirmation is not waited for beyond it.
  long ConnectTimeoutMs = 3000;
  long TimeoutMs = 10000;
};

// A message that could not be handed over; the text names the reason but
// never a password.
class ExQELMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole message was handed to the mail server, but its confirmation did
// not come within the bound: the server may deliver it. Never to be reported
// as "not sent", nor the message sent again on that account.
class ExQELMailResultUnknown : public ExQELMailError {
 public:
  using ExQELMailError::ExQELMailError;
};

// Sends body with subject from sender to recipient; cc and bcc are further
// recipients separated by "," or ";" (bcc stays out of the headers). Every
// address must be a plain address (name@domain). Raises ExQELMailError, or
// ExQELMailResultUnknown for a message handed over without confirmation.
// The whole wait keeps within the server's TimeoutMs and within what is left
// of the page run's budget for outside waits (support/OutsideWaits.h).
// The mail server a settings file names: SMTP_Host, SMTP_Port (25),
// SMTP_User, SMTP_Password and SMTP_Security ("None", "TLS", else STARTTLS:
// nothing goes out unprotected unless the setting says "None").
TxQELMailServer MailServerFromSettings(const TxQELFile& settings);

void xQELSendMailEx_Unicode(const TxQELMailServer& server, const std::string& subject, const std::string& sender,
                            const std::string& recipient, const std::string& cc, const std::string& bcc,
                            const std::string& body);

namespace xqel {
// A plain address: one "@", a local part and a domain, no blanks, controls,
// angle brackets, quotes or separators, nothing that looks like another
// character (support/UserNames.h: a full-width full stop), at most 254 bytes.
bool IsPlainMailAddress(const std::string& address);
// The message as sent (headers and base64 body), without the SMTP envelope.
std::string ComposeMailMessage(const std::string& subject, const std::string& sender, const std::string& recipient,
                               const std::string& cc, const std::string& body);
}  // namespace xqel
