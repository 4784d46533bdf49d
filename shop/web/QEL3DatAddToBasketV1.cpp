/*
 * Answers a web request for adding parts to a basket with one JSON document that holds the parts,
 * their accessory groups, texts, pictures and number marks. Execute first settles the list of
 * parts: accessories are appended, then what a configured first part rules out is removed. Only
 * after that does it look up segments, presets, strokes, texts and node ids for the list. The
 * first part stays at index 0 throughout, because stroke, presets and configuration rules are
 * asked for it. The SQL statements share one dataset, so the rows of one query are read to the end
 * before the next is opened.
 */
#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "shop/web/ShopWeb.h"
#include "support/CatalogClients.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"

namespace {

using Json = nlohmann::ordered_json;
using xqel::Trim;

// ":p1, :p2, ..." for n values, so part numbers go into the statements bound.
std::string Placeholders(std::size_t first, std::size_t n) {
  // Placeholders(1, 3) gives ":p1,:p2,:p3". With n = 0 the text is empty and would leave "IN ()"
  // in a statement, so callers test their list for entries first.
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(":p") + std::to_string(first + i);
  return s;
}

// Texts as statement parameters.
xqel::Params TextParams(std::vector<std::string> texts) {
  // The list comes in by value and its strings are moved out. A caller that still needs its own
  // list passes a copy, as the segment query does with parts.
  xqel::Params params;
  params.reserve(texts.size());
  for (auto& t : texts) params.emplace_back(std::move(t));
  return params;
}

// Turns a database number into text with a point as decimal mark, whatever the locale: 0.5 gives
// "0.5" and 10 gives "10". NULL gives an empty text, so an unset limit is not shown as 0. The
// shortest form of a double fits into the 32 bytes, which is why the error code of to_chars is not
// looked at.
std::string RealText(const xqel::Variant& v) {
  if (v.IsNull()) return {};
  double d = v.AsFloat();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

class TQEL3DatAddToBasketV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatAddToBasketV1DataModule() : TxQELCustomDataModule("QEL3DatAddToBasketV1") {
    xQELAdministration.ApplicationName = "QEL3DatAddToBasketV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3DatAddToBasketV1\\xQEL.sxt";
    xPartInfo.xQELDBService = "QEL3DBPartInfoV1";
  }
  // Declared before the dataset that takes its address, so it is constructed first and destroyed
  // last.
  TxQELDataConnection xQELDataConnection1{"QEL3Run"};
  TxQELDataSetDirect DS_TREENODES{&xQELDataConnection1};
  TxQELDataSet xPartInfo;
};

class TQEL3DatAddToBasketV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatAddToBasketV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatAddToBasketV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    const std::string sep = c.XML_Read_ApplicationUnitWStr("Separator", "~*~");
    // An empty unit becomes a list without entries, not a list with one empty text. The empty()
    // tests below depend on that.
    auto list = [&](const char* name) {
      std::string t = c.XML_Read_ApplicationUnitWStr(name);
      return t.empty() ? std::vector<std::string>() : xqel::Split(t, sep);
    };
    std::vector<std::string> parts = list("PartNoList");
    const std::string single = c.XML_Read_ApplicationUnitWStr("PartNo");
    // The single part goes behind the list: with "A" and "B" in PartNoList and "C" in PartNo the
    // order is A, B, C, and A remains the first part. Only when the list is empty does the single
    // part become parts[0].
    if (!Trim(single).empty()) parts.push_back(single);
    std::vector<std::string> amounts = list("AmountList");
    // The first part gets the amount 1 when no amount or "0" was sent. Amounts of further parts
    // are passed on as they came.
    if (amounts.empty()) amounts.push_back("1");
    if (amounts[0] == "0") amounts[0] = "1";
    std::vector<std::string> id1 = list("IDCODE1List"), id2 = list("IDCODE2List");
    // Padded to at least one entry for each requested part, so that id1[0] and id2[0] can be read
    // wherever parts is not empty. Accessories are appended later and have no padding; the loop
    // over the parts checks the index for them.
    id1.resize(std::max(id1.size(), parts.size()));
    id2.resize(std::max(id2.size(), parts.size()));
    const std::string xmlParam = c.XML_Read_ApplicationUnitWStr("xmlParam");
    const std::string jsonOnly = c.XML_Read_ApplicationUnitWStr("JSONOnly");
    std::string subset;
    QEL3Utils::GetPartNoSubsetID(this, subset);

    Json root = Json::object();
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::set<std::string> groupKeysToTranslate;
    // Without any part there is no statement to run; the answer then has no "groups" entry and an
    // empty "parts" array.
    if (!parts.empty()) {
      std::vector<std::string> values = parts;
      // The subset id is bound behind the part numbers, which is the place the last placeholder
      // counts on: two parts take :p1 and :p2, the subset :p3. A subset that is no number is bound
      // as 0.
      values.push_back(std::to_string(xqel::StrToIntDef(subset, 0)));
      const xqel::Params params = TextParams(std::move(values));
      auto& rows = dm.DS_TREENODES.Open(
          "SELECT A.PARTNO_, A.PARTNOACC_, A.GROUPKEY_, A.SORTGROUP_, A.SORTPART_ FROM X_ACCESSORIESREC A, "
          "X_PARTNOSUBSET PSS WHERE ((A.GROUPTYPE_ IN ('Empfohlen','Warenkorbdialog')) AND (A.PARTNO_ IN (" +
              Placeholders(1, parts.size()) + ")) AND A.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=:p" +
              std::to_string(parts.size() + 1) + ") ORDER BY SORTGROUP_ DESC, SORTPART_",
          params);
      std::string previous;
      bool firstRow = true;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        std::string key = rows.FieldByName("GROUPKEY_").AsString();
        // A new group starts when the key differs from the row before. The rows are sorted by
        // SORTGROUP_ and SORTPART_, not by key, so a key that returns after another one opens a
        // further group. firstRow is needed because an empty key in the first row would equal the
        // initial value of previous and leave groups without an entry for back().
        if (firstRow || key != previous) {
          groups.push_back({key, {}});
          // Only keys with a "~" in them are looked up as text ids; other keys reach the answer as
          // they are.
          if (key.find('~') != std::string::npos) groupKeysToTranslate.insert(key);
        }
        firstRow = false;
        previous = key;
        std::string acc = rows.FieldByName("PARTNOACC_").AsString();
        groups.back().second.push_back(acc);
        // Accessories join the requested parts, so the later lookups for segments, texts and
        // pictures cover both.
        parts.push_back(acc);
      }
      // A configured first part: what its configuration rules leave out is
      // neither offered nor listed.
      if (NamesType(PartInfoText(c, parts), parts[0], "FACE")) {
        // The configuration comes from the XML parameter when there is one, otherwise from the two
        // id codes of the first part. "-" stands for no parameter.
        std::string param = Trim(xmlParam).empty() ? "-" : xmlParam;
        std::string error, removed;
        if (param != "-")
          QEL3DatAccRecV1_FromXML(this, parts[0], param, error, removed);
        else
          QEL3DatAccRecV1_FromIDCode(this, parts[0], id1[0], id2[0], error, removed);
        std::set<std::string> drop;
        // The removed parts arrive as one text with ";" between them. Empty pieces are skipped, so
        // a closing ";" does not count as a part number.
        for (auto& r : xqel::Split(removed, ";"))
          if (!r.empty()) drop.insert(r);
        if (!drop.empty()) {
          // The search starts at the second entry, so the first part survives even if the rules
          // name it; everything below still reads parts[0].
          parts.erase(std::remove_if(parts.begin() + 1, parts.end(),
                                     [&](const std::string& p) { return drop.count(p) > 0; }),
                      parts.end());
          for (auto& g : groups)
            g.second.erase(std::remove_if(g.second.begin(), g.second.end(),
                                          [&](const std::string& p) { return drop.count(p) > 0; }),
                           g.second.end());
          // A group that lost its last accessory is taken out as well, or the answer would carry a
          // heading with nothing under it.
          groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.second.empty(); }),
                       groups.end());
        }
      }
      Json jsonGroups = Json::array();
      for (const auto& g : groups) {
        Json items = Json::array();
        // Braces around pairs that begin with a text make a JSON object, not an array: accessory A
        // becomes {"p":"A","c":""}. The ordered JSON type keeps the keys in the order written.
        for (const auto& p : g.second) items.push_back(Json{{"p", p}, {"c", ""}});
        jsonGroups.push_back(Json{{"k", g.first}, {"i", items}});
      }
      root["groups"] = jsonGroups;
    }

    // Segments.
    std::map<std::string, std::string> segments;
    if (!parts.empty()) {
      const xqel::Params params = TextParams(parts);
      // The segment is an extra: when the query fails, the exception ends here and parts without
      // an entry in the map get an empty "sg". The fallback object lives only for this block, so
      // the queries after it run without it.
      try {
        xqel::TxQELReadFallback withoutSegments;
        auto& rows = dm.DS_TREENODES.Open("SELECT P.PARTNO_ AS PARTNO, P.SEG_ AS SEG FROM R_PARTS P WHERE (P.PARTNO_ IN (" +
                                              Placeholders(1, parts.size()) + "))",
                                          params);
        for (rows.First(); !rows.Eof(); rows.Next())
          segments[rows.FieldByName("PARTNO").AsString()] = rows.FieldByName("SEG").AsString();
      } catch (const std::exception&) {
        // a catalog without segments
      }
    }
    // Asked again although the accessory step asked before, because the list may have grown and
    // shrunk since then. All type tests from here on use this text.
    const std::string info = PartInfoText(c, parts);
    std::vector<std::string> faceParts;
    for (const auto& p : parts)
      if (NamesType(info, p, "FACE")) faceParts.push_back(p);
    std::vector<TxQELStringList> presetNames, presetValues;
    if (!faceParts.empty()) {
      std::string error, joined;
      // One call fetches the presets for all these parts, joined as "A;B". The order matters,
      // because the results are matched to the parts by position further down.
      for (const auto& p : faceParts) joined += (joined.empty() ? "" : ";") + p;
      try {
        QEL3DatAccPreSetV1_FromIDCode(this, parts[0], joined, id1[0], id2[0], presetNames, presetValues, error);
      } catch (const std::exception& e) {
        // An exception is turned into the same error text the call can return itself. Both are
        // only traced; the answer goes on, and parts without presets get empty texts.
        error = e.what();
      }
      if (!error.empty()) xQELDS("AccPreset error message: " + error);
    }

    Json jsonParts = Json::array();
    std::string xTextId;
    // These defaults go out only when there is no part; the first pass of the loop replaces them
    // with the marks from the user's profile.
    std::string thousand = ".", decimal = ",";  // one whole character each
    // Counts the FACE parts seen so far, not all parts. With A, B, C of which A and C are FACE
    // parts, C takes the preset lists at index 1. This works because faceParts was built from the
    // same list with the same test.
    std::size_t faceIndex = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Json e = Json::object();
      e["p"] = parts[i];
      // Entries beyond the sent lists, such as accessories, get empty texts here and in the two
      // code fields.
      e["a"] = i < amounts.size() ? amounts[i] : std::string();
      e["1"] = i < id1.size() ? id1[i] : std::string();
      e["2"] = i < id2.size() ? id2[i] : std::string();
      const bool face = NamesType(info, parts[i], "FACE"), xhub = NamesType(info, parts[i], "XHUB");
      // A part that carries both types is marked "X"; "C" is left for those with FACE alone. A
      // part with neither has no "cf" key at all.
      if (face || xhub) e["cf"] = xhub ? "X" : "C";
      if (face) {
        std::string n, v;
        // The size of presetNames guards both lists, so presetValues must hold at least as many
        // entries.
        if (faceIndex < presetNames.size()) {
          for (const auto& s : presetNames[faceIndex]) n += (n.empty() ? "" : ";") + s;
          for (const auto& s : presetValues[faceIndex]) v += (v.empty() ? "" : ";") + s;
        }
        ++faceIndex;
        e["bxhn"] = n;
        e["bxhv"] = v;
        e["bxht"] = "rw";
      }
      e["sg"] = segments.count(parts[i]) ? segments[parts[i]] : std::string();
      // Range, step, unit and stroke are looked up for the first part only, and of the rows found
      // only the first is used. Without a row the keys "xi" to "xc" are left out, not written
      // empty.
      if (i == 0) {
        auto& rows = dm.DS_TREENODES.Open(
            "SELECT P.PARTNO_ AS PARTNO, P.NAME_ AS TEXTID, P.VALMIN_ AS VALMIN, P.VALMAX_ AS VALMAX, P.STEP_ AS "
            "STEPSIZE, U.UNITTXT_ AS UNITID FROM X_PARTNOVALUES P, X_FEATUREUNITS U WHERE (P.UNITID_ = U.UNITID_) "
            "AND (P.PARTNO_ = :p1)",
            {parts[0]});
        rows.First();
        if (!rows.Eof()) {
          xTextId = rows.FieldByName("TEXTID").AsString();
          e["xt"] = xTextId;
          e["xi"] = RealText(rows.FieldByName("VALMIN"));
          e["xa"] = RealText(rows.FieldByName("VALMAX"));
          e["xs"] = RealText(rows.FieldByName("STEPSIZE"));
          e["xu"] = rows.FieldByName("UNITID").AsString();
          TXStrokeInfo stroke;
          QEL3DBPartXLengthV1_GetXStroke(this, parts[0], id1[0], stroke);
          e["xc"] = Trim(stroke.PartXStroke);
        } else {
          xTextId.clear();
        }
        int err = 0;
        std::string seps;
        // Names, defaults and results share one order with "|" between them: item 1 is the
        // thousand mark, item 2 the decimal mark. Items count from 1.
        QEL3ProfileUtils::GetProfileValues(this, err, "sysThousandSeparator|sysDecimalSeparator", ".|,", "|", seps);
        const TNumberMarks marks =
            ReadableNumberMarks(JGetNthItemW(seps, 1, "|"), JGetNthItemW(seps, 2, "|"), Get_xQELLanguage());
        thousand = marks.Thousand;
        decimal = marks.Decimal;
      }
      jsonParts.push_back(std::move(e));
    }

    // Pictures, unit texts, designations and nodes.
    if (!parts.empty()) {
      std::string blobInfo;
      // Asks for two files for each part, SI0 before PIC. The names come back in that order, so
      // part i has its files at 2 * i and 2 * i + 1: the second part (i = 1) uses entries 2 and 3.
      for (const auto& p : parts) blobInfo += (blobInfo.empty() ? "" : ";") + ("PartNo;" + p + ";SI0;PartNo;" + p + ";PIC");
      std::vector<std::string> files = xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, blobInfo, true, ";", "/"), ";");
      std::string joined;
      for (const auto& p : parts) joined += (joined.empty() ? "" : ";") + p;
      std::vector<std::string> units = xqel::Split(QEL3DBPartStringsV1_GetPartText(this, "UnitTxt", joined), ";");
      // For several parts the answer is read as pairs, "A;unit of A;B;unit of B", and searched by
      // part number. For a single part the answer is taken as the unit text itself, hence the
      // separate branch.
      auto unitOf = [&](const std::string& p) -> std::string {
        if (parts.size() == 1) return QEL3DBPartStringsV1_GetPartText(this, "UnitTxt", joined);
        for (std::size_t k = 0; k + 1 < units.size(); k += 2)
          if (xqel::IEquals(units[k], p)) return units[k + 1];
        return {};
      };
      TxQELDataSet strings;
      strings.xQELDBService = "QEL3DBPartStringsV1";
      strings.MasterConnection = &c;
      // The callback refers to joined instead of copying it, and the node dataset below takes over
      // the same callback. joined therefore has to stay alive and unchanged until both have been
      // opened.
      strings.xQELAdditionalXMLOnGetData = [&joined](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("PartNoList", joined);
      };
      strings.Open();
      std::map<std::string, std::size_t> mapped;
      for (std::size_t i = 0; i < jsonParts.size(); ++i) {
        const std::string p = jsonParts[i]["p"].get<std::string>();
        // The rows are searched from the start for each part, so their order is of no importance;
        // the first match is used. A part without a row gets no text or picture keys and is not
        // entered in mapped, so it receives no node id either.
        for (strings.First(); !strings.Eof(); strings.Next()) {
          if (!xqel::IEquals(strings.FieldByName("PartNo").AsString(), p)) continue;
          Json& e = jsonParts[i];
          e["d"] = strings.FieldByName("Designation").AsString();
          e["t"] = strings.FieldByName("Type").AsString();
          e["i"] = 2 * i < files.size() ? files[2 * i] : std::string();
          e["b"] = 2 * i + 1 < files.size() ? files[2 * i + 1] : std::string();
          e["pu"] = strings.FieldByName("PackingUnit").AsString();
          e["put"] = unitOf(p);
          // Stored in capitals because the node rows may spell the part number in another letter
          // case; the lookup below raises its key the same way.
          mapped[xqel::AsciiUpper(p)] = i;
          break;
        }
      }
      TxQELDataSet nodes;
      nodes.xQELDBService = "QEL3DBPartNoToNodeV1";
      nodes.MasterConnection = &c;
      nodes.xQELAdditionalXMLOnGetData = strings.xQELAdditionalXMLOnGetData;
      nodes.Open();
      for (nodes.First(); !nodes.Eof(); nodes.Next()) {
        auto it = mapped.find(xqel::AsciiUpper(nodes.FieldByName("PartNo").AsString()));
        if (it != mapped.end()) jsonParts[it->second]["n"] = nodes.FieldByName("NodeId").AsString();
      }
    }
    root["parts"] = jsonParts;
    // Remains an empty object; the node ids stand in the entries of "parts" under "n".
    root["nodes"] = Json::object();
    root["loc"] = Json{{"xtsd", thousand}, {"xdsd", decimal}};
    if (!groupKeysToTranslate.empty()) {
      Json trans = Json::object();
      Translate(dm, groupKeysToTranslate, "ZUB", trans);
      if (!xTextId.empty() && xTextId[0] == '~') Translate(dm, {xTextId}, "PROGRAM", trans);
      root["trans"] = trans;
    }
    c.XML_Write_ApplicationTagStart("JSONOnly");
    c.XML_Write_Data(jsonOnly);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("Data");
    // dump() throws when a text is not valid UTF-8, so whatever is put into the JSON above has to
    // be UTF-8 already.
    c.XML_Write_Data(root.dump());
    c.XML_Write_ApplicationTagStop();
  }

 private:
  void Translate(TQEL3DatAddToBasketV1DataModule& dm, const std::set<std::string>& keys, const char* group,
                 Json& trans) {
    // Fills trans with one text for each key and keeps what an earlier call put there. The values
    // are bound as keys, language, group: two keys take :p1 and :p2, the language :p3, the group
    // :p4. keys must not be empty, or the IN list would be.
    std::vector<std::string> values(keys.begin(), keys.end());
    values.push_back(Get_xQELLanguage());
    values.push_back(group);
    const xqel::Params params = TextParams(std::move(values));
    auto& rows = dm.DS_TREENODES.Open("SELECT PS.TEXTID_, PS.TXT_ FROM X_PROGRAMSTRINGS PS WHERE PS.TEXTID_ IN (" +
                                          Placeholders(1, keys.size()) + ") AND PS.LNGID_ = :p" +
                                          std::to_string(keys.size() + 1) + " AND PS.GROUP_ = :p" +
                                          std::to_string(keys.size() + 2),
                                      params);
    // Each key first stands for itself, so one without a row in this language is still shown as
    // its own id.
    for (const auto& k : keys) trans[k] = k;
    for (rows.First(); !rows.Eof(); rows.Next())
      for (const auto& k : keys)
        if (xqel::IEquals(k, rows.FieldByName("TEXTID_").AsString())) trans[k] = rows.FieldByName("TXT_").AsString();
  }

  // "part-THEME-THEME-;part-..." from the part information rows; the button
  // theme writes its value instead.
  std::string PartInfoText(TxQELApplicationConnection& c, const std::vector<std::string>& parts) {
    // Rows of one part have to follow each other, since a new segment starts when the part number
    // changes. Rows A/FACE, A/BTN with the value XHUB and B without a value give
    // "A-FACE-XHUB-;B-;".
    if (parts.empty()) return {};
    auto& info = DataModuleAs<TQEL3DatAddToBasketV1DataModule>().xPartInfo;
    std::string list;
    for (const auto& p : parts) list += p + ";";
    info.MasterConnection = &c;
    info.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    // The dataset serves several calls with different lists, so it is closed to make Open fetch
    // anew. Its callback refers to the local list, which is why it is set again before each Open.
    info.Close();
    info.Open();
    std::string text, current;
    for (info.First(); !info.Eof(); info.Next()) {
      std::string p = info.FieldByName("PartNo").AsString();
      if (p != current) {
        if (!text.empty()) text += ";";
        text += p + "-";
        current = p;
      }
      std::string xy = info.FieldByName("XyNo").AsString();
      // The part's segment is already open at this point: a row without a value adds no theme but
      // still lets the part appear.
      if (Trim(xy).empty()) continue;
      std::string theme = info.FieldByName("Theme").AsString();
      text += (xqel::IEquals(theme, "BTN") ? xy : theme) + "-";
    }
    return text + ";";
  }

  // Part and type must occur in the same segment. The hyphens make the type match a whole theme:
  // "-FACE-" is found in "A-FACE-XHUB-" but not in "A-FACEX-".
  static bool NamesType(const std::string& info, const std::string& part, const std::string& type) {
    // Part numbers, themes and keys in any letter case, as the catalogue declares them (COLLATE NOCASE).
    const std::string wanted = "-" + xqel::AsciiUpper(type) + "-";
    for (const auto& segment : xqel::Split(xqel::AsciiUpper(info), ";"))
      if (segment.find(xqel::AsciiUpper(part)) != std::string::npos && segment.find(wanted) != std::string::npos)
        return true;
    return false;
  }
};

}  // namespace

void QEL3DatAddToBasketV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatAddToBasketV1Service>("QEL3DatAddToBasketV1", request, answer);
}
