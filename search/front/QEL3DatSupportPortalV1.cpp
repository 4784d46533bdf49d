/*
 * Queries a support portal over SOAP for a part number or a catalogue node and answers the
 * documents found, grouped and ordered by document type, as XML or JSON. Execute takes the address
 * and time-outs from settings and profile, Search posts the envelope, and ReadResponse turns the
 * reply into a TResponse. Execute then orders and filters it into TListedGroup entries, which
 * point into the response instead of copying it, and WriteXml or WriteJson prints them. A missing
 * address, an empty request or a failed call ends with no portal data written.
 */
#include "search/front/QEL3DatSupportPortalV1.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogSession.h"
#include "support/HtmlText.h"
#include "support/OnlineCallTiming.h"
#include "support/WinHttpRequest.h"

namespace xqel::search {

// Moves the preferred ids to the front in the order they already had; the order within preferred
// plays no part. Each pass carries the first id that is not preferred to the end of the open
// range, so those ids come out reversed: A, B, P, Q with P and Q preferred becomes P, Q, B, A, and
// A, B, C with none preferred becomes C, B, A.
void OrderDocTypes(std::vector<std::string>& typeIds, const std::vector<std::string>& preferred) {
  auto isPreferred = [&](const std::string& id) {
    return std::find(preferred.begin(), preferred.end(), id) != preferred.end();
  };
  // For an empty list size() - 1 would wrap round to a huge index, hence the start at 0. With no
  // id or one id the loop does not run.
  for (std::size_t k = typeIds.size() > 0 ? typeIds.size() - 1 : 0; k >= 1; --k)
    for (std::size_t i = 0; i < k; ++i)
      if (!isPreferred(typeIds[i])) std::swap(typeIds[i], typeIds[i + 1]);
}

}  // namespace xqel::search

namespace {

using xqel::xml::Node;

constexpr const char* kServiceName = "QEL3DatSupportPortalV1";
// The search service's namespace when the settings name none.
constexpr const char* kDefaultNamespace = "urn:xqel:supportportal";

class TQEL3DatSupportPortalV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatSupportPortalV1DataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
  }
};

struct TLink {
  std::string Url, FileName;
};
struct TItem {
  std::string DocumentTypeId, DocumentId, ImageId, Type, Description, Title, Subtitle;
  std::vector<TLink> Links;
};
struct TDocType {
  std::string Id, Title;
};
struct TGroup {
  std::string Name;
  std::vector<TDocType> Types;
};
struct TResponse {
  std::vector<TGroup> Groups;
  std::vector<TItem> Items;
};

// Returns the decoded text by value, so that the writers can use it inside an expression.
std::string Decoded(const std::string& s) {
  std::string out;
  HTMLDecode(s, false, out);
  return out;
}

// First child element of that local name (the answer's prefixes vary).
Node ChildLocal(const Node& parent, std::string_view name) {
  // An empty parent gives an empty node, so calls can be nested without a check at each level.
  if (!parent) return Node();
  for (Node c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == name) return c;
  return Node();
}
// Keeps document order. An empty parent gives an empty list, so a missing container reads like one
// without entries.
std::vector<Node> ChildrenLocal(const Node& parent, std::string_view name) {
  std::vector<Node> out;
  if (!parent) return out;
  for (Node c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == name) out.push_back(c);
  return out;
}
// A missing element and an empty one both read as an empty string.
std::string TextOf(const Node& parent, std::string_view name) {
  Node n = ChildLocal(parent, name);
  return n ? n.Text() : std::string();
}

// The Response inside the SOAP body; false when the answer is no SOAP answer.
bool ReadResponse(const std::string& text, TResponse& r, std::string& error) {
  auto doc = xqel::xml::ParseDecoded(text, &error);  // DTDs and entities off
  if (!doc) return false;
  Node body = ChildLocal(xqel::xml::Root(doc.get()), "Body");
  if (!body) {
    error = "no SOAP body";
    return false;
  }
  // Checked before the result, so that the portal's own faultstring becomes the error text; a
  // fault without one still gets a message.
  if (Node fault = ChildLocal(body, "Fault")) {
    error = TextOf(fault, "faultstring");
    if (error.empty()) error = "SOAP fault";
    return false;
  }
  Node result = ChildLocal(ChildLocal(body, "SearchResponse"), "SearchResult");
  if (!result) {
    error = "no SearchResult";
    return false;
  }
  // r is filled only from here on, after the checks that can fail, so a false return leaves it
  // untouched.
  for (const Node& g : ChildrenLocal(ChildLocal(result, "Groups"), "Group")) {
    TGroup group;
    group.Name = TextOf(g, "name");
    for (const Node& t : ChildrenLocal(ChildLocal(g, "DocumentTypes"), "DocType"))
      group.Types.push_back({xqel::Trim(TextOf(t, "documentTypeId")), TextOf(t, "title")});
    r.Groups.push_back(std::move(group));
  }
  for (const Node& i : ChildrenLocal(ChildLocal(result, "Items"), "Item")) {
    TItem item;
    // Ids are trimmed because Execute compares them for equality with the ids of the types; white
    // space around them would lose the match.
    item.DocumentTypeId = xqel::Trim(TextOf(i, "documentTypeId"));
    item.DocumentId = xqel::Trim(TextOf(i, "documentId"));
    item.ImageId = xqel::Trim(TextOf(i, "imageId"));
    item.Type = TextOf(i, "type");
    item.Description = TextOf(i, "Description");
    item.Title = TextOf(i, "Title");
    item.Subtitle = TextOf(i, "Subtitle");
    for (const Node& l : ChildrenLocal(ChildLocal(i, "Links"), "Link"))
      item.Links.push_back({TextOf(l, "url"), TextOf(l, "fileName")});
    r.Items.push_back(std::move(item));
  }
  return true;
}

// One listed item under one group and document type.
struct TListed {
  // Both pointers lead into the TResponse, which has to outlive the listing and must not be
  // changed while it is in use.
  const TItem* Item;
  const TDocType* Type;
};
struct TListedGroup {
  const TGroup* Group;
  std::vector<TListed> Items;
};

class TQEL3DatSupportPortalV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatSupportPortalV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& settings = DataModule().xQELFile;
    std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::string nodeId = c.XML_Read_ApplicationUnitWStr("NodeId");
    // Without these parameters the slow time-outs and the XML branch apply, and so they do for
    // values other than "fast" and "json".
    bool fast = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("TimeOutType", "slow"), "fast");
    bool json = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("outputFormat", "html"), "json");
    auto profile = xqel::Split(
        xqel::catalog::ProfileValues(*this, "usrCountry@;@;cmsCulture@;@;cmsLocale", "@;@;@;@;", "@;@;"), "@;@;");
    // Makes the three indexes below valid however many values came back. It has to come before the
    // references are taken, since a resize can move the strings.
    profile.resize(3);
    const std::string& country = profile[0];
    const std::string& culture = profile[1];
    const std::string& locale = profile[2];

    // 1. the address of the server entry named by SupPortalServerType
    std::string type = settings.ReadSimple("SupPortalServerType");
    std::string address;
    // Names and addresses are two lists paired by index, up to the end of the shorter one. The
    // loop has no break, so of two entries with the same name the later one wins.
    auto names = settings.ReadInAttributes("SupPortalServers/SupPortalServer", {"Name"});
    auto values = settings.ReadIn("SupPortalServers/SupPortalServer");
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
      if (!names[i].empty() && names[i][0] == type) address = values[i];
    // Fills the placeholders in lower case: "/[country]/[culture]" with DE and de-DE gives
    // "/de/de-de".
    address = JStringReplaceW(address, "[culture]", xqel::AsciiLower(culture));
    address = JStringReplaceW(address, "[country]", xqel::AsciiLower(country));

    // 2. time-outs
    long connectTimeout = static_cast<long>(
        settings.ReadSimpleInteger(fast ? "HTTPConnectTimeoutFast" : "HTTPConnectTimeout", fast ? 2000 : 3000));
    // The defaults are 2000 to connect and 3000 to read in fast mode, 3000 and 7000 otherwise;
    // each has a setting of its own.
    long readTimeout = static_cast<long>(
        settings.ReadSimpleInteger(fast ? "HTTPReadTimeoutFast" : "HTTPReadTimeout", fast ? 3000 : 7000));

    // 3. binding: this installation knows no built-in portal address
    if (address.empty()) {
      // This check comes before the one for an empty request, so a missing address is traced even
      // when neither PartNo nor NodeId is given.
      xQELDS(std::string(kServiceName) + ": Error connecting to Support Portal Webservice: " + address +
                 "; no address of the support portal is configured",
             3);
      return;
    }

    // 4. the query
    if (partNo.empty() && nodeId.empty()) return;
    // A node takes precedence over a part number. Its first two characters are cut off: "ab123" is
    // searched as "sourcecat:123", and an id of two characters or fewer leaves the bare prefix.
    std::string query = partNo;
    if (!nodeId.empty()) query = "sourcecat:" + (nodeId.size() > 2 ? nodeId.substr(2) : std::string());

    // 5. the call
    std::string ns = settings.ReadSimple("SupPortalNamespace", kDefaultNamespace);
    TResponse response;
    // Taken outside the try block so that both log calls can work out the elapsed time.
    std::int64_t start = xqel::GetClock().TickMs();
    try {
      Search(address, ns, query, connectTimeout, readTimeout, response);
      LogWebServiceOK(kServiceName, "SuppPort", xqel::GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      // Search reports failure by throwing. The error is logged and traced, and returning here
      // keeps a partly known response from being listed.
      LogWebServiceError(kServiceName, "SuppPort", xqel::GetClock().TickMs() - start, &e);
      xQELDS(std::string(kServiceName) + ": Error while searching for \"" + partNo + "\" in " + c.Get_xQELLanguage(),
             3);
      return;
    }

    // 6. listing
    std::vector<std::string> preferred = SplitIds(settings.ReadSimple("PrefDocTypeIds"));
    // The raw text decides whether filtering is on, the split list decides which types pass. An
    // empty text shows all types.
    std::string filterText = settings.ReadSimple("docTypeIdFilter");
    std::vector<std::string> filter = SplitIds(filterText);
    // Counts matches before the filter: if 5 items match and 2 pass, the answer still says 5. An
    // item whose type id appears in two groups is counted twice.
    long long itemsFound = 0;
    std::vector<TListedGroup> listed;
    for (const auto& g : response.Groups) {
      // A group is listed even if it ends up without items, so its title still appears in the
      // answer.
      TListedGroup lg{&g, {}};
      std::vector<std::string> ids;
      for (const auto& t : g.Types) ids.push_back(t.Id);
      std::vector<const TDocType*> ordered;
      std::vector<const TDocType*> remaining;
      for (const auto& t : g.Types) remaining.push_back(&t);
      xqel::search::OrderDocTypes(ids, preferred);
      // The reordered ids back to their types (each type taken once).
      for (const auto& id : ids)
        for (auto& t : remaining)
          if (t && t->Id == id) {
            ordered.push_back(t);
            // Clearing the slot keeps types with equal ids apart: the second such id takes the
            // second type. As ids holds the same ids in another order, no type is lost.
            t = nullptr;
            break;
          }
      for (const TDocType* t : ordered) {
        bool shown = filterText.empty() || std::find(filter.begin(), filter.end(), t->Id) != filter.end();
        // The full item list is scanned for each type, so within a type the items keep the order
        // of the reply.
        for (const auto& item : response.Items) {
          if (item.DocumentTypeId != t->Id) continue;
          ++itemsFound;
          if (shown) lg.Items.push_back({&item, t});
        }
      }
      listed.push_back(std::move(lg));
    }

    if (json)
      WriteJson(c, listed, itemsFound, !filterText.empty(), partNo, locale);
    else
      WriteXml(c, listed, response.Groups.size(), itemsFound, !filterText.empty());
  }

 private:
  static std::vector<std::string> SplitIds(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // Trimming lets "12; 34" match the ids 12 and 34. Pieces that are blank after trimming are
    // kept in the list.
    for (const auto& s : xqel::Split(text, ";")) out.push_back(xqel::Trim(s));
    return out;
  }

  static void Search(const std::string& address, const std::string& ns, const std::string& query, long connectTimeout,
                     long readTimeout, TResponse& response) {
    // Namespace and query are escaped because they go into markup; a bare & or < in the query
    // would otherwise make the envelope invalid.
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<Search xmlns=\"" + xqel::HtmlEscape(ns) + "\"><query>" + xqel::HtmlEscape(query) +
        "</query><profile>qel</profile><company></company><cultures/></Search></soap:Body></soap:Envelope>";
    // Certificates are checked: the client keeps its checks on.
    TWinHttpXHR xhr;
    // The four values limit resolving, connecting, sending and receiving: the connect time-out
    // covers the first two, the read time-out the last two.
    xhr.setTimeouts(connectTimeout, connectTimeout, readTimeout, readTimeout);
    // The argument false makes the call synchronous, so the status and text can be read straight
    // after send. A result other than 0 means failure, here and for send.
    if (xhr.open("POST", address, false, {}, {}) != 0) throw std::runtime_error(LastError("cannot open " + address));
    xhr.setRequestHeader("Content-Type", "text/xml; charset=utf-8");
    xhr.setRequestHeader("SOAPAction", "\"" + ns + "/ISearchService/Search\"");
    if (xhr.send(body) != 0) throw std::runtime_error(LastError("the request could not be sent"));
    long status = 0;
    xhr.status(status);
    // A redirect to another host is this portal's error, whatever its body holds.
    if (status >= 300 && status < 400) throw std::runtime_error("HTTP response code " + std::to_string(status));
    // Characters in the encoding the answer declares.
    const std::string text = ResponseXmlText(xhr);
    std::string error;
    // Replies with an error status are parsed too, since SOAP faults commonly come with status
    // 500. The status is then put in front, as in "HTTP response code 500: SOAP fault".
    if (!ReadResponse(text, response, error)) {
      if (status != 200) error = "HTTP response code " + std::to_string(status) + (error.empty() ? "" : ": " + error);
      throw std::runtime_error(error);
    }
  }

  // Has to be called right after the failing call, while its error information is still the
  // current one. The fallback serves when there is no description.
  static std::string LastError(const std::string& fallback) {
    xqel::com::ErrorInfo info;
    if (xqel::com::GetErrorInfo(info) && !info.Description.empty()) return info.Description;
    return fallback;
  }

  static void WriteXml(TxQELApplicationConnection& c, const std::vector<TListedGroup>& listed, std::size_t groups,
                       long long itemsFound, bool filtered) {
    c.XML_Write_ApplicationTagStart("SupportPortalData");
    for (const auto& g : listed) {
      c.XML_Write_ApplicationTagStart("Group", true);
      c.XML_Write_ApplicationAttribute("title", g.Group->Name);
      for (const auto& l : g.Items) {
        c.XML_Write_ApplicationTagStart("Item", true);
        c.XML_Write_ApplicationAttribute("description", l.Item->Description);
        c.XML_Write_ApplicationAttribute("type", l.Item->Type);
        c.XML_Write_ApplicationAttribute("title", Decoded(l.Item->Title));
        c.XML_Write_ApplicationAttribute("subtitle", Decoded(l.Item->Subtitle));
        c.XML_Write_ApplicationAttribute("documentTypeId", l.Item->DocumentTypeId);
        c.XML_Write_ApplicationAttribute("documentTypeTitle", Decoded(l.Type->Title));
        c.XML_Write_ApplicationAttribute("itemId", l.Item->DocumentId);
        c.XML_Write_ApplicationAttribute("imageId", l.Item->ImageId);
        for (const auto& link : l.Item->Links) {
          c.XML_Write_ApplicationTagStart("Link", true);
          c.XML_Write_ApplicationAttribute("url", link.Url);
          c.XML_Write_ApplicationAttribute("filename", Decoded(link.FileName));
          c.XML_Write_ApplicationTagStop();
        }
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    // The figures cover the whole reply, including items the filter kept out; ResultFiltered tells
    // the reader that a filter was set and the list may be shorter than ItemsFound.
    c.XML_Write_ApplicationTagStart("Summary", true);
    c.XML_Write_ApplicationAttribute("GroupsFound", std::to_string(groups));
    c.XML_Write_ApplicationAttribute("ItemsFound", std::to_string(itemsFound));
    c.XML_Write_ApplicationAttribute("ResultFiltered", filtered ? "true" : "false");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  void WriteJson(TxQELApplicationConnection& c, const std::vector<TListedGroup>& listed, long long itemsFound,
                 bool filtered, const std::string& partNo, const std::string& locale) {
    auto texts = xqel::catalog::TranslateKeys(*this, "~MoreInfoInSupportPortal;~ShowResultsInSupportPortal", "PROGRAM");
    // Makes texts[0] and texts[1] valid even if fewer translations come back.
    texts.resize(2);
    // The link is built from the part number, not from the query sent; for a request with a node
    // alone nothing is appended to the configured address.
    std::string link = DataModule().xQELFile.ReadSimple("SupportPortalLink") + xQELURLEncode(partNo);
    link = JStringReplaceW(link, "language_country", locale);
    nlohmann::json j;
    j["summary"] = {{"searchSuPoMsg", texts[0]},
                    {"searchSuPoLinkTxt", texts[1]},
                    {"searchSuPoLinkAddr", link},
                    {"itemsFound", itemsFound},
                    {"resultFiltered", filtered}};
    // Created as an array on purpose: a default json value is null and would be printed as null
    // instead of [] when there are no groups. The same holds for items and links.
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& g : listed) {
      nlohmann::json items = nlohmann::json::array();
      for (const auto& l : g.Items) {
        nlohmann::json links = nlohmann::json::array();
        // Braces around name and value pairs become a JSON object, so each link is one object in
        // the array.
        for (const auto& link2 : l.Item->Links) links.push_back({{"url", link2.Url}, {"filename", Decoded(link2.FileName)}});
        items.push_back({{"description", Decoded(l.Item->Description)},
                         {"type", l.Item->Type},
                         {"title", Decoded(l.Item->Title)},
                         {"subtitle", Decoded(l.Item->Subtitle)},
                         {"documentTypeId", l.Item->DocumentTypeId},
                         {"documentTypeTitle", Decoded(l.Type->Title)},
                         {"itemId", l.Item->DocumentId},
                         {"imageId", l.Item->ImageId},
                         {"links", links}});
      }
      groups.push_back({{"title", g.Group->Name}, {"items", items}});
    }
    j["docGroups"] = groups;
    // The JSON travels as the text of a single JSONOutput element, with JSON.sxt set as the
    // transformer for the answer.
    c.Set_xQELHTMLTransformer("_sxt\\JSON.sxt");
    c.XML_Write_ApplicationTagStart("JSONOutput");
    c.XML_Write_Data(j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DatSupportPortalV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatSupportPortalV1Service>("QEL3DatSupportPortalV1", request, answer);
}
