/*
 * Drives the XML layer through a small echo service and through the document functions on their
 * own. The service runs either directly on request text or by name, where a connection's receiver
 * leads through a process-wide wrapper pointer to a registered entry. Refused input is judged by
 * the answer, which must itself be a loadable document with an error code. The by-name test
 * changes process-wide state and has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Xml.h"

namespace {

// Sends the value of "In" back as "Echo", so a value that returns unchanged has survived both
// reading and writing.
class EchoService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    c.XML_Write_ApplicationUnitWStr("Echo", c.XML_Read_ApplicationUnitWStr("In"));
  }
};

std::string RunEcho(const std::string& request) {
  std::string answer;
  XML_Execute_System<EchoService>("TestEcho", request, answer);
  return answer;
}

// Loading the answer first proves that even a refusal is a well-formed request document. A missing
// code reads as "" and atoi makes that 0. EXPECT is used because gtest's ASSERT macros need a
// function that returns void.
int ErrorCode(const std::string& answer) {
  TxQELApplicationConnection c;
  EXPECT_TRUE(c.LoadRequest(answer)) << answer;
  auto doc = xqel::xml::Parse(answer);
  return std::atoi(xqel::xml::SelectText(doc.get(), "/xQEL:Document/xQEL:ErrInfo/@Code").c_str());
}

}  // namespace

TEST(Xml, BadDocumentsGetAnErrorDocument) {
  // lol3 stands for ten lol2 of ten lol, so 100 copies or 300 characters. That is small enough for
  // the test to stay cheap even if the entities were expanded.
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><x>&lol3;</x></xQEL:Document>";
  // The entity would pull a local file into the value the service echoes. XML itself forbids a
  // reference to an external entity inside an attribute value.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
      "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:ApplicationParameter><In Value=\"&e;\"/>"
      "</xQEL:ApplicationParameter></xQEL:Document>";
  const std::string externalDtd =
      "<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"http://127.0.0.1:9/x.dtd\">"
      "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"/>";
  // The filler alone is as long as the limit, so the tags around it push the document over,
  // whatever the constant is set to.
  std::string huge = "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><a>" +
                     std::string(xqel::xml::kDefaultMaxDocument, 'x') + "</a></xQEL:Document>";
  struct Case {
    const char* what;
    std::string doc;
  } cases[] = {
      {"empty", ""},
      {"malformed", "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><a></xQEL:Document>"},
      {"not xml", "GET / HTTP/1.1"},
      {"wrong root", "<Document/>"},
      {"billion laughs", billionLaughs},
      {"external entity", external},
      {"external dtd", externalDtd},
      {"over size limit", huge},
  };
  for (const auto& c : cases) {
    std::string answer = RunEcho(c.doc);
    EXPECT_EQ(ErrorCode(answer), xqel::kErrBadRequest) << c.what;
    // "root:" is how the password file usually begins, so finding it would mean that the external
    // entity had been read into the answer.
    EXPECT_EQ(answer.find("root:"), std::string::npos) << c.what;
  }
}

TEST(Xml, GoodDocumentRunsAndKeepsMarkupInValues) {
  TxQELApplicationConnection req;
  // The value holds a literal "&amp;". It must come back as those five characters: one unescape
  // too many would give "&", one escape too many "&amp;amp;".
  req.XML_Write_ApplicationUnitWStr("In", "<b>&amp;\"'</b>");
  std::string answer = RunEcho(req.XML_Write_AsWideString());
  TxQELApplicationConnection ans;
  ASSERT_TRUE(ans.LoadRequest(answer));
  EXPECT_FALSE(ans.Get_ErrHas());
  EXPECT_EQ(ans.XML_Read_ApplicationUnitWStr("Echo"), "<b>&amp;\"'</b>");
}

// A digit or hyphen is refused only as the first character; dots and hyphens further on are fine,
// and so are letters outside ASCII.
TEST(Xml, ValidNames) {
  EXPECT_TRUE(xqel::xml::IsValidName("WantedOperation"));
  EXPECT_TRUE(xqel::xml::IsValidName("_a.b-c"));
  EXPECT_TRUE(xqel::xml::IsValidName("Größe"));
  EXPECT_FALSE(xqel::xml::IsValidName(""));
  EXPECT_FALSE(xqel::xml::IsValidName("1abc"));
  EXPECT_FALSE(xqel::xml::IsValidName("a b"));
  EXPECT_FALSE(xqel::xml::IsValidName("-x"));
}

// Attributes are written as libxml2's xmlSetProp writes them: a second write
// of a name keeps its place, "&" stays text, a value ends at a NUL, a prefixed
// name takes its namespace; on a built document and on a parsed one.
TEST(Xml, SetAttrWritesLikeTheLibrary) {
  // The value of "c" is given its length of 3, because a plain literal would already end at the
  // NUL before SetAttr saw it. "b" and "bb" share a beginning, to show that whole names are
  // compared.
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"b", "1"}, {"a", "<>"}, {"b", "2"}, {"c", std::string("v\0w", 3)}, {"xQEL:n", "ns"}, {"d", "x&amp;y"},
      {"e", ""},  {"bb", "3"}};
  const std::string attrs = R"(b="2" a="&lt;&gt;" c="v" xQEL:n="ns" d="x&amp;amp;y" e="" bb="3")";
  auto built = xqel::xml::NewDocument("xQEL:D", "xQEL", "urn:xqel:document:1");
  auto parsed = xqel::xml::Parse(R"(<xQEL:D xmlns:xQEL="urn:xqel:document:1"><E k="0"/></xQEL:D>)");
  // The pairs are bound by value because the elements of an initializer list are const and SetAttr
  // changes e. The parsed element starts with k="0", so new attributes must follow the one already
  // there.
  for (auto [e, expected] : {std::pair{xqel::xml::Root(built.get()).AppendChild("E"), "<E " + attrs + "/>"},
                             std::pair{xqel::xml::Root(parsed.get()).Child("E"), R"(<E k="0" )" + attrs + "/>"}}) {
    for (const auto& [name, value] : writes) e.SetAttr(name, value);
    EXPECT_EQ(e.OuterXml(), expected);
    // Reading finds a name whatever its namespace, as xmlGetProp does.
    EXPECT_EQ(e.Attr("a"), "<>");
    EXPECT_EQ(e.Attr("n"), "ns");
    // An attribute that is present but empty answers "", not the default; only a missing one, like
    // "b2" below, gives the default.
    EXPECT_EQ(e.Attr("e", "default"), "");
    EXPECT_EQ(e.Attr("b2", "default"), "default");
    EXPECT_FALSE(e.HasAttr("b2"));
    e.RemoveAttr("b");
    e.RemoveAttr("b2");
    EXPECT_FALSE(e.HasAttr("b"));
    EXPECT_TRUE(e.HasAttr("bb"));
  }
}

namespace {

int g_echoTexts = 0;       // calls of the forwarding entry that came with a request text
std::string g_copierSaw;  // the request text the copying entry got

// Passes the very string it was given on to the service. An empty request means the caller handed
// its tree over instead of text, so the counter shows how many calls still came as text.
void EchoEntry(const std::string& request, std::string& answer) {
  if (!request.empty()) ++g_echoTexts;
  XML_Execute_System<EchoService>("TestEcho", request, answer);
}

// An entry that passes a copy of the text on: it always needs the text.
void CopyingEntry(const std::string& request, std::string& answer) {
  g_copierSaw = request;
  std::string copy = request;
  XML_Execute_System<EchoService>("TestCopier", copy, answer);
}

// A name without an entry leaves the answer as it was.
void RunByName(const std::string& name, const std::string& request, std::string& answer) {
  if (auto entry = xqel::FindServiceEntry(name)) entry(request, answer);
}

// The connection that carried the request holds the answer after XML_Execute, so "Echo" is read
// from the same object.
std::string Call(const std::string& receiver, const std::string& value) {
  TxQELApplicationConnection c;
  c.Set_xQELReceiver(receiver);
  c.XML_Write_ApplicationUnitWStr("In", value);
  EXPECT_TRUE(c.XML_Execute()) << c.Get_Err().Text;
  return c.XML_Read_ApplicationUnitWStr("Echo");
}

}  // namespace

TEST(Xml, CallsInsideTheProcessHandOverDocumentsOnceTheEntryForwards) {
  xqel::RegisterServiceEntry("TestEcho", &EchoEntry);
  xqel::RegisterServiceEntry("TestCopier", &CopyingEntry);
  xQELRunStandAlone_ProcedureWrapper.store(&RunByName);
  g_echoTexts = 0;
  // The first call goes as text; later ones hand the tree over and still
  // carry every value unchanged.
  for (const char* value : {"one", "<b>&amp;\"'</b>", "three"}) EXPECT_EQ(Call("TestEcho", value), value);
  // Of the three calls only "one" came with text; the other two arrived with an empty request and
  // are not counted.
  EXPECT_EQ(g_echoTexts, 1);
  for (const char* value : {"a", "b"}) {
    EXPECT_EQ(Call("TestCopier", value), value);
    EXPECT_NE(g_copierSaw.find(value), std::string::npos);
  }
  // Entries and wrapper outlive the test, so they are taken out again. The checks above are
  // EXPECTs, which carry on after a failure; an ASSERT would return early and skip this.
  xQELRunStandAlone_ProcedureWrapper.store(nullptr);
  xqel::RegisterServiceEntry("TestEcho", nullptr);
  xqel::RegisterServiceEntry("TestCopier", nullptr);
}

TEST(Xml, SerializeWritesUtf8TextWithItsDeclarationWhateverTheSize) {
  auto doc = xqel::xml::NewDocument("xQEL:D", "xQEL", "urn:xqel:document:1");
  // The line break must be written as &#13;&#10;, since a parser turns raw line breaks in an
  // attribute into spaces. The ellipsis stays as its UTF-8 bytes.
  xqel::xml::Root(doc.get()).AppendChild("U").SetAttr("Value", "Stück \xE2\x80\xA6\r\n<&\"");
  EXPECT_EQ(xqel::xml::Serialize(doc.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xQEL:D xmlns:xQEL=\"urn:xqel:document:1\"><U Value=\"Stück "
            "\xE2\x80\xA6&#13;&#10;&lt;&amp;&quot;\"/></xQEL:D>\n");
  EXPECT_EQ(xqel::xml::Serialize(doc.get(), true),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xQEL:D xmlns:xQEL=\"urn:xqel:document:1\">\n  <U Value=\"Stück "
            "\xE2\x80\xA6&#13;&#10;&lt;&amp;&quot;\"/>\n</xQEL:D>\n");
  // A value of megabytes (a pasted list) comes back whole.
  std::string big;
  // 111 bytes a round, so 4,440,000 in all. Each CR and LF takes five characters when written,
  // which makes about 4.76 million in the document.
  for (int i = 0; i < 40000; ++i) big += std::string(100, ' ') + "3710101;1\r\n";
  xqel::xml::Root(doc.get()).AppendChild("Big").SetAttr("Value", big);
  auto again = xqel::xml::Parse(xqel::xml::Serialize(doc.get()));
  EXPECT_EQ(xqel::xml::Root(again.get()).Child("Big").Attr("Value"), big);
}
