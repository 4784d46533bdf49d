// The small rules of the online basket pages: list units, configuration
// info, the cookie domain, the portal ticket and the readers of answers.
#include <gtest/gtest.h>

#include "shop/online/QEL3WebAddToBasket.h"
#include "shop/online/QEL3WebGetNrPartsInBasket.h"
#include "shop/online/QEL3WebGetPrice.h"
#include "shop/online/ShopPlatformClient.h"

namespace xqel::test {
namespace {

using namespace xqel::shop::online;
using Items = std::vector<std::string>;

// A run of semicolons parts two units only once, so "1;;2;" gives 1 and 2. A separator at the very
// start still leaves one empty unit in front, while one at the end adds nothing. Blanks belong to
// the unit: "10 " keeps its own.
TEST(OnlineBasketRules, ListUnitsAreTakenApartAtSemicolons) {
  struct Case {
    const char* text;
    // Joined behind the units of text as a further unit; an empty one adds none.
    const char* extra;
    std::size_t maxParts;
    Items want;
  };
  const Case cases[] = {
      {"1;;2;", "", 10, {"1", "2"}},
      {";;1", "", 10, {"", "1"}},
      {"1;2", "3", 10, {"1", "2", "3"}},
      {"", "5", 10, {"5"}},
      {"", "", 10, {}},
      {"1;2;3;4", "", 3, {"1", "2", "3"}},
      {"10 ;;;20", "", 10, {"10 ", "20"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseListText(c.text, c.extra, c.maxParts), c.want) << c.text;
  // A second parse goes on the same list, and the cut counts the whole list.
  EXPECT_EQ(ParseListText("3;4", "", 3, ParseListText("1;2", "", 3)), (Items{"1", "2", "3"}));
}

// The separator is the escaped text "&amp;" as it stands, not a bare ampersand.
TEST(OnlineBasketRules, ConfigurationInfoGivesNameValueItemsUpToTheFirstEmptyOne) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // A single separator in front is passed over and does not count as the empty item that ends the
  // list.
  EXPECT_EQ(SplitCADInfo("&amp;A=1&amp;B=2"), (Pairs{{"A", "1"}, {"B", "2"}}));
  // Two separators in a row enclose an empty item, so reading stops there and B=2 is lost.
  EXPECT_EQ(SplitCADInfo("A=1&amp;&amp;B=2"), (Pairs{{"A", "1"}}));
  // An item without an equals sign becomes a value with an empty name. Otherwise the first equals
  // sign divides, so X gets "a=b".
  EXPECT_EQ(SplitCADInfo("&amp;flag&amp;X=a=b"), (Pairs{{"", "flag"}, {"X", "a=b"}}));
  EXPECT_TRUE(SplitCADInfo("").empty());
}

TEST(OnlineBasketRules, NumbersForTheLocalBasketUseAPoint) {
  // A sign in front and blanks around the number are accepted.
  for (const char* yes : {"50", "12.5", "-3", " 7 "}) EXPECT_TRUE(IsPossibleNumber(yes)) << yes;
  // A decimal comma, a second point and a point without any digit are all turned down, as is empty
  // text.
  for (const char* no : {"abc", "", "12,5", "1.2.3", "."}) EXPECT_FALSE(IsPossibleNumber(no)) << no;
}

TEST(OnlineBasketRules, CookieDomainIsTheHostAfterItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.example.com", "example.com"}, {"www.example.com:27019", "example.com"},
      {"localhost:27019", "localhost"},   {"catalog", "catalog"},
      {"127.0.0.1:27019", "127.0.0.1"},   {"[::1]:27019", "[::1]"},
  };
  for (const auto& [host, domain] : cases) EXPECT_EQ(CookieDomainOf(host), domain) << host;
}

TEST(OnlineBasketRules, TicketIsEncodedAndGoesOnlyToItsCookieDomain) {
  // A blank counts as a plus and is then encoded like one, so "b+c d" turns into "b%2Bc%2Bd" and
  // both characters end up the same.
  EXPECT_EQ(EncodeTicket("a/b+c d=e"), "a%2Fb%2Bc%2Bd%3De");
  EXPECT_TRUE(HostInCookieDomain("https://shop.example.com/basket", "example.com"));
  // The port of the address and a leading dot of the domain are left out of the comparison, and
  // the bare domain itself belongs to it.
  EXPECT_TRUE(HostInCookieDomain("http://example.com:8080/x", ".example.com"));
  // An equal ending is not enough: the match has to begin at the start of the host or right after
  // a dot.
  EXPECT_FALSE(HostInCookieDomain("https://badexample.com/x", "example.com"));
  // The domain has to stand at the end of the host, not at its beginning.
  EXPECT_FALSE(HostInCookieDomain("https://example.com.evil.net/x", "example.com"));
  // Only the host is compared, so a domain named in the path does not count.
  EXPECT_FALSE(HostInCookieDomain("https://evil.net/@example.com", "example.com"));
  // An empty domain matches no host; otherwise a ticket without a known domain would go
  // everywhere.
  EXPECT_FALSE(HostInCookieDomain("https://example.com/x", ""));
}

TEST(OnlineBasketRules, CountAnswerIsAnInteger) {
  // The text passes through an integer, which drops the leading zeros.
  EXPECT_EQ(CountFromAnswer("<A><COUNT_ITEMS>007</COUNT_ITEMS></A>"), "7");
  EXPECT_EQ(CountFromAnswer("<A><COUNT_ITEMS>0</COUNT_ITEMS></A>"), "0");
  // The element has to be a direct child of the root, hence the failure for the one inside X. The
  // last value does not fit into 32 bits. Each of these throws, so a caller can tell an unreadable
  // answer from a basket with 0 items.
  for (const char* bad : {"<A><COUNT_ITEMS>abc</COUNT_ITEMS></A>", "<A><X><COUNT_ITEMS>3</COUNT_ITEMS></X></A>",
                          "<A/>", "not xml", "<A><COUNT_ITEMS>99999999999</COUNT_ITEMS></A>"})
    EXPECT_THROW(CountFromAnswer(bad), std::exception) << bad;
}

// Only an answer that plainly refuses (every typed item E or A, a SOAP fault
// alone) says the add was refused; a refusal beside an item that took or may
// have taken refused it in part; all items S (or none typed) that it was
// taken; anything else leaves it undecided, with the platform's words.
TEST(OnlineBasketRules, AddAnswerSaysTakenRefusedOrUndecided) {
  const struct {
    const char* body;
    TAddOutcome outcome;
    // Messages in the order of the answer, compared exactly. A refusal gives the words of its E
    // and A items without those of untyped items, and an answer that counts as taken gives none.
    // For a SOAP fault they start from its reason or faultstring.
    Items words;
  } cases[] = {
      {"<V><RETURN><item><TYPE>S</TYPE></item><item><MESSAGE>x</MESSAGE></item></RETURN></V>", TAddOutcome::Added, {}},
      {"<V><RETURN/></V>", TAddOutcome::Added, {}},
      {"<V><RETURN><item><TYPE>E</TYPE><MESSAGE>blocked</MESSAGE></item></RETURN></V>", TAddOutcome::Refused,
       {"blocked"}},
      {"<V><RETURN><item><TYPE>E</TYPE><MESSAGE>a</MESSAGE></item><item><TYPE>A</TYPE><MESSAGE>b</MESSAGE></item>"
       "<item><MESSAGE>untyped</MESSAGE></item></RETURN></V>",
       TAddOutcome::Refused, {"a", "b"}},
      {"<V><RETURN><item><TYPE>S</TYPE></item><item><TYPE>E</TYPE><MESSAGE>Accessory 1530201 not available</MESSAGE>"
       "</item></RETURN></V>",
       TAddOutcome::PartlyRefused, {"Accessory 1530201 not available"}},
      {"<V><RETURN><item><TYPE>A</TYPE></item><item><TYPE>W</TYPE><MESSAGE>late</MESSAGE></item></RETURN></V>",
       TAddOutcome::PartlyRefused, {"late"}},
      {"<V><RETURN><item><TYPE>W</TYPE><MESSAGE>6 weeks</MESSAGE></item></RETURN></V>", TAddOutcome::Undecided,
       {"6 weeks"}},
      {"<V><RETURN><item><TYPE>S</TYPE></item><item><TYPE>I</TYPE><MESSAGE>noted</MESSAGE></item></RETURN></V>",
       TAddOutcome::Undecided, {"noted"}},
      {"<VLQ_Service/>", TAddOutcome::Undecided, {}},
      {"<V><COUNT_ITEMS>2</COUNT_ITEMS></V>", TAddOutcome::Undecided, {}},
      {"<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
       "<soap:Reason><soap:Text>no user</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
       TAddOutcome::Refused, {"no user"}},
      {"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Server"
       "</faultcode><faultstring>Accessory blocked</faultstring><detail><VLQ_Service><RETURN><item><TYPE>S</TYPE>"
       "</item></RETURN></VLQ_Service></detail></s:Fault></s:Body></s:Envelope>",
       TAddOutcome::PartlyRefused, {"Accessory blocked"}},
      {"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultstring>blocked"
       "</faultstring><detail><RETURN><item><TYPE>E</TYPE></item></RETURN></detail></s:Fault></s:Body></s:Envelope>",
       TAddOutcome::Refused, {"blocked"}},
  };
  for (const auto& c : cases) {
    // An exception here ends the whole test, so the rows after it are not tried.
    TAddAnswer a = ReadAddToBasketAnswer(c.body);
    EXPECT_EQ(a.Outcome, c.outcome) << c.body;
    EXPECT_EQ(a.Words, c.words) << c.body;
  }
  // A page that is not the platform's, or no document, is unreadable.
  for (const char* unreadable : {"<html><body>Maintenance</body></html>", "<V/>", "plain text"})
    EXPECT_THROW(ReadAddToBasketAnswer(unreadable), std::exception) << unreadable;
}

TEST(OnlineBasketRules, PriceAnswerShowsOnlyWhatMayBeShown) {
  struct Case {
    const char* item;
    const char* ret;
    // In the order list price, own price, currency, price unit.
    TPriceAnswer want;
  };
  // A price is taken only if its DISP flag is 1: in the first row 9.00 stays hidden.
  // "~PriceNotExist" goes into the list price only when a message says "does not exist"; the own
  // price also gets it for other messages, such as "blocked", as long as no list price was given.
  // With the list price 5 present, the own price stays empty despite the E item.
  const Case cases[] = {
      {"<LIST_PRICE_DISP>1</LIST_PRICE_DISP><LIST_PRICE_PU>12.50</LIST_PRICE_PU><YOUR_PRICE_DISP>0</YOUR_PRICE_DISP>"
       "<YOUR_PRICE_PU>9.00</YOUR_PRICE_PU><CURRENCY>EUR</CURRENCY><SALES_UNIT>1 ST</SALES_UNIT>",
       "", {"12.50", "", "EUR", "1 ST"}},
      {"<LIST_PRICE_DISP>0</LIST_PRICE_DISP><YOUR_PRICE_DISP>0</YOUR_PRICE_DISP>",
       "<item><MESSAGE>Material 99 does not exist</MESSAGE></item>", {"~PriceNotExist", "~PriceNotExist", "", ""}},
      {"<LIST_PRICE_DISP>0</LIST_PRICE_DISP><YOUR_PRICE_DISP>0</YOUR_PRICE_DISP>",
       "<item><MESSAGE>blocked</MESSAGE></item>", {"", "~PriceNotExist", "", ""}},
      // Without YOUR_PRICE_DISP no price is taken and the message is not read.
      {"<LIST_PRICE_DISP>1</LIST_PRICE_DISP><LIST_PRICE_PU>5</LIST_PRICE_PU>",
       "<item><MESSAGE>does not exist</MESSAGE></item>", {"", "", "", ""}},
      // An answer that says it failed and gives no price: there is none.
      {"", "<item><TYPE>E</TYPE><MESSAGE>Internal error</MESSAGE></item>", {"", "~PriceNotExist", "", ""}},
      {"<CURRENCY>EUR</CURRENCY>", "<item><TYPE>S</TYPE></item><item><TYPE>E</TYPE><MESSAGE>Material 7 does not exist</MESSAGE></item>",
       {"~PriceNotExist", "~PriceNotExist", "EUR", ""}},
      {"<LIST_PRICE_DISP>1</LIST_PRICE_DISP><LIST_PRICE_PU>5</LIST_PRICE_PU><YOUR_PRICE_DISP>0</YOUR_PRICE_DISP>",
       "<item><TYPE>E</TYPE></item>", {"5", "", "", ""}},
      {"", "<item><TYPE>S</TYPE></item>", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    // RETURN is left out altogether when the row has no text for it, so the first row also covers
    // an answer without that element.
    std::string body = std::string("<R><BASKETPOSITION><item>") + c.item + "</item></BASKETPOSITION>" +
                       (*c.ret ? std::string("<RETURN>") + c.ret + "</RETURN>" : "") + "</R>";
    TPriceAnswer a = ReadPriceAnswer(body);
    EXPECT_EQ(a.ListPrice, c.want.ListPrice) << body;
    EXPECT_EQ(a.YourPrice, c.want.YourPrice) << body;
    EXPECT_EQ(a.Currency, c.want.Currency) << body;
    EXPECT_EQ(a.PricePer, c.want.PricePer) << body;
  }
}

}  // namespace
}  // namespace xqel::test
