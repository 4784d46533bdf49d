/*
 * Answers the stored type groups of the asked tree nodes, with a title for each item where one is
 * found. The XML fragments from X_TREENODEPARTCOUNT are joined into one document, which is walked
 * twice. The first walk checks its shape and collects the item ids, whose titles are then read
 * with a single query. The second walk writes the XML elements, unless JSONOnly is set, and builds
 * the JSON text that closes the answer.
 */
#include "catalog/browse/QEL3DatNodeIdTypesV1.h"

#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "catalog/browse/BrowseSql.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogSession.h"
#include "support/HtmlText.h"

namespace {

using namespace xqel::catalog;

class TQEL3DatNodeIdTypesV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatNodeIdTypesV1DataModule() : TxQELCustomDataModule("QEL3DatNodeIdTypesV1") {}
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDataConnection, "X_TREENODEPARTCOUNT"};
};

class TQEL3DatNodeIdTypesV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatNodeIdTypesV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatNodeIdTypesV1DataModule>();
    // Any non-empty text switches this on, "0" and "false" included.
    bool jsonOnly = !c.XML_Read_ApplicationUnitWStr("JSONOnly").empty();
    xqel::Variant subset = NodeIdValue(PartNoSubsetID(*this));
    std::vector<long long> ids = IntegerItems(xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("NodeIdList")));
    if (ids.empty()) {
      c.XML_Write_ApplicationTagStart("Error");
      c.XML_Write_Data("Could not complete query. Please give at least one NodeId in parameter NodeIdList");
      c.XML_Write_ApplicationTagStop();
      return;
    }
    // The nodes' counts are read by their ids (CROSS JOIN keeps the list
    // first), each node once and in the order of the ids.
    std::set<long long> nodes(ids.begin(), ids.end());
    // The placeholders of the id list come first in the statement, so the subset must be bound
    // last.
    xqel::Params params(nodes.begin(), nodes.end());
    params.push_back(subset);
    auto& rows = dm.xQELDataSetDirect.Open("SELECT T.NODEID_, T.TYPES_ FROM " + KeyRows(nodes.size()) +
                                               " L CROSS JOIN X_TREENODEPARTCOUNT T WHERE ((T.NODEID_=L.column1) AND "
                                               "(T.SUBSETID_=?))",
                                           params);
    // The stored types are markup and go in unescaped. All nodes are parsed as one document, so a
    // single malformed fragment fails the whole request, not just its own node.
    std::string text = "<root>";
    // A node without stored types has none (rather than spoiling the others).
    for (rows.First(); !rows.Eof(); rows.Next())
      if (!xqel::Trim(rows.Field(1).AsString()).empty())
        text += "<Node id=\"" + std::to_string(rows.Field(0).AsInteger()) + "\">" + rows.Field(1).AsString() + "</Node>";
    text += "</root>";
    std::string error;
    xqel::xml::DocPtr doc = xqel::xml::Parse(text, &error);
    if (!doc) {
      xQELDS("QEL3DatNodeIdTypes: Compute: working on XML from DB excepted", 0);
      throw ExQELError(xqel::kErrInternal, "QEL3DatNodeIdTypesV1: the stored types are no XML: " + error);
    }
    // The ids of every item, then the names of their nodes.
    std::vector<long long> itemIds;
    // The levels are Node, the fragment's root, group and item. The check for a root has to cover
    // all nodes here, because the second walk uses FirstChildElement without testing it. An item
    // whose id is no number gets no title but is still written later.
    for (auto node : xqel::xml::Root(doc.get()).Children("Node")) {
      xqel::xml::Node fragment = node.FirstChildElement();
      if (!fragment) {
        xQELDS("QEL3DatNodeIdTypes: HashTypes not finished as expected: XML not in expected format?", 0);
        throw ExQELError(xqel::kErrInternal, "QEL3DatNodeIdTypesV1: a node's stored types have no root element");
      }
      for (auto group : fragment.Children())
        for (auto item : group.Children())
          if (auto v = xqel::StrToInt(item.Attr("id"))) itemIds.push_back(*v);
    }
    // The key is the id as text, because the second walk looks titles up by the id attribute as it
    // stands.
    std::map<std::string, std::string> names;
    if (!itemIds.empty()) {
      xqel::Params p;
      // An id found in several groups is bound several times, which does no harm as the map keeps
      // one title per id. The order must stay ids, language, subset.
      for (long long id : itemIds) p.emplace_back(id);
      p.emplace_back(c.Get_xQELLanguage());
      p.push_back(subset);
      // The items' nodes by id, then their titles and counts (in this order: CROSS JOIN).
      auto& n = dm.xQELDataSetDirect.Open(
          "SELECT X_TREENODES.NODEID_, X_PRODUCTSTRINGS.TXT_ , X_TREENODEPARTCOUNT.SEG_ FROM " + KeyRows(itemIds.size()) +
          " L CROSS JOIN X_TREENODES CROSS JOIN X_PRODUCTSTRINGS CROSS JOIN X_TREENODEPARTCOUNT WHERE "
          "(X_TREENODES.NAMEID_ = X_PRODUCTSTRINGS.XYNO_) AND "
          "(X_TREENODES.NODEID_=L.column1) AND (X_PRODUCTSTRINGS.LNGID_=?) AND "
          "(X_PRODUCTSTRINGS.THEME_='TRZ') AND (X_TREENODEPARTCOUNT.NODEID_=X_TREENODES.NODEID_) AND "
          "(X_TREENODEPARTCOUNT.SUBSETID_=?)",
          p);
      for (n.First(); !n.Eof(); n.Next()) names[n.Field(0).AsString()] = n.Field(1).AsString();
    }
    // The ordered type keeps nodes and groups in the order they are added; the plain json type
    // would sort them by key.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (!jsonOnly) c.XML_Write_ApplicationTagStart("NodeIdTypes");
    for (auto node : xqel::xml::Root(doc.get()).Children("Node")) {
      std::string nodeId = node.Attr("id");
      nlohmann::ordered_json groups = nlohmann::ordered_json::object();
      if (!jsonOnly) {
        c.XML_Write_ApplicationTagStart("Node", true);
        c.XML_Write_ApplicationAttribute("id", nodeId);
      }
      for (auto group : node.FirstChildElement().Children()) {
        std::string groupName = group.Attr("name");
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (auto item : group.Children()) {
          std::string id = item.Attr("id");
          auto name = names.find(id);
          std::string label = name == names.end() ? std::string() : HTMLEncodeHex(name->second);
          nlohmann::ordered_json j;
          j["n"] = id;
          if (item.HasAttr("seg")) j["s"] = item.Attr("seg");
          if (item.HasAttr("ext")) j["e"] = item.Attr("ext");
          // An item without a title has no "l" at all, which sets it apart from one whose title is
          // empty.
          if (name != names.end()) j["l"] = label;
          items.push_back(std::move(j));
          if (jsonOnly) continue;
          c.XML_Write_ApplicationTagStart("r");
          Element(c, "t", groupName);
          Element(c, "n", id);
          Element(c, "e", item.Attr("ext"));
          if (name != names.end()) Element(c, "l", label);
          // An item with text of its own gets a second "l" element after its title; the JSON does
          // not carry this text.
          if (!item.Text().empty()) Element(c, "l", item.Text());
          c.XML_Write_ApplicationTagStop();
        }
        // Dots are replaced in the JSON key alone, so group "a.b" becomes "a&#046;b" there and
        // stays "a.b" in the XML. If a node holds two groups of one name, the later replaces the
        // earlier in the JSON, while the XML lists the items of both.
        groups[JStringReplaceW(groupName, ".", "&#046;")] = std::move(items);
      }
      if (!jsonOnly) c.XML_Write_ApplicationTagStop();
      json[nodeId] = std::move(groups);
    }
    if (!jsonOnly) c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("JSONQuickLinks");
    c.XML_Write_Data(json.dump(-1, ' ', true));
    c.XML_Write_ApplicationTagStop();
  }

 private:
  static void Element(TxQELApplicationConnection& c, const char* name, const std::string& text) {
    c.XML_Write_ApplicationTagStart(name);
    if (!text.empty()) c.XML_Write_Data(text);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DatNodeIdTypesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatNodeIdTypesV1Service>("QEL3DatNodeIdTypesV1", request, answer);
}
