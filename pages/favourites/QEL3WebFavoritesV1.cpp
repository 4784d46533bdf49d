/*
 * Turns the favourite rows of QEL3DBFavoritesV1 into entries with named tree paths, groups the
 * entries that share path elements, and writes the groups as XML or JSON. Execute decides whether
 * a call builds at all. Build settles the output form, stops early for portal users who get no
 * favourites, and then runs Entries, GroupFavourites and one of the two writers. Grouping stores
 * its results in the entries and the groups point back at them, so the entry list must outlive the
 * groups and must not grow or shrink meanwhile.
 */
#include "pages/favourites/QEL3WebFavoritesV1.h"

#include <algorithm>
#include <memory>
#include <set>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "nlohmann/json.hpp"
#include "pages/FrameProtocol.h"
#include "support/CatalogSession.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace xqel::favourites {

// Compares every pair of entries at the first path level, then at the second, so a match at the
// second level replaces the group found at the first. With the paths 1;5;9, 1;5;8 and 1;6;7, level
// one puts all three in group 1; level two moves the first two to group 5 with the common path 1,
// 5, and the third stays in group 1. An entry that shares nothing keeps GroupId 0 and an empty
// common path.
std::vector<TFavGroup> GroupFavourites(std::vector<TFavEntry>& entries) {
  for (std::size_t level = 0; level < 2; ++level)
    for (std::size_t b = 0; b < entries.size(); ++b)
      for (std::size_t a = 0; a < b; ++a) {
        auto& ea = entries[a];
        auto& eb = entries[b];
        // An entry whose path ends above this level takes no part here and keeps the group it
        // already has.
        if (ea.Path.size() <= level || eb.Path.size() <= level) continue;
        const std::string element = ea.Path[level].first;
        if (element != eb.Path[level].first) continue;
        for (auto* e : {&ea, &eb}) {
          // Growing the vector keeps the first-level id, so the common path builds up from the
          // top.
          e->Common.resize(level + 1);
          e->Common[level] = element;
          e->GroupId = xqel::StrToIntDef(element, 0);
        }
      }
  // Has to wait until all pairs are compared, because it clears the very ids the comparison reads.
  // The headline is overwritten level by level and ends as the name of the deepest common element.
  for (auto& e : entries) {
    e.GroupPathNames.assign(e.Common.size(), std::string());
    for (std::size_t j = 0; j < e.Path.size() && j < e.Common.size(); ++j) {
      if (e.Path[j].first != e.Common[j]) continue;
      e.GroupPathNames[j] = e.Path[j].second;
      e.Headline = e.Path[j].second;
      // Cleared rather than erased, so that the remaining elements keep their positions; the
      // writers skip elements with an empty id.
      e.Path[j] = {};
    }
  }
  // The set holds each id once and in ascending order, which is the order of the groups in the
  // answer. Within a group the entries keep the order of the input.
  std::set<long long> ids;
  for (const auto& e : entries) ids.insert(e.GroupId);
  std::vector<TFavGroup> groups;
  for (long long id : ids) {
    TFavGroup g;
    g.GroupId = id;
    for (const auto& e : entries)
      if (e.GroupId == id) {
        g.Headline = e.Headline;
        g.PathNames = e.GroupPathNames;
        g.PathIds = e.Common;
        // A pointer into the caller's vector, not a copy.
        g.Entries.push_back(&e);
      }
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace xqel::favourites

namespace {

using namespace xqel::favourites;
using xqel::pages::PartCallKind;
using xqel::pages::TPartCall;

class TQEL3WebFavoritesV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebFavoritesV1DataModule() : TxQELCustomDataModule("QEL3WebFavoritesV1") {
    xQELAdministration.ApplicationName = "QEL3WebFavoritesV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

// Accepts "true" in either case, "1" and "-1" as on; other values, an empty one included, count as
// off.
bool FlagSetting(const TxQELFile& f, const char* key) {
  const std::string v = f.ReadSimple(key);
  return xqel::IEquals(v, "true") || v == "1" || v == "-1";
}

std::vector<std::string> PathIds(const std::string& pathText) { return JStrToStringList(pathText, ";"); }

class TQEL3WebFavoritesV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebFavoritesV1DataModule>();
  }

  // Builds for a rendering call in either form, and for any other kind of call only when JSON is
  // asked for.
  void Execute(TxQELApplicationConnection& c) override {
    const TPartCall kind = PartCallKind(c);
    if (kind == TPartCall::Opening) xqel::pages::ReadPartners(c, partners_);
    const bool json = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("outputFormat"), "JSON");
    // A request with both Compute and the JSON form builds once.
    if (kind == TPartCall::Rendering || json) Build(c);
  }

 private:
  // A profile whose locale names no country cannot match the portal user's
  // country, so the favourites stay hidden rather than failing the page.
  bool LocaleCountryDiffers(TxQELApplicationConnection& c) {
    try {
      return CMSLocaleCountryDiffers(this, &c);
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3WebFavoritesV1: ") + e.what(), 3);
      return true;
    }
  }
  void Build(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebFavoritesV1DataModule>();
    std::string format;
    // On a return to the last position the output form comes from the session, and only if the
    // last list view was the favourites; otherwise it stays empty, which means XML. On a normal
    // call the requested form is stored in the session for such a return.
    if (xqel::IEquals(c.XML_Read_ApplicationUnitWStr("gotoLastPosition", "false"), "true")) {
      const std::string listView = xqel::catalog::SessionVarValues(*this, "ListViewService", "ListView", ";");
      if (xqel::IEquals(listView, "ShowFavorites"))
        format = xqel::catalog::SessionVarValues(*this, "outputFormatFav", "", ";");
    } else {
      format = c.XML_Read_ApplicationUnitWStr("outputFormat");
      QEL3Utils::SetSessionVarValues(this, "outputFormatFav", format, ";");
    }
    const bool json = xqel::IEquals(format, "JSON");
    // When neither case applies, as for XML at a deeper call level, the transformer is left as it
    // is.
    if (json)
      c.Set_xQELHTMLTransformer("QEL3WebFavoritesV1/xQELFavoritesJSON.sxt");
    else if (c.Get_xQELCallLevel() == "0")
      c.Set_xQELHTMLTransformer("QEL3WebFavoritesV1/xQEL.sxt");  // asked for by the browser itself

    // Comes before the portal check, so these units are in the answer even when the favourites are
    // hidden. The favourites below are still built as well.
    if (FlagSetting(dm.xQELFile, "UseGWT_UI")) {
      c.XML_Write_ApplicationUnitWStr("app", "QEL3FavManagement");
      SendXMLTo("QEL3WebGWTAppV2", nullptr, {{"app", "QEL3FavManagement"}}, &c);
      c.XML_Write_ApplicationUnitWStr("ShowFavWithGWT", "true");
    }
    const bool readOnly = FlagSetting(dm.xQELFile, "CustNoReadOnly");
    c.XML_Write_ApplicationUnitWStr("FavsReadOnly", readOnly ? "true" : "false");

    if (xQELRuntimeModus_OnlineWithPortal()) {
      std::string userId, role;
      QEL3DatPortInfoV1_GetPortalUserIdAndRoles(userId, role, &c);
      // A missing role counts as anonymous. The country is compared only for users who pass this
      // test. Whoever is stopped here gets ShowFavLink "false" and neither favourites nor
      // translations.
      const bool anonymous =
          role.empty() || xqel::IEquals(role, "Anonymous") || xqel::IEquals(role, "AnonymousLight");
      if (anonymous || LocaleCountryDiffers(c)) {
        c.XML_Write_ApplicationUnitWStr("ShowFavLink", "false");
        return;
      }
    }
    c.XML_Write_ApplicationUnitWStr("ShowFavLink", "true");

    TxQELDataSet favs;
    favs.MasterConnection = &c;
    favs.xQELDBService = "QEL3DBFavoritesV1";
    // The JSON form needs rows with the single parts, the XML form only a part count per row. The
    // handler has to be set before Open, which fetches the data.
    if (json)
      favs.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("WantedOperation", "giveGroupsWithFavs");
      };
    favs.Open();
    // Without a NODEID column there is nothing to group, and the answer gets no favourites element
    // at all.
    if (favs.FieldExists("NODEID")) {
      std::vector<TFavEntry> entries = Entries(c, favs, json);
      std::vector<TFavGroup> groups = GroupFavourites(entries);
      if (json)
        WriteJson(c, groups, readOnly);
      else
        WriteXml(c, groups, entries);
    }
    QEL3Utils::WriteTranslations(this, c, "~MyIdentifier;~import;~Export;~Shop_Settings", ';', "PROGRAM", "");
  }

  // Goes through the favourites twice: first to collect the path ids, so that one tree request can
  // fetch the names for all of them, then to build the entries. The set keeps an ancestor shared
  // by many favourites from being asked for more than once.
  std::vector<TFavEntry> Entries(TxQELApplicationConnection& c, TxQELDataSet& favs, bool json) {
    std::set<std::string> ids;
    for (favs.First(); !favs.Eof(); favs.Next())
      for (const auto& id : PathIds(favs.FieldByName("PATHTOROOT").AsString()))
        if (!id.empty()) ids.insert(id);
    std::vector<std::string> nodeList(ids.begin(), ids.end());
    TxQELDataSet tree;
    tree.MasterConnection = &c;
    tree.xQELDBService = "QEL3DBVDMATreeV1";
    tree.xQELAdditionalXMLOnGetData = [&nodeList](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SUBTYPE", "AllNodesInList;Desc;OrderByNodeId");
      call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", xqel::Join(nodeList, ";"));
    };
    if (!nodeList.empty()) tree.Open();
    // Searches the tree rows from the start for each id, which moves only the tree's cursor and
    // not that of the favourites loop. An id the tree did not return gets an empty name.
    auto nameOf = [&tree](const std::string& id) {
      for (tree.First(); !tree.Eof(); tree.Next())
        if (tree.FieldByName("NodeId").AsString() == id) return tree.FieldByName("Name").AsString();
      return std::string();
    };

    std::vector<TFavEntry> entries;
    for (favs.First(); !favs.Eof(); favs.Next()) {
      const std::string nodeId = favs.FieldByName("NODEID").AsString();
      // In JSON form consecutive rows of one node are folded into one entry: node ids 7, 7, 9 give
      // two entries with counts 2 and 1. Only the last entry is compared, so 7, 9, 7 would give
      // three. In XML form each row is an entry of its own.
      if (!json || entries.empty() || entries.back().NodeId != nodeId) {
        TFavEntry e;
        e.NodeId = nodeId;
        e.NodeName = favs.FieldByName("NODENAME").AsString();
        e.PathText = favs.FieldByName("PATHTOROOT").AsString();
        e.Count = json ? "0" : favs.FieldByName("PARTNOCOUNT").AsString();
        for (const auto& id : PathIds(e.PathText)) e.Path.emplace_back(id, nameOf(id));
        entries.push_back(std::move(e));
      }
      if (json) {
        TFavEntry& e = entries.back();
        e.Parts.push_back({favs.FieldByName("PARTNO").AsString(), favs.FieldByName("CUSTNO").AsString(),
                           favs.FieldByName("ID1").AsString(), favs.FieldByName("ID2").AsString()});
        e.Count = std::to_string(e.Parts.size());
      }
    }
    return entries;
  }

  // Whether each favourite of a group repeats the path of the one before it.
  static std::vector<std::string> PathHidden(const TFavGroup& g) {
    // For the paths 1;5, 1;5 and 1;6 the result is empty, "true", empty. The whole path text is
    // compared, including the elements the grouping has cleared from Path.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < g.Entries.size(); ++i)
      out.push_back(i > 0 && g.Entries[i]->PathText == g.Entries[i - 1]->PathText ? "true" : "");
    return out;
  }

  // Writes two Favorites elements: first the groups with their paths, then a flat list of the same
  // entries in their original order, without paths and marked FavsOpen "false".
  void WriteXml(TxQELApplicationConnection& c, const std::vector<TFavGroup>& groups,
                const std::vector<TFavEntry>& entries) {
    c.XML_Write_ApplicationTagStart("Favorites");
    for (const auto& g : groups) {
      c.XML_Write_ApplicationTagStart("FavoriteGroup", true);
      c.XML_Write_ApplicationAttribute("Headline", g.Headline);
      c.XML_Write_ApplicationAttribute("GroupId", std::to_string(g.GroupId));
      c.XML_Write_ApplicationTagStart("Path");
      // Indexing the names by j relies on GroupFavourites giving both lists the same length.
      for (std::size_t j = 0; j < g.PathIds.size(); ++j) Node(c, g.PathIds[j], g.PathNames[j]);
      c.XML_Write_ApplicationTagStop();
      const auto hidden = PathHidden(g);
      for (std::size_t i = 0; i < g.Entries.size(); ++i) {
        const TFavEntry& e = *g.Entries[i];
        c.XML_Write_ApplicationTagStart("Favorite", true);
        c.XML_Write_ApplicationAttribute("NodeID", e.NodeId);
        c.XML_Write_ApplicationAttribute("NodeName", e.NodeName);
        c.XML_Write_ApplicationAttribute("Count", e.Count);
        c.XML_Write_ApplicationAttribute("Headline", e.Headline);
        c.XML_Write_ApplicationAttribute("GroupId", std::to_string(e.GroupId));
        c.XML_Write_ApplicationAttribute("PathToRoot", e.PathText);
        // The first favourite of a group carries the attribute with an empty value, later ones
        // carry it only when it is "true".
        if (i == 0 || !hidden[i].empty()) c.XML_Write_ApplicationAttribute("PathHidden", hidden[i]);
        c.XML_Write_ApplicationTagStart("Path");
        for (const auto& [id, name] : e.Path)
          if (!id.empty()) Node(c, id, name);
        c.XML_Write_ApplicationTagStop();
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("Favorites", true);
    c.XML_Write_ApplicationAttribute("FavsOpen", "false");
    for (const auto& e : entries) {
      c.XML_Write_ApplicationTagStart("Favorite", true);
      c.XML_Write_ApplicationAttribute("NodeID", e.NodeId);
      c.XML_Write_ApplicationAttribute("NodeName", e.NodeName);
      c.XML_Write_ApplicationAttribute("Count", e.Count);
      c.XML_Write_ApplicationAttribute("Headline", e.Headline);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  static void Node(TxQELApplicationConnection& c, const std::string& id, const std::string& name) {
    c.XML_Write_ApplicationTagStart("Node", true);
    c.XML_Write_ApplicationAttribute("NodeId", id);
    c.XML_Write_ApplicationAttribute("NodeName", name);
    c.XML_Write_ApplicationTagStop();
  }

  // Same grouping as the XML form, plus the parts of each node. Path, Favorite and Parts start as
  // empty arrays, so a reader finds [] rather than a missing member. Group ids and counts are
  // written as strings.
  void WriteJson(TxQELApplicationConnection& c, const std::vector<TFavGroup>& groups, bool readOnly) {
    nlohmann::json out = {{"FavsReadOnly", readOnly ? "true" : "false"}, {"FavoriteGroups", nlohmann::json::array()}};
    for (const auto& g : groups) {
      nlohmann::json group = {{"Headline", g.Headline}, {"GroupId", std::to_string(g.GroupId)},
                              {"Path", nlohmann::json::array()}, {"Favorite", nlohmann::json::array()}};
      for (std::size_t j = 0; j < g.PathIds.size(); ++j)
        group["Path"].push_back({{"NodeId", g.PathIds[j]}, {"NodeName", g.PathNames[j]}});
      const auto hidden = PathHidden(g);
      for (std::size_t i = 0; i < g.Entries.size(); ++i) {
        const TFavEntry& e = *g.Entries[i];
        // Unlike in the XML form, PathHidden is present on every favourite and spelled out as
        // "false" when the path differs.
        nlohmann::json fav = {{"NodeID", e.NodeId},      {"NodeName", e.NodeName},
                              {"Count", e.Count},        {"Headline", e.Headline},
                              {"GroupId", std::to_string(e.GroupId)}, {"PathToRoot", e.PathText},
                              {"PathHidden", hidden[i] == "true" ? "true" : "false"},
                              {"Path", nlohmann::json::array()}, {"Parts", nlohmann::json::array()}};
        for (const auto& [id, name] : e.Path)
          if (!id.empty()) fav["Path"].push_back({{"NodeId", id}, {"NodeName", name}});
        for (const auto& p : e.Parts)
          fav["Parts"].push_back(
              {{"PartNo", p.PartNo}, {"CustPartNo", p.CustPartNo}, {"IdCode1", p.IdCode1}, {"IdCode2", p.IdCode2}});
        group["Favorite"].push_back(std::move(fav));
      }
      out["FavoriteGroups"].push_back(std::move(group));
    }
    c.XML_Write_ApplicationTagStart("JSONFavorites");
    // Compact output with non-ASCII characters escaped. The replace handler puts a replacement
    // character in place of invalid UTF-8, where the default handler would throw and lose the
    // whole answer.
    c.XML_Write_Data(out.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    c.XML_Write_ApplicationTagStop();
  }

  xqel::pages::TPartPartners partners_;
};

}  // namespace

void QEL3WebFavoritesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebFavoritesV1Service>("QEL3WebFavoritesV1", request, answer);
}
