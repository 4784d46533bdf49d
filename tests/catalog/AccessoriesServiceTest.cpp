/*
 * Checks the accessory tree that the accessories service answers for a part number. Each output
 * form (JSON, XML, flat lines) has its own collector, which reduces the answer to a set of Entry
 * tuples, so trees compare by content and not by order. The fixture prepares the sample catalog,
 * sends the request and reports an answer that carries an error. The last test also runs a local
 * HTTP server, whose address must be in the settings before the service is called.
 */
#include <nlohmann/json.hpp>

#include <set>

#include "framework/Settings.h"
#include "framework/Xml.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/LocalHttpServer.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;
// (path of group names, part number, type, designation, children flag)
using Entry = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// An item with "pn" is a part; otherwise it is a group whose members, parts or further groups, are
// in "p". The path starts empty and grows by "/" and the name at each level. The values must be
// JSON strings, the children flag included, since get<std::string> throws on a number or Boolean.
void CollectJson(const nlohmann::json& items, const std::string& path, std::set<Entry>& out) {
  for (const auto& item : items) {
    if (item.contains("pn")) {
      out.insert({path, item["pn"].get<std::string>(), item["pt"].get<std::string>(), item["d"].get<std::string>(),
                  item["c"].get<std::string>()});
    } else {
      CollectJson(item["p"], path + "/" + item["n"].get<std::string>(), out);
    }
  }
}

// Here the element "p" is a part and "g" a group, unlike the JSON form, where "p" holds a group's
// members. Elements of other names are passed over, so the node may carry other data beside the
// tree.
void CollectXml(const xqel::xml::Node& parent, const std::string& path, std::set<Entry>& out) {
  for (const auto& child : parent.Children()) {
    if (child.Name() == "p")
      out.insert({path, child.Child("pn").Text(), child.Child("pt").Text(), child.Child("d").Text(),
                  child.Child("c").Text()});
    else if (child.Name() == "g")
      CollectXml(child, path + "/" + child.Child("n").Text(), out);
  }
}

// Flat lines: a top-level group line carries its interface after a tab, a
// sub-group of the recommended group has none; tab lines are parts.
std::set<Entry> CollectFlat(const std::string& flat) {
  std::set<Entry> out;
  // Both names last across lines, because a part line doesn't name its group. After "Empfohlenes
  // Zubehör", a tab and an interface, then "Befestigungen" alone, a part line gets the path
  // "/Empfohlenes Zubehör/Befestigungen".
  std::string top, sub;
  for (const auto& line : xqel::Split(flat, "\r\n")) {
    if (line.empty()) continue;
    if (line[0] != '\t') {
      std::size_t tab = line.find('\t');
      if (tab != std::string::npos) {
        top = line.substr(0, tab);
        // Without this, the parts of the next top-level group would still be filed under the last
        // sub-group.
        sub.clear();
      } else {
        sub = line;
      }
      continue;
    }
    // The leading tab is cut off first, so that f[0] is the part number. Four fields are read
    // without a check, so a part line needs all of them even when its designation is empty.
    auto f = xqel::Split(line.substr(1), "\t");
    out.insert({"/" + top + (sub.empty() ? "" : "/" + sub), f[0], f[1], f[2], f[3]});
  }
  return out;
}

}  // namespace

namespace {

class Accessories : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    xqel::test::KernelProfile()["sysPartNoSubsetID"] = "0";
  }
  std::unique_ptr<TxQELApplicationConnection> Ask(const Units& units, const std::string& mode = "Offline") {
    auto answer = std::make_unique<TxQELApplicationConnection>();
    Call("QEL3DatAccessoriesV1", Request(units, "DE", mode), *answer);
    // EXPECT and not ASSERT, which can't be used in a function that returns a value; the caller
    // gets the answer even after a failure.
    EXPECT_FALSE(answer->Get_ErrHas()) << answer->Get_Err().Text;
    return answer;
  }
  // The units must ask for format J: parse throws on an empty text, which fails the test.
  std::set<Entry> AsJson(const Units& units, const std::string& mode = "Offline") {
    auto a = Ask(units, mode);
    std::set<Entry> out;
    CollectJson(nlohmann::json::parse(a->XML_Read_ApplicationText("JSON")), "", out);
    return out;
  }
};

}  // namespace

TEST_F(Accessories, TheThreeFormsAnswerTheSameTree) {
  Units units = {{"PartNo", "1530201"}};
  // The format stays the last unit, so the later requests switch it through back().
  units.push_back({"format", "j"});
  auto j = Ask(units);
  EXPECT_EQ(j->XML_Read_ApplicationUnitWStr("OutputFormat"), "J");
  std::string jsonText = j->XML_Read_ApplicationText("JSON");
  ASSERT_TRUE(nlohmann::json::accept(jsonText)) << jsonText;
  // 0xC3 is the UTF-8 lead byte of ä, ö, ü, ß and Ø, which occur in the expected names.
  EXPECT_EQ(jsonText.find("\xc3"), std::string::npos) << "non-ASCII is escaped";
  std::set<Entry> fromJson;
  CollectJson(nlohmann::json::parse(jsonText), "", fromJson);

  units.back().second = "X";
  auto x = Ask(units);
  std::string xmlText = x->XML_Write_AsWideString();
  // Parsed only to prove the written text well-formed; the entries come from the answer's own
  // node.
  auto doc = xqel::xml::Parse(xmlText);
  ASSERT_TRUE(doc) << xmlText;
  std::set<Entry> fromXml;
  CollectXml(x->InputApplicationNode(), "", fromXml);

  units.back().second = "F";
  auto f = Ask(units);
  std::set<Entry> fromFlat = CollectFlat(f->XML_Read_ApplicationText("Flat"));

  const std::set<Entry> expected = {
      {"/Befestigungen", "6110101", "HB-32", "Fußbefestigung HB für Kolben-Ø 32 mm", "0"},
      {"/Befestigungen", "6110201", "FB-32", "Flanschbefestigung FB für Kolben-Ø 32 mm", "0"},
      {"/Näherungsschalter", "6120101", "SMT-8-PS", "Näherungsschalter SMT, PNP, für T-Nut", "0"},
      {"/Näherungsschalter", "6120102", "SMT-8-NS", "Näherungsschalter SMT, NPN, für T-Nut", "0"},
      {"/Kolbenstangen-Anbauteile", "6130101", "GK-M10", "Gabelkopf GK M10x1,25", "0"},
      {"/Verschraubungen", "3710111", "SG-6-G18", "", "0"},
      {"/Verschraubungen", "3710120", "SG-8-G18", "", "0"},
      {"/Verschraubungen", "2630102", "DRV-G18", "", "0"},
      {"/Empfohlenes Zubehör/Befestigungen", "6110101", "HB-32", "Fußbefestigung HB für Kolben-Ø 32 mm", "0"},
      {"/Empfohlenes Zubehör/Näherungsschalter", "6120101", "SMT-8-PS", "Näherungsschalter SMT, PNP, für T-Nut", "0"},
      {"/Empfohlenes Zubehör/Näherungsschalter", "6120102", "SMT-8-NS", "Näherungsschalter SMT, NPN, für T-Nut", "0"},
      {"/Empfohlenes Zubehör/Verschraubungen", "3710111", "SG-6-G18", "", "0"},
  };
  // Fittings carry the designations of the sample's part texts.
  auto withoutFittingTexts = [](std::set<Entry> s) {
    std::set<Entry> out;
    // Copies each entry, as the elements of a set are const.
    for (auto e : s) {
      if (std::get<1>(e).rfind("37", 0) == 0 || std::get<1>(e).rfind("26", 0) == 0) std::get<3>(e) = "";
      out.insert(e);
    }
    return out;
  };
  EXPECT_EQ(withoutFittingTexts(fromJson), expected);
  // Compared with the untouched JSON set, so the fitting designations blanked above must still
  // agree between the forms.
  EXPECT_EQ(fromXml, fromJson);
  EXPECT_EQ(fromFlat, fromJson);

  // The recommended group's interface is the negated part number.
  EXPECT_NE(jsonText.find("\"i\":\"-1530201\""), std::string::npos) << jsonText;
}

TEST_F(Accessories, AccessoriesWithInterfacesOfTheirOwnHaveChildren) {
  auto tree = AsJson({{"PartNo", "2610102"}, {"format", "J"}});
  std::set<std::string> withChildren;
  for (const auto& e : tree)
    if (std::get<4>(e) == "1") withChildren.insert(std::get<0>(e) + " " + std::get<1>(e));
  EXPECT_EQ(withChildren, (std::set<std::string>{"/Anschlussplatten 6140101"}));
}

TEST_F(Accessories, InvalidPartNumbersAndFormats) {
  // Too many digits (21), a letter, a quoted condition and an empty text each give an empty array,
  // and Ask expects no error either.
  for (const char* partNo : {"123456789012345678901", "15302A1", "1530201' OR '1'='1", ""}) {
    auto a = Ask({{"PartNo", partNo}, {"format", "J"}});
    EXPECT_EQ(a->XML_Read_ApplicationText("JSON"), "[]") << partNo;
  }
  // An unknown format is echoed in upper case but yields neither groups nor JSON text.
  auto y = Ask({{"PartNo", "1530201"}, {"format", "y"}});
  EXPECT_EQ(y->XML_Read_ApplicationUnitWStr("OutputFormat"), "Y");
  EXPECT_EQ(y->InputApplicationNode().Children("g").size(), 0u);
  EXPECT_EQ(y->XML_Read_ApplicationText("JSON"), "");
}

TEST_F(Accessories, RulesOfTheConfigurationLeaveRecommendedAccessoriesOut) {
  // The material information service answers the configuration of the ID codes.
  xqel::test::LocalHttpServer mis([](const xqel::test::HttpRequest& req) {
    xqel::test::HttpResponse r;
    // Only a body with both ID codes, in this order, gets characteristics; any other request gets
    // an empty answer.
    bool asked = req.body.find("<Part1>RZL-32</Part1><Part2>S0-M5</Part2>") != std::string::npos;
    r.body = asked ? "<Envelope><Data><Characteristics><Item Name=\"SENSORSLOT\"><Value>NO</Value></Item>"
                     "<Item Name=\"PORT\"><Value>G18</Value></Item></Characteristics></Data></Envelope>"
                   : "";
    return r;
  });
  inst_.WriteFile("settings/QEL3Applications.xml",
                  "<xQELSettings><HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>2000</HTTPReadTimeout>"
                  "<QEL3MISURLsType>test</QEL3MISURLsType><QEL3MISURLs><QEL3MISURL Name=\"test\">" +
                      mis.Url("/mis") + "</QEL3MISURL></QEL3MISURLs></xQELSettings>");
  // Settings cached earlier would not contain the server's address.
  xqel::SettingsCacheClear();
  auto tree = AsJson({{"PartNo", "1530201"}, {"IDCODE1", "RZL-32"}, {"IDCODE2", "S0-M5"}, {"format", "J"}},
                     "OnlineWithoutPortal");
  std::set<std::string> recommended, sensors;
  for (const auto& e : tree) {
    if (std::get<0>(e).rfind("/Empfohlenes Zubehör", 0) == 0) recommended.insert(std::get<1>(e));
    if (std::get<0>(e) == "/Näherungsschalter") sensors.insert(std::get<1>(e));
  }
  // Offline, the first test finds 6120101 and 6120102 among the recommended parts too; with
  // SENSORSLOT answered as NO they drop out there, while the ordinary group keeps both.
  EXPECT_EQ(recommended, (std::set<std::string>{"6110101", "3710111"}));
  EXPECT_EQ(sensors, (std::set<std::string>{"6120101", "6120102"}));
  // Shows that the service really asked the server; the lower bound leaves room for repeated
  // requests.
  EXPECT_GE(mis.RequestCount(), 1u);

  // The presets of the same configuration for the accessories.
  TxQELApplicationConnection presets;
  Call("QEL3DatAccPreSetV1",
       Request({{"WantedOperation", "FromIDCode"}, {"PartNo", "1530201"}, {"IDCODE1", "RZL-32"},
                {"IDCODE2", "S0-M5"}, {"PartNoAccList", "6110101;6120101"}},
               "DE", "OnlineWithoutPortal"),
       presets);
  EXPECT_EQ(presets.XML_Read_ApplicationUnitWStr("Result"), "1:CABLE=2.5");
}
