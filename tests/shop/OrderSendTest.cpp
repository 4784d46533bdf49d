// The order sending page: the receiver list, the mail program's text, the
// fax form and the direct order through a loopback mail server.
#include <gtest/gtest.h>

#include "framework/Settings.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "tests/shop/OrderFixture.h"
#include "tests/support/LocalSmtpServer.h"

namespace xqel::test {
namespace {

// Drives the order sending service through its stages and checks what each call answers. A call
// without an option lists the receivers, one with the e-mail option writes the mail text and a
// mailto link, and one with the fax option prints a form. Send builds these calls on the session
// and basket of the base fixture, whose two positions turn up in the mail text and in the form.
// The derived fixture points the mail settings at a loopback server and sets Anna's profile for
// direct orders, so the e-mail option then sends the mail itself. Settings and profile values must
// be in place before the call that is to see them.
class OrderSend : public OrderTest {
 protected:
  // The fields pass through the fixture's OrderFields, while the units in more are appended as
  // they are, after the ShopID. The option and the receiver's address or number belong in more.
  ShopAnswer Send(const Units& fields, const Units& more) {
    Units units = OrderFields(fields);
    units.emplace_back("ShopID", kWerkstatt);
    units.insert(units.end(), more.begin(), more.end());
    return Call("QEL3WebShopOrderSendV1", session, units);
  }
};

// Billing has a contact person and a third address line, delivery has neither, so the two address
// blocks differ in length. No shpSendOrderAs is set here: a test that adds none checks the case of
// no kind chosen.
const Units kBuyer = {{"shpBillingCustomerNo", "K-1"},
                      {"shpBillingCompanyName", "Berg GmbH"},
                      {"shpBillingContactPerson", "Anna Berg"},
                      {"shpBillingAddressLine1", "Hauptstr. 1"},
                      {"shpBillingAddressLine3", "70173 Stuttgart"},
                      {"shpBillingCountry", "DE"},
                      {"shpDeliveryCompanyName", "Berg Lager"},
                      {"shpDeliveryAddressLine1", "Hafenweg 2"},
                      {"shpDeliveryCountry", "DE"},
                      {"originator", "Anna Berg"},
                      {"CurrentDate", "15.01.2026"}};

// The base is taken by value, so kBuyer stays unchanged for the next call. Units are appended, not
// replaced: a name already in the base would be there twice.
Units With(Units base, const Units& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(OrderSend, FirstCallListsTheReceivers) {
  auto a = Send(kBuyer, {});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  std::vector<std::string> countries;
  for (auto& n : a.c->XML_Read_ApplicationDOMNodes("xQELOrderData/Country"))
    countries.push_back(n.Attr("COUNTRYISO") + "=" + n.Attr("COUNTRYNAME") + "/" + n.Attr("FAXNO") + "/" + n.Attr("EMAIL"));
  // The vectors are compared whole, so the order of the countries counts as well as their fax
  // numbers and addresses.
  EXPECT_EQ(countries, (std::vector<std::string>{"DE=Germany/+49 711 555 0199/orders.de@example.com",
                                                 "GB=United Kingdom/+44 20 7946 0199/orders.gb@example.com",
                                                 "WW=Other country/+49 711 555 0100/orders@example.com"}));
  EXPECT_EQ(a.Unit("shpOrderAdressCountry"), "DE");
  EXPECT_EQ(a.Unit("shpBillingCompanyName"), "Berg GmbH");
  for (const char* absent : {"MailToString", "PDF", "ShopDirectOrder"})
    EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists(absent)) << absent;
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderSendV1\\xQEL.sxt");
  // Without a delivery country the user's country is the default.
  SetAnnaProfile("usrCountry", "GB");
  EXPECT_EQ(Send({}, {}).Unit("shpOrderAdressCountry"), "GB");
}

TEST_F(OrderSend, MailTextForTheMailProgram) {
  auto a = Send(With(kBuyer, {{"shpSendOrderAs", "Order"}, {"remarks", "Gate 4"}, {"ordernumber", "PO-7"}}),
                {{"option", "EMail"}, {"shpOrderEmailAddress", "orders.de@example.com"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderSendV1\\xQEL_email.sxt");
  // Blocks are divided by two empty lines, and an address line that was not given, such as the
  // second one, leaves no gap. In the position lines tabs part the columns, and the price is that
  // of the whole row: 537,22 for the 2 pieces together.
  const std::string expected =
      "Delivery address\r\nBerg Lager\r\nHafenweg 2\r\nCountry DE\r\n\r\n\r\n"
      "Billing address\r\nCustomer number K-1\r\nAnna Berg\r\nBerg GmbH\r\nHauptstr. 1\r\n70173 Stuttgart\r\n"
      "Country DE\r\n\r\n\r\nRemarks Gate 4\r\n\r\n\r\nOrder number PO-7\r\n\r\n\r\nOrder\r\n"
      "2\tpc\t1530101\tRZ-8-25-A\t537,22\tEUR\r\n"
      "20\tpc\t3710101\tSG-4-M5\t141,20\tEUR\r\n";
  EXPECT_EQ(a.Unit("MailBody"), expected);
  const std::string mailTo = a.Unit("MailToString");
  // The link carries only a request to paste the order text, not the order itself, which is
  // answered separately in MailBody. Quotes, blanks and line breaks are percent-encoded.
  EXPECT_EQ(mailTo,
            "mailto:orders.de@example.com?subject=xQEL%20Order&body=Please%20paste%20the%20%22order%20text%22%20here."
            "%20Order%20by%20e-mail%0d%0a%0d%0a");
  // The length is that of the finished link with its encoding, not that of the mail body.
  EXPECT_EQ(a.Unit("MailToLength"), std::to_string(mailTo.size()));

  // An address given with more headers is one address, encoded.
  auto planted = Send(With(kBuyer, {{"shpSendOrderAs", "Order"}}),
                      {{"option", "EMail"}, {"shpOrderEmailAddress", "orders@example.com?cc=x@evil.example&bcc=y"}});
  // Searching backwards from position 0 can match only at the start, so this asks whether the link
  // begins with the text. The first bare question mark of a mailto link opens its headers; the one
  // in the address therefore has to appear as %3F, and = and & as %3D and %26.
  EXPECT_EQ(planted.Unit("MailToString").rfind("mailto:orders@example.com%3Fcc%3Dx@evil.example%26bcc%3Dy?subject=", 0),
            0u)
      << planted.Unit("MailToString");

  // An enquiry: no delivery block, the enquiry's subject and closing line.
  auto enquiry = Send(With(kBuyer, {{"shpSendOrderAs", "enquiry"}}), {{"option", "email"}});
  // kBuyer does hold delivery fields, so it is the kind of the order that drops the delivery
  // block, not missing data.
  EXPECT_EQ(enquiry.Unit("MailBody").rfind("Billing address\r\n", 0), 0u);
  EXPECT_NE(enquiry.Unit("MailBody").find("\r\n\r\n\r\nEnquiry\r\n"), std::string::npos);
  EXPECT_NE(enquiry.Unit("MailToString").find("subject=xQEL%20Enquiry"), std::string::npos);
  // No kind chosen: the order's subject and closing line, no delivery block.
  auto none = Send(kBuyer, {{"option", "email"}});
  EXPECT_EQ(none.Unit("MailBody").find("Delivery address"), std::string::npos);
  EXPECT_NE(none.Unit("MailToString").find("subject=xQEL%20Order"), std::string::npos);
}

TEST_F(OrderSend, FaxFormWithAPositionOnRequest) {
  // Has to come before Send: the answer then names captured.pdf, and the printed document can be
  // read back as XML below.
  CapturePrints();
  // The prices of -2 make this a position on request. Its last two texts appear in the form's
  // fourth column in place of the type and the name.
  AddPosition(kWerkstatt, "5930201", "SPECIAL", "Special part", -2, -2, 3, "S-1", "S-2");
  auto a = Send(kBuyer, {{"option", "fax"}, {"shpOrderFaxReceiverNo", "+49 711 555 0199"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(a.Unit("PDF"), "captured.pdf");
  EXPECT_EQ(a.Unit("shpOrderFaxReceiverNo"), "+49 711 555 0199");
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderSendV1\\xQEL_print.sxt");
  auto doc = CapturedDocument();
  ASSERT_TRUE(doc);
  EXPECT_EQ(xml::SelectText(doc.get(), "//PDFDocument/headline"), "xQEL Enquiry") << "no kind chosen";
  EXPECT_EQ(Texts(doc.get(), "//PDFDocument/table[1]//td"),
            (std::vector<std::string>{"Send fax to", "+49 711 555 0199"}));
  // The address table: nine rows, delivery values from the second row on.
  auto addressRows = xml::SelectNodes(doc.get(), "//PDFDocument/table[2]/tbody/tr");
  // Cell 1 holds the billing value and cell 3 the delivery value. The customer number in the first
  // row exists for billing only, so its delivery cell is empty.
  ASSERT_EQ(addressRows.size(), 9u);
  EXPECT_EQ(addressRows[0].Children("td")[1].Text(), "K-1");
  EXPECT_EQ(addressRows[0].Children("td")[3].Text(), "");
  EXPECT_EQ(addressRows[1].Children("td")[3].Text(), "Berg Lager");
  EXPECT_EQ(addressRows[8].Children("td")[3].Text(), "DE");
  auto positions = xml::SelectNodes(doc.get(), "//PDFDocument/table[4]/tbody/tr");
  // The fixture's two positions and the one added above. The count is asserted because the rows
  // are indexed up to 2 afterwards.
  ASSERT_EQ(positions.size(), 3u);
  auto first = positions[0].Children("td");
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(first[0].Text(), "1");
  EXPECT_EQ(first[2].Text(), "2 pc");
  EXPECT_EQ(first[3].Text(), "RZ-8-25-A\r\nRound cylinder");
  EXPECT_EQ(first[6].Text(), "537,22 EUR");
  EXPECT_EQ(first[6].Attr("fontsize"), "8");
  EXPECT_EQ(first[6].Attr("borderbottom"), "true");
  auto special = positions[2].Children("td");
  EXPECT_EQ(special[3].Text(), "S-1\r\nS-2");
  EXPECT_EQ(special[5].Text(), "on request") << "no unit after a price on request";
  EXPECT_EQ(special[6].Text(), "on request");
  // One position on request puts the whole total on request; the sum of the other two, 678,42, is
  // not shown.
  EXPECT_EQ(xml::SelectText(doc.get(), "//PDFDocument/table[5]//td"), "Total: on request")
      << "no unit after a total on request";
  EXPECT_EQ(a.Unit("PriceUserTotalTotal"), "on request");
  // The page's button for the form answers the PDF itself.
  EXPECT_EQ(Send(kBuyer, {{"option", "fax"}, {"writePDF", "true"}}).c->Get_xQELHTMLTransformer(),
            "QEL3WebPDFPrintV1\\xQEL.sxt");
}

// Each test gets its own mail server. As a member it exists before SetUp runs, so its port can be
// written into the settings file there.
class DirectOrder : public OrderSend {
 protected:
  void SetUp() override {
    OrderSend::SetUp();
    inst.WriteFile("settings/QEL3DatLoginV1.xml",
                   "<xQELSettings><SMTP_Host>127.0.0.1</SMTP_Host><SMTP_Port>" + std::to_string(smtp.Port()) +
                       "</SMTP_Port><SMTP_Security>None</SMTP_Security></xQELSettings>");
    // Settings read earlier may still be cached; clearing them makes the next call read the port
    // just written.
    SettingsCacheClear();
    SetAnnaProfile("sysWithDirectOrder", "1");
    SetAnnaProfile("regEMailShopDirectSender", "shop@example.com");
    SetAnnaProfile("regEMailShopDirectSubject", "Order from the catalogue");
    SetAnnaProfile("regEMailShopDirectReceiver", "orders@example.com");
    // This address becomes the second recipient of the order mail, after the shop's receiver.
    SetAnnaProfile("regEMail", "anna@example.com");
  }
  LocalSmtpServer smtp;
};

TEST_F(DirectOrder, ReachesTheMailServer) {
  // Without an option the page only announces the direct order: nothing is sent and no receivers
  // are listed.
  auto first = Send(kBuyer, {});
  EXPECT_TRUE(first.Bool("ShopDirectOrder"));
  EXPECT_FALSE(first.c->XML_Read_ApplicationUnitExists("xQELOrderData")) << "no receiver to choose";
  EXPECT_TRUE(smtp.Messages().empty());

  auto a = Send(With(kBuyer, {{"shpSendOrderAs", "order"}}), {{"option", "email"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_TRUE(a.Bool("ShopDirectOrder"));
  EXPECT_TRUE(a.Bool("NotFirstCall"));
  EXPECT_TRUE(a.Bool("ShopDirectOrderSent"));
  // The answer stays on the sending page; the template for the mail program's text is not used, as
  // the mail has already gone out.
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderSendV1\\xQEL.sxt");
  auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].From, "shop@example.com");
  EXPECT_EQ(messages[0].Recipients, (std::vector<std::string>{"orders@example.com", "anna@example.com"}));
  EXPECT_EQ(messages[0].Subject(), "Order from the catalogue");
  // The mail sent is the very text answered to the page. The kind is written in lower case here
  // and still brings the delivery block, as "Order" does for the mail program.
  EXPECT_EQ(messages[0].Body(), a.Unit("MailBody"));
  EXPECT_NE(messages[0].Body().find("Berg Lager"), std::string::npos);
}

TEST_F(DirectOrder, RefusedMailIsReportedAsNotSent) {
  smtp.RefuseRecipients(true);
  const std::string trace = inst.Path("order-trace.txt");
  TraceSetFile(trace);
  auto a = Send(kBuyer, {{"option", "email"}});
  // Flushed before the file is read, or lines still buffered could be missing from the checks
  // below.
  TraceFlush();
  TraceSetFile("");
  const std::string traced = ReadFile(trace);
  EXPECT_NE(traced.find("Order-Mail could not be sent"), std::string::npos) << traced;
  EXPECT_NE(traced.find(kWerkstatt), std::string::npos) << "the basket to send again";
  for (const char* secret : {"Hafenweg", "Berg GmbH", "RZ-8-25-A"})
    EXPECT_EQ(traced.find(secret), std::string::npos) << "the order's text stays out of the trace: " << secret;
  // A refused mail is no error of the service: the call succeeds and the failure reaches the user
  // as a message.
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_FALSE(a.Bool("ShopDirectOrderSent"));
  auto message = a.c->XML_Read_ApplicationDOMNode("MsgToUser");
  ASSERT_TRUE(message);
  EXPECT_EQ(message.Attr("Name"), "~Shop_OrderNotSent");
  // MsgToUser only names the text; its wording stands in the XMLString of the same name.
  auto text = a.c->XML_Read_ApplicationDOMNode("XMLString[@Name='~Shop_OrderNotSent']");
  ASSERT_TRUE(text);
  EXPECT_NE(text.Attr("Value").find("could not be sent"), std::string::npos);
  EXPECT_TRUE(smtp.Messages().empty());

  // No mail server at all: the same.
  smtp.Stop();
  EXPECT_FALSE(Send(kBuyer, {{"option", "email"}}).Bool("ShopDirectOrderSent"));
}


// The mail server took the order but did not confirm it in time: it may
// deliver it, so the page says the result is unknown and offers no second
// sending (by fax or mail).
TEST_F(DirectOrder, AnOrderTakenButNotConfirmedIsOfUnknownResult) {
  // The server keeps the message but holds back its confirmation, so one message is there although
  // the sender never learns of it.
  smtp.SetStall(LocalSmtpServer::Stall::Confirmation);
  auto a = Send(kBuyer, {{"option", "email"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(smtp.Messages().size(), 1u);
  // Both flags are needed to tell the cases apart: not sent alone would invite another try, not
  // sent with an unknown result must not.
  EXPECT_FALSE(a.Bool("ShopDirectOrderSent"));
  EXPECT_TRUE(a.Bool("ShopDirectOrderResultUnknown"));
  EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists("xQELOrderData")) << "no receivers to send it to again";
  auto message = a.c->XML_Read_ApplicationDOMNode("MsgToUser");
  ASSERT_TRUE(message);
  EXPECT_EQ(message.Attr("Name"), "~Shop_OrderResultUnknown");
  auto text = a.c->XML_Read_ApplicationDOMNode("XMLString[@Name='~Shop_OrderResultUnknown']");
  ASSERT_TRUE(text);
  EXPECT_NE(text.Attr("Value").find("whether it was sent is unknown"), std::string::npos);
  smtp.SetStall(LocalSmtpServer::Stall::None);
}

TEST_F(DirectOrder, ZeroSwitchesItOffAndAMailThatCannotGoOutLeavesTheFax) {
  SetAnnaProfile("sysWithDirectOrder", "0");
  auto off = Send(kBuyer, {{"option", "email"}, {"shpOrderEmailAddress", "orders.de@example.com"}});
  // Switched off, the unit is left out altogether rather than written as false, and the e-mail
  // option gives the mailto link again.
  EXPECT_FALSE(off.c->XML_Read_ApplicationUnitExists("ShopDirectOrder"));
  EXPECT_NE(off.Unit("MailToString"), "");
  EXPECT_TRUE(smtp.Messages().empty());

  SetAnnaProfile("sysWithDirectOrder", "1");
  smtp.RefuseRecipients(true);
  auto failed = Send(kBuyer, {{"option", "email"}});
  EXPECT_FALSE(failed.Bool("ShopDirectOrderSent"));
  // After a definite refusal the receiver list comes back, so the user can still choose a fax
  // number. The fax call then works with the direct order switched on.
  EXPECT_EQ(failed.c->XML_Read_ApplicationDOMNodes("xQELOrderData/Country").size(), 3u) << "the fax receivers";
  auto fax = Send(kBuyer, {{"option", "fax"}, {"shpOrderFaxReceiverNo", "+49 711 555 0199"}});
  ASSERT_FALSE(fax.Error()) << fax.c->Get_Err().Text;
  EXPECT_EQ(fax.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderSendV1\\xQEL_print.sxt");
  EXPECT_NE(fax.Unit("PDF"), "");
  EXPECT_EQ(smtp.Messages().size(), 0u);
}

}  // namespace
}  // namespace xqel::test
