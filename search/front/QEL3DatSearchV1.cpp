/*
 * Runs a full-text search and answers one range of hits with title, summary and link. A TWorker
 * carries the request through four steps that must run in this order: ReadRequest fills the query
 * and its limits, Search passes them to QEL3SearchV2 and stores identifiers and ratings, Enrich
 * looks up the texts for those identifiers in the database, and WriteAnswer prints the result. The
 * first letter of an identifier, P for a part or N for a tree node, decides which text queries,
 * link and file size a hit gets.
 */
#include "search/front/QEL3DatSearchV1.h"

#include <algorithm>
#include <map>

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "search/QEL3SearchV2.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"

namespace {

using xqel::catalog::TStatement;

class TQEL3DatSearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatSearchV1DataModule() : TxQELCustomDataModule("QEL3DatSearchV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  // Takes the address of the connection above and so has to stay declared after it: members are
  // built in declaration order and destroyed in reverse.
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// One hit. Search sets Identifier and Rating, Enrich the two texts; these stay empty when the
// database has no row for the hit.
struct TResultRecord {
  std::string Identifier;
  long long Rating = 0;
  std::string Title, Summary;
};

// The query and its hits.
struct TWorker {
  std::string Query;
  long long RangeStart = 0, RangeCount = 50;
  bool AllWords = true;
  std::vector<std::string> Groups, Filters;
  std::vector<TResultRecord> Hits;
  // The count the search reports under MatchedDocs. It can differ from Hits.size(), since the
  // search is asked for one range of hits.
  long long Total = 0;
};

// The four text sub-queries: part designations and long texts, node names
// and descriptions. Values are bound; T is the text table of the dialect.
// The desktop database takes the sub-queries of a UNION without parentheses.
TStatement TextStatement(const std::vector<std::string>& parts, const std::vector<std::string>& nodes,
                         const std::string& language, int dialect) {
  const std::string T = ProductStringTableName("", dialect);
  const char* crlf = "\r\n";
  std::vector<TStatement> subs;
  // Title rows carry the part type in VALUE1_, BTX rows leave it NULL. The sub-queries must yield
  // the same six columns in the same order, or the UNION fails or Enrich reads the wrong fields.
  auto partQuery = [&](const char* kind) {
    TStatement s;
    bool title = std::string(kind) == "BNN";
    s.sql = std::string("SELECT 'P' AS ID1_, P.PARTNO_ AS ID2_, NULL AS ID3_, ") + crlf +
            (title ? std::string("'Title' AS NAME_, ") + crlf + "P.TYPE_ AS VALUE1_, PS.TXT_ AS VALUE2_ "
                   : std::string("'BTX' AS NAME_, ") + crlf + "NULL AS VALUE1_, PS.TXT_ AS VALUE2_ ") +
            crlf + "FROM X_PARTS P, " + T + " PS, X_PARTNOXYNO P2XY " + crlf +
            "WHERE P.PARTNO_=P2XY.PARTNO_ AND P2XY.THEME_='" + kind + "' AND PS.XYNO_=P2XY.XYNO_ " + crlf +
            "AND PS.THEME_=P2XY.THEME_ " + crlf + "AND PS.LNGID_=? " + crlf + "AND P.PARTNO_ IN (" +
            xqel::catalog::Placeholders(parts.size()) + ")";
    // Values must follow the order of the question marks: first the language, then the part
    // numbers.
    s.params.emplace_back(language);
    xqel::catalog::AppendParams(s.params, parts);
    subs.push_back(std::move(s));
  };
  auto nodeQuery = [&](const char* kind) {
    TStatement s;
    bool name = std::string(kind) == "TRZ";
    s.sql = std::string("SELECT 'N' AS ID1_, NULL AS ID2_, PTN.NODEID_ AS ID3_, ") + crlf + "'" + kind +
            "' AS NAME_, " + crlf + "NULL AS VALUE1_, PS.TXT_ AS VALUE2_ " + crlf + "FROM X_TREENODES PTN, " + T +
            " PS " + crlf +
            (name ? std::string("WHERE PS.XYNO_=PTN.NAMEID_ ") + crlf + "AND PS.THEME_='TRZ' AND PS.LNGID_=? "
                  : std::string("WHERE PS.XYNO_=PTN.DESCID_ AND PS.THEME_='TRS' ") + crlf + "AND PS.LNGID_=? ") +
            crlf + "AND PTN.NODEID_ IN (" + xqel::catalog::Placeholders(nodes.size()) + ")";
    s.params.emplace_back(language);
    for (const auto& n : nodes) s.params.push_back(xqel::catalog::NodeIdValue(n));
    subs.push_back(std::move(s));
  };
  // An empty list gets no sub-query, as IN () is not standard SQL. With both lists empty the
  // statement text stays empty, and Enrich stops on that.
  if (!parts.empty()) {
    partQuery("BNN");
    partQuery("BTX");
  }
  if (!nodes.empty()) {
    nodeQuery("TRZ");
    nodeQuery("TRS");
  }
  TStatement all;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i) all.sql += std::string(crlf) + " UNION ALL " + crlf;
    all.sql += subs[i].sql;
    // Values are joined in the same order as the sub-queries. Part A and node 7 in language en
    // give en, A, en, A, en, 7, en, 7.
    all.params.insert(all.params.end(), subs[i].params.begin(), subs[i].params.end());
  }
  return all;
}

class TQEL3DatSearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatSearchV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TWorker w;
    ReadRequest(c, w);
    Search(c, w);
    Enrich(c, w);
    WriteAnswer(c, w);
  }

 private:
  void ReadRequest(const TxQELApplicationConnection& c, TWorker& w) {
    w.Query = c.XML_Read_ApplicationUnitWStr("QS");
    w.RangeStart = std::max(0LL, xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("RS", "0"), 0));
    // A missing, negative or too large count becomes 50: RC=200 gives 50, while RC=10 and RC=0
    // stay as they are.
    w.RangeCount = xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("RC", "-1"), -1);
    if (w.RangeCount < 0 || w.RangeCount > 50) w.RangeCount = 50;
    auto flag = [&](const char* name, bool def) { return JStrToBool(c.XML_Read_ApplicationUnitWStr(name), def); };
    if (flag("PT", false)) w.Groups.push_back("PartNoType");
    if (flag("CA", false)) w.Groups.push_back("Nodes");
    if (flag("AD", false)) w.Groups.push_back("Additional");
    w.AllWords = flag("AW", true);
    std::string fi = c.XML_Read_ApplicationUnitWStr("FI");
    if (!fi.empty())
      for (const auto& f : xqel::Split(fi, ","))
        if (!xqel::Trim(f).empty()) w.Filters.push_back(xqel::Trim(f));
    // Added after the request's own filters, so the profile's subset goes into the search whatever
    // FI holds. FI "A, ,B" with subset 5 gives A, B, S5.
    w.Filters.push_back("S" + xqel::catalog::PartNoSubsetID(*this));
  }

  void Search(const TxQELApplicationConnection& c, TWorker& w) {
    TSearchResultList list;
    // list is declared before call, which is given its address, and so outlives it. It may be read
    // only after XML_Execute has run.
    TxQELApplicationConnection call(&c);
    call.Set_xQELReceiver("QEL3SearchV2");
    // Writes one inner element per value; with no values the empty outer element is still written.
    auto names = [&](const char* outer, const char* inner, const std::vector<std::string>& values) {
      call.XML_Write_ApplicationTagStart(outer);
      for (const auto& v : values) {
        call.XML_Write_ApplicationTagStart(inner, true);
        call.XML_Write_ApplicationAttribute("Name", v);
        call.XML_Write_ApplicationTagStop();
      }
      call.XML_Write_ApplicationTagStop();
    };
    names("Groups", "Group", w.Groups);
    names("Filters", "Filter", w.Filters);
    call.XML_Write_ApplicationUnitWStr("String", w.Query);
    call.XML_Write_ApplicationUnitBoolean("AllWords", w.AllWords);
    call.XML_Write_ApplicationUnitInt("RangeStart", w.RangeStart);
    call.XML_Write_ApplicationUnitInt("RangeCount", w.RangeCount);
    call.XML_Write_ApplicationUnitObject("ResultList", &list);
    SearchFailedCall(call, call.XML_Execute());
    auto matched = call.XML_Read_ApplicationDOMNode("MatchedDocs");
    w.Total = matched ? xqel::StrToIntDef(matched.Attr("Count"), 0) : 0;
    for (const auto& line : list) {
      TResultRecord r;
      // Result lines are separated by semicolons; items 1 and 3 are the identifier and the rating.
      // An unreadable rating counts as 0.
      r.Identifier = JGetNthItemW(line, 1, ";");
      r.Rating = xqel::StrToIntDef(JGetNthItemW(line, 3, ";"), 0);
      w.Hits.push_back(std::move(r));
    }
  }

  void Enrich(const TxQELApplicationConnection& c, TWorker& w) {
    auto& dm = DataModuleAs<TQEL3DatSearchV1DataModule>();
    std::vector<std::string> parts, nodes;
    for (const auto& h : w.Hits) {
      // A letter with nothing behind it cannot be looked up. Such hits, and those with another
      // first letter, get no texts but are still answered.
      if (h.Identifier.size() < 2) continue;
      if (h.Identifier[0] == 'P') parts.push_back(h.Identifier.substr(1));
      if (h.Identifier[0] == 'N') nodes.push_back(h.Identifier.substr(1));
    }
    // Sorting first lets unique drop all repeats, so a part or node hit twice is asked for once.
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    int type = dm.xQELDBServiceDataConnection.GetDataSetType();
    // With other data set types no lookup is made, and the hits go out with empty title and
    // summary.
    if (type != 2 && type != 3) return;
    TStatement s = TextStatement(parts, nodes, c.Get_xQELLanguage(), dm.xQELDBServiceDataConnection.GetDataSetSubType());
    if (s.sql.empty()) return;
    auto& rows = dm.xQELDataSetDirect.Open(s.sql, s.params);
    std::map<std::string, std::vector<TResultRecord*>> byName;
    // These pointers go into w.Hits, so the vector must not grow or be reordered until the loop
    // below is done. Hits sharing an identifier all receive the texts.
    for (auto& h : w.Hits) byName[h.Identifier].push_back(&h);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string kind = rows.FieldByName("ID1_").AsString();
      std::string name = rows.FieldByName("NAME_").AsString();
      std::string v1 = rows.FieldByName("VALUE1_").AsString();
      std::string v2 = rows.FieldByName("VALUE2_").AsString();
      // Rebuilds the identifier of the hit: a P row with part number 4711 gives P4711.
      std::string key = kind == "P" ? "P" + rows.FieldByName("ID2_").AsString()
                                    : "N" + rows.FieldByName("ID3_").AsString();
      auto it = byName.find(key);
      if (it == byName.end()) continue;
      for (TResultRecord* r : it->second) {
        // Type X and text Switch give the title "X, Switch". If several rows supply the same
        // field, the last one read stays.
        if (kind == "P" && name == "Title") r->Title = v1 + ", " + v2;
        if (kind == "P" && name == "BTX") r->Summary = v2;
        if (kind == "N" && name == "TRZ") r->Title = v2;
        if (kind == "N" && name == "TRS") r->Summary = v2;
      }
    }
  }

  static void Element(TxQELApplicationConnection& c, const char* name, const std::string& text) {
    c.XML_Write_ApplicationTagStart(name);
    c.XML_Write_Data(text);
    c.XML_Write_ApplicationTagStop();
  }

  void WriteAnswer(TxQELApplicationConnection& c, const TWorker& w) {
    auto& dm = DataModuleAs<TQEL3DatSearchV1DataModule>();
    // Sizes and date are read from the settings, not measured on the linked pages, so hits of one
    // kind share the same size.
    std::string sizePart = std::to_string(dm.xQELFile.ReadSimpleInteger("FileSizePart", 0));
    std::string sizeNode = std::to_string(dm.xQELFile.ReadSimpleInteger("FileSizeNode", 0));
    std::string modified = dm.xQELFile.ReadSimple("LastModified");
    Element(c, "HitCount", std::to_string(w.Total));
    Element(c, "SearchTerm", w.Query);
    Element(c, "RangeStart", std::to_string(w.RangeStart));
    Element(c, "RangeCount", std::to_string(w.RangeCount));
    // Without hits the answer ends after these four elements and has no Results element.
    if (w.Hits.empty()) return;
    c.XML_Write_ApplicationTagStart("Results");
    long long no = w.RangeStart;
    for (const auto& h : w.Hits) {
      c.XML_Write_ApplicationTagStart("Result", true);
      // Numbering goes on across ranges: with RangeStart 50 the first result is number 51.
      c.XML_Write_ApplicationAttribute("No", std::to_string(++no));
      char kind = h.Identifier.empty() ? ' ' : h.Identifier[0];
      std::string rest = h.Identifier.size() > 1 ? h.Identifier.substr(1) : std::string();
      Element(c, "ID", h.Identifier);
      Element(c, "Rating", std::to_string(h.Rating));
      Element(c, "Title", h.Title);
      Element(c, "Summary", h.Summary);
      // P4711 links to QEL3WebPartList.asp?parts=4711. An identifier of another kind gets an empty
      // link and, below, an empty file size.
      Element(c, "Link", kind == 'P'   ? "QEL3WebPartList.asp?parts=" + xQELURLEncode(rest)
                          : kind == 'N' ? "QEL3WebFamily.asp?node=" + xQELURLEncode(rest)
                                        : std::string());
      Element(c, "ContentType", "text/html");
      Element(c, "FileSize", kind == 'P' ? sizePart : kind == 'N' ? sizeNode : std::string());
      Element(c, "Modified", modified);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DatSearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatSearchV1Service>("QEL3DatSearchV1", request, answer);
}
