/*
 * Reads a configurator's XML document and turns it into overviews, single values, price data and
 * the FaceConfig text. Text enters through the two read functions, which fill the caller's
 * document; the getters then look below its root by section and accept a null document. FaceConfig
 * makes a round trip: the characteristics are numbered and written as elements Cstic0, Cstic1 and
 * so on, and later read back into a string of name and value pairs. The last part stands apart: it
 * asks a receiver for CAD lines and writes the price settings as one element.
 */
#include "support/FaceHelpers.h"

#include <libxml/tree.h>

#include <stdexcept>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/HtmlText.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/TextHelpers.h"

using xqel::xml::Node;

namespace {

std::string Strip(std::string s, std::string_view chars) {
  std::erase_if(s, [&](char c) { return chars.find(c) != std::string_view::npos; });
  return s;
}

Node RootChild(_xmlDoc* doc, std::string_view name) {
  // A null document or a missing section gives an empty node, on which callers go on chaining
  // without a test of their own.
  if (!doc) return Node();
  Node root = xqel::xml::Root(doc);
  return root ? root.Child(name) : Node();
}

// Value of the child of a section whose Name attribute is name.
bool NamedValue(_xmlDoc* doc, const char* section, std::string_view name, std::string& value) {
  // The first match wins. Without one, value keeps what the caller had in it, and the state and
  // price getters pass that on to their own callers.
  for (Node n = RootChild(doc, section).FirstChildElement(); n; n = n.NextSiblingElement()) {
    if (n.Attr("Name") == name) {
      value = n.Attr("Value");
      return true;
    }
  }
  return false;
}

void Load(std::string_view text, xqel::xml::DocPtr& document, const char* routine, int level) {
  // Empty text is no error: the document stays as it was. It also stays so when parsing fails,
  // since it is replaced only after success; the failure is traced with the whole text and then
  // thrown.
  if (text.empty()) return;
  std::string error;
  // The configurator's XML reaches here as characters (a request's unit, a
  // decoded answer): an encoding its declaration names is not read again.
  auto doc = xqel::xml::ParseDecoded(std::string(text) + "\r\n", &error);
  if (!doc) {
    xQELDS(std::string(routine) + ": !!!!!!!!!!!!!!!!!!!!!Load from FaceXML failed!!!!!!!!!!!!!!!!!!!!!", level);
    xQELDS("!!!!!!   " + error, level);
    xQELDS(text, level);
    throw std::runtime_error(error);
  }
  document = std::move(doc);
}

std::string Overview(_xmlDoc* doc, const char* failure) {
  if (!doc) return {};
  Node parameters = RootChild(doc, "Parameters");
  // A root without Parameters returns the failure text as the result itself, while a missing
  // document or Overview gives an empty string.
  if (!parameters) return failure;
  Node overview = parameters.Child("Overview");
  if (!overview) return {};
  return Strip(overview.InnerXml(), "\t\r\n");
}

// The characteristics: the first Cstic child of the root and its siblings.
template <class F>
void ForEachCstic(_xmlDoc* doc, F f) {
  Node n = RootChild(doc, "Cstic");
  // Counts the characteristics alone, so other elements between them leave no gap in the numbers.
  // ReadFaceConfig needs that, as it stops at the first number it does not find.
  int index = 0;
  for (; n; n = n.NextSiblingElement()) {
    if (n.Name() != "Cstic") continue;
    f(n, index++);
  }
}

std::string FirstAttrValue(const Node& n) {
  auto attrs = n.Attrs();
  return attrs.empty() ? std::string() : attrs.front().second;
}

// Builds the FaceConfig text; escape turns a child's text into its written form.
template <class Escape, class OnCstic>
std::string FaceConfigText(_xmlDoc* doc, std::string_view partNo, Escape escape, OnCstic onCstic) {
  std::string text = "<FaceConfig PartNo=\"" + HTMLEncodeHex(partNo) + "\">";
  // Each child element becomes an attribute: a first characteristic named HUB with a child Value
  // of 25 turns into the element Cstic0 with Name HUB and Value 25. Line feeds are dropped from
  // the child's text before escaping.
  ForEachCstic(doc, [&](const Node& cstic, int n) {
    std::string name = FirstAttrValue(cstic);
    text += "<Cstic" + std::to_string(n) + " Name=\"" + HTMLEncodeHex(name) + "\" ";
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const Node& child : cstic.Children()) {
      std::string value = escape(Strip(child.Text(), "\n"));
      text += " " + child.Name() + "=\"" + value + "\"";
      attrs.emplace_back(child.Name(), value);
    }
    text += "/>";
    onCstic(n, name, attrs);
  });
  return text + "</FaceConfig>";
}

std::string RemoveProperty(std::string_view text, std::string_view name) {
  std::string s(text);
  std::string key = "<Property Name=\"" + std::string(name) + "\"";
  std::size_t start = s.find(key);
  if (start == std::string::npos) return s;
  std::size_t close = s.find('>', start);
  if (close == std::string::npos) return s;
  // A start tag that does not close itself is followed by content and an end tag, so the cut runs
  // to the next ">". This holds for a property with plain text inside, not for one with child
  // elements.
  if (close == 0 || s[close - 1] != '/') {
    close = s.find('>', close + 1);
    if (close == std::string::npos) return s;
  }
  return s.substr(0, start) + s.substr(close + 1);
}

}  // namespace

std::string PadWithZeros(std::string_view text, std::size_t length) {
  std::string s(text);
  if (s.size() < length) s.insert(0, length - s.size(), '0');
  return s;
}

std::string RemoveChar(char c, std::string_view text) { return Strip(std::string(text), std::string_view(&c, 1)); }

std::string RemoveLeadingZeros(std::string_view text) {
  std::size_t p = text.find_first_not_of('0');
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p));
}

void ReadFaceXML(std::string_view text, xqel::xml::DocPtr& document) {
  // Quotes that arrive with a backslash before them are made plain first, otherwise the attributes
  // would not parse. ReadFaceXMLV2 takes its text as it is.
  Load(JStringReplaceW(text, "\\\"", "\""), document, "ReadFaceXML", 0);
}

void ReadFaceXMLV2(std::string_view text, xqel::xml::DocPtr& document) { Load(text, document, "ReadFaceXMLV2", 3); }

std::string GetFaceXMLOverview(_xmlDoc* document) {
  return Overview(document,
                  "FaceHelperRoutines: GetFaceXMLOverview: Error_writing_Face_config Could not find any child nodes");
}

std::string GetFaceXMLOverviewHTML(_xmlDoc* document) {
  return Overview(document, "FaceHelperRoutines: Error_writing_Face_config Could not find any child nodes");
}

std::string GetFaceXMLWithoutOverview(_xmlDoc* document) {
  if (!document) return {};
  Node parameters = RootChild(document, "Parameters");
  if (!parameters) return "FaceHelperRoutines: Error_writing_Face_config Could not find any child nodes";
  // Unlinking changes the caller's document, not a copy: an overview wanted from the same document
  // has to be read before this call.
  if (Node overview = parameters.Child("Overview")) overview.Unlink();
  return Strip(xqel::xml::Serialize(document), "\t");
}

std::string GetFaceProductValue(std::string_view key, _xmlDoc* document) {
  Node n = RootChild(document, "Product").Child(key);
  return n ? Strip(n.Text(), "\r\n") : std::string();
}

std::string GetFaceStrokeValue(_xmlDoc* document) {
  int count = 0;
  for (Node n = RootChild(document, "Cstic"); n && count < 10000; n = n.NextSiblingElement(), ++count) {
    std::string first = FirstAttrValue(n);
    if (first == "HUB" || first == "XHUB" || first == "XHUB_INCH" || first == "MASS") {
      // The first stroke characteristic decides: when it has no Value the answer is empty and
      // later ones are not tried.
      Node value = n.Child("Value");
      return value ? Strip(value.Text(), "\n") : std::string();
    }
  }
  return {};
}

std::string GetFaceProductID(_xmlDoc* document) {
  std::string value;
  // "000123" gives "123". GetFaceConfig and GetFaceConfigV2 use this as the PartNo of a text they
  // build, so their partNo argument matches only when it has no leading zeros either.
  return NamedValue(document, "Product", "PRODUCTID", value) ? RemoveLeadingZeros(value) : std::string();
}

void GetFaceConfigurationState(_xmlDoc* document, std::string& configured, std::string& state) {
  NamedValue(document, "Config", "CONFIGURED", configured);
  NamedValue(document, "Config", "STATE", state);
}

void GetFacePrice(_xmlDoc* document, std::string& price, std::string& currency) {
  NamedValue(document, "Price", "PRICE", price);
  NamedValue(document, "Price", "CURRENCY", currency);
  // A price may carry its currency behind a blank: "12.50 EUR" with an empty currency becomes
  // "12.50" and "EUR". A price that is a whole number has nothing to split off.
  if (xqel::Trim(currency).empty() && !xqel::Trim(price).empty() && !xqel::StrToInt(price)) {
    std::size_t blank = price.find(' ');
    if (blank != std::string::npos) {
      currency = price.substr(blank + 1);
      price.resize(blank);
    }
  }
  // The configurator's texts are shown as they come: cut, so that none runs out of a page.
  price = ShortPeerText(price, 32);
  currency = ShortPeerText(currency);
}

std::string GetFaceRecallerID(_xmlDoc* document) {
  std::string value;
  NamedValue(document, "Return", "RECALLER_ID", value);
  return value;
}

std::string GetFaceCallerID(_xmlDoc* document) {
  std::string value;
  NamedValue(document, "Return", "CALLER_ID", value);
  return value;
}

void WriteFaceConfig(_xmlDoc* document, TxQELApplicationConnection* connection, std::string_view partNo, bool write,
                     std::string& text) {
  const bool out = write && connection;
  if (out) {
    // Opened before the text is built, because the callback writes the Cstic elements inside it as
    // they come up.
    connection->XML_Write_ApplicationTagStart("FaceConfig", true);
    connection->XML_Write_ApplicationAttribute("PartNo", partNo);
  }
  text = FaceConfigText(
      document, partNo, [](const std::string& v) { return JStringReplaceW(v, "\"", "\\\\&quot;"); },
      [&](int n, const std::string& name, const std::vector<std::pair<std::string, std::string>>& attrs) {
        if (!out) return;
        connection->XML_Write_ApplicationTagStart("Cstic" + std::to_string(n), true);
        connection->XML_Write_ApplicationAttribute("Name", name);
        // Name is written already, and an element may carry an attribute only once.
        for (const auto& [a, v] : attrs)
          if (xqel::xml::IsValidName(a) && a != "Name") connection->XML_Write_ApplicationAttribute(a, v);
        connection->XML_Write_ApplicationTagStop();
      });
  if (out) {
    // FaceConfig is closed first, so FaceResult stands beside it and not inside.
    connection->XML_Write_ApplicationTagStop();
    connection->XML_Write_ApplicationUnitWStr("FaceResult", JStringReplaceW(text, "\"", "&quot;"));
  }
}

void BuildFaceConfig(_xmlDoc* document, std::string_view partNo, std::string& text) {
  // The values take another escape than in WriteFaceConfig; GetFaceConfigV2 builds its text here
  // and reads it back with decoding on.
  text = FaceConfigText(
      document, partNo, [](const std::string& v) { return HTMLEncodeHex(v); },
      [](int, const std::string&, const std::vector<std::pair<std::string, std::string>>&) {});
}

namespace {

std::string ReadFaceConfig(std::string_view partNo, const std::string& text, bool decode) {
  std::string lines;
  // The wrapper gives the text the single root that XML asks for, so it may hold several
  // FaceConfig elements or be empty.
  auto doc = xqel::xml::Parse("<Document>" + text + "</Document>");
  if (!doc) throw std::runtime_error("The FaceConfig text is no XML");
  for (Node fc = xqel::xml::Root(doc.get()).Child("FaceConfig"); fc; fc = fc.NextSiblingElement()) {
    if (fc.Name() != "FaceConfig" || fc.Attr("PartNo") != partNo) continue;
    for (int n = 0;; ++n) {
      Node cstic = fc.Child("Cstic" + std::to_string(n));
      if (!cstic) break;
      std::string value = cstic.Attr("Value");
      if (decode) {
        std::string decoded;
        DecodeCharReferences(value, decoded);
        value = decoded;
      }
      // HUB with 25 and MASS with 3 give "&HUB=25&MASS=3", so a filled string begins with the
      // ampersand.
      lines += "&" + cstic.Attr("Name") + "=" + value;
    }
    break;
  }
  return lines;
}

}  // namespace

std::string GetFaceConfig(TxQELApplicationConnection* connection, std::string_view partNo,
                          std::string_view faceConfig, std::string& result, _xmlDoc* document) {
  std::string text(faceConfig);
  try {
    if (text.empty() && document && xqel::xml::Root(document) && xqel::xml::Root(document).FirstChildElement())
      WriteFaceConfig(document, connection, GetFaceProductID(document), false, text);
    text = JStringReplaceW(text, "\\\"", "\"");
    result = ReadFaceConfig(partNo, text, false);
  } catch (const std::exception& e) {
    // A failure is traced and not passed on; result then still holds what the caller put in.
    xQELDS(std::string("QEL3FaceHelperRoutines: GetFaceConfig excepted: ") + e.what(), 3);
  }
  return result;
}

std::string GetFaceConfigV2(TxQELApplicationConnection*, std::string_view partNo, std::string_view faceConfig,
                            std::string& result, _xmlDoc* document) {
  // Cleared first, and no exception is caught: on a failure the caller gets the exception and an
  // empty result, unlike in GetFaceConfig.
  result.clear();
  std::string text(faceConfig);
  if (text.empty() && document && xqel::xml::Root(document) && xqel::xml::Root(document).FirstChildElement())
    BuildFaceConfig(document, GetFaceProductID(document), text);
  result = ReadFaceConfig(partNo, text, true);
  return result;
}

std::string RemoveHookURLProperty(std::string_view text) { return RemoveProperty(text, "HOOKURL"); }
std::string RemoveRecallerIDProperty(std::string_view text) { return RemoveProperty(text, "RECALLER_ID"); }

bool GetCADInfoFromFace(TxQELApplicationConnection& connection, const std::string& partNo, const std::string& idCode1,
                        const std::string& idCode2, _xmlDoc* parameters, std::string& firstLine,
                        std::string& secondLine, std::string& cadOverride) {
  // A blank first id code ends the call before the receiver is asked, with the outputs untouched.
  if (xqel::Trim(idCode1).empty()) return false;
  try {
    std::vector<std::string> lines;
    TxQELApplicationConnection call(&connection);
    call.Set_xQELReceiver("QEL3DatFaceV1");
    call.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    call.XML_Write_ApplicationUnitWStr("IDCODE1", idCode1);
    call.XML_Write_ApplicationUnitWStr("IDCODE2", idCode2);
    // Both objects go over by address, so they have to live until XML_Execute returns; lines is
    // read right after it.
    call.XML_Write_ApplicationUnitObject("FaceXMLStrList", &lines);
    call.XML_Write_ApplicationUnitObject("pXmlParamDoc", parameters);
    call.XML_Execute();
    // A blank first line leaves both line outputs alone, yet the function still answers true, and
    // cadOverride is set in either case.
    if (!lines.empty() && !xqel::Trim(lines[0]).empty()) {
      firstLine = lines[0];
      secondLine = lines.size() > 1 ? lines[1] : std::string();
    }
    cadOverride = call.XML_Read_ApplicationUnitWStr("FaceCadenasOverride");
  } catch (const std::exception& e) {
    xQELDS(std::string("QEL3WebCadenasV2.GetCADInfoFromFace: ") + e.what(), 0);
    throw;
  }
  return true;
}

TPriceObject::TPriceObject(TxQELApplicationConnection& connection, TxQELService* service, TxQELFile* /*settings*/)
    : connection_(connection), service_(service) {
  auto priceSwitch = [&] {
    int error = 0;
    std::string allow;
    QEL3Utils::GetProfileValues(service_, error, "shpAllowPriceRequest", "", "@;@;", allow);
    // Only "0" gives T; an unset value comes back as the empty default and gives F.
    FaceWithoutPrices = allow == "0" ? "T" : "F";
  };
  if (!xqel::IEquals(connection_.Get_xQELRuntimeModus(), xqel::kRuntimeOffline)) priceSwitch();
  // In this mode the answer of QEL3DatFaceV1_GetVKOrg replaces the profile switch, and an empty
  // answer means T.
  if (service_ && service_->xQELRuntimeModus_Offline()) {
    priceSwitch();
    std::string vkOrg, withoutPrices;
    QEL3DatFaceV1_GetVKOrg(service_, nullptr, vkOrg, withoutPrices);
    FacePSalesOrg = vkOrg;
    FaceWithoutPrices = withoutPrices.empty() ? "T" : withoutPrices;
  }
}

void TPriceObject::WritePrice() {
  connection_.XML_Write_ApplicationTagStart("Price", true);
  try {
    const std::pair<const char*, const std::string*> attrs[] = {
        {"FaceWithoutPrices", &FaceWithoutPrices}, {"FacePriceProcedure", &FacePriceProcedure},
        {"FacePLType", &FacePLType},               {"FacePDate", &FacePDate},
        {"FacePSalesOrg", &FacePSalesOrg},         {"FacePDistribChannel", &FacePDistribChannel},
        {"FacePCurrency", &FacePCurrency},         {"FacePHidePricesText", &FacePHidePricesText},
        {"FacePCountry", &FacePCountry}};
    for (const auto& [name, value] : attrs) connection_.XML_Write_ApplicationAttribute(name, *value);
  } catch (...) {
    // Closes Price before the exception goes on, so the answer's tags stay balanced.
    connection_.XML_Write_ApplicationTagStop();
    throw;
  }
  connection_.XML_Write_ApplicationTagStop();
}
