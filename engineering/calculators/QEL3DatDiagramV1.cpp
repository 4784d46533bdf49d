/*
 * Downloads the diagram list of a catalogue node from a configured HTTP server and rewrites it as
 * XML or a JSON array. Run reads the request, picks a language code and passes the downloaded text
 * from Fetch to Read, which fills diagrams_ for Write. Fetch and Read do not let their errors
 * escape: they log them and set failed_, and Write then answers with an empty list or
 * DiagramAvailable "false". Each request gets its own TLocalObject, so nothing carries over
 * between requests.
 */
#include "engineering/calculators/QEL3DatDiagramV1.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/OnlineCallTiming.h"
#include "support/PortalInfo.h"
#include "support/WinHttpRequest.h"

namespace {

class TQEL3DatDiagramV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatDiagramV1DataModule() : TxQELCustomDataModule("QEL3DatDiagramV1") {
    xQELAdministration.ApplicationName = "QEL3DatDiagramV1";
  }
};

struct TDiagramObject {
  std::string Title, Hint, BMP, DDT;
};

// The request language's code for the diagram server.
const std::map<std::string, std::string, std::less<>> kLanguageCodes = {
    {"BG", "BG_BG"},   {"CS", "CS_CS"},   {"DE", "DE_DE"},     {"ENGB", "EN_GB"}, {"ENUS", "EN_US"},
    {"ES", "ES_ES"},   {"FR", "FR_FR"},   {"HR", "HR_HR"},     {"HU", "HU_HU"},   {"IT", "IT_IT"},
    {"JA", "JA_JA"},   {"KO", "KO_KO"},   {"LT", "LT_LT"},     {"LV", "LV_LV"},   {"NLBE", "NL_BE"},
    {"PL", "PL_PL"},   {"PTBR", "PT_BR"}, {"RO", "RO_RO"},     {"RU", "RU_RU"},   {"SK", "SK_SK"},
    {"SL", "SL_SL"},   {"TR", "TR_TR"},   {"ZHCN", "ZH_CN"},   {"ZHTW", "ZH_TW"}};

// Case-insensitive order of the diagrams' key texts; a second diagram under
// the same key is not added.
struct ILess {
  bool operator()(const std::string& a, const std::string& b) const {
    return xqel::AsciiUpper(a) < xqel::AsciiUpper(b);
  }
};

// Skips a UTF-8 byte order mark first. The offset is 3 only when the body really starts with those
// three bytes, so compare cannot start past the end, even for an empty body.
bool HasDeclaration(const std::string& body) {
  std::size_t at = body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  return body.compare(at, 5, "<?xml") == 0;
}

class TLocalObject {
 public:
  TLocalObject(TxQELApplicationConnection& c, TxQELService& service, TxQELFile& settings)
      : c_(c), service_(service) {
    url_ = settings.ReadSimple("DiagramURL");
    connectTimeout_ = settings.ReadSimpleInteger("HTTPConnectTimeout", 1000);
    readTimeout_ = settings.ReadSimpleInteger("HTTPReadTimeout", 1000);
  }

  void Run() {
    nodeId_ = c_.XML_Read_ApplicationUnitWStr("NodeId");
    // Settled before the download, so that Write knows the wanted format even after a failure.
    json_ = xqel::IEquals(c_.XML_Read_ApplicationUnitWStr("outputFormat"), "json");
    if (json_) c_.Set_xQELHTMLTransformer("_sxt/JSON.sxt");
    std::string code = LanguageCode();
    std::string body = Fetch(code);
    if (!failed_) Read(body);
    Write();
  }

 private:
  // With a portal, the user's contact gives the code: language "de" and country "at" become
  // "DE_AT". Without one the code stays empty and the table decides.
  std::string LanguageCode() {
    std::string code;
    if (service_.xQELRuntimeModus_OnlineWithPortal()) {
      std::string last, first, cad, language, zip, city, country, company, email;
      QEL3DatPortInfoV1_GetUserContact(&c_, last, first, cad, language, zip, city, country, company, email);
      code = xqel::AsciiUpper(language) + "_" + xqel::AsciiUpper(country);
    }
    // Five characters is the length of a full code such as "EN_GB". If the contact lacks a
    // country, "DE_" has three and the request language is used instead. A language the table does
    // not know leaves the short or empty code as it is.
    if (code.size() < 5) {
      auto it = kLanguageCodes.find(xqel::AsciiUpper(c_.Get_xQELLanguage()));
      if (it != kLanguageCodes.end()) code = it->second;
    }
    return code;
  }

  // The node and the language are URL-encoded, so a request cannot add
  // parameters to the server's address.
  std::string Fetch(const std::string& code) {
    // Taken before the try block, because both the success log and the error log report the
    // elapsed time.
    const auto start = xqel::GetClock().TickMs();
    try {
      auto xhr = CreateWinHttpXHR();
      // The order is resolve, connect, send, receive, so the connect setting covers the first two
      // phases and the read setting the last two.
      xhr->setTimeouts(static_cast<long>(connectTimeout_), static_cast<long>(connectTimeout_),
                       static_cast<long>(readTimeout_), static_cast<long>(readTimeout_));
      std::string url = url_ + "?xL=" + xQELURLEncode(code) + "&group=" + xQELURLEncode(nodeId_);
      // The false argument makes the call synchronous, so the status and text can be read as soon
      // as send returns. Failures come back as result codes and are turned into an exception here,
      // to share the one error path below.
      if (xhr->open("GET", url, xqel::com::OleVariant(false), {}, {}) != xqel::com::S_OK ||
          xhr->send(xqel::com::OleVariant()) != xqel::com::S_OK) {
        xqel::com::ErrorInfo info;
        xqel::com::GetErrorInfo(info);
        throw std::runtime_error(info.Description);
      }
      long status = 0;
      xhr->status(status);
      if (status != 200) throw std::runtime_error("HTTP response code " + std::to_string(status));
      // Characters in the encoding the answer declares (parsed by Read).
      std::string text = ResponseXmlText(*xhr);
      // Logged only after the text has been extracted, so an error while decoding it is logged as
      // a failure, not as a success.
      LogWebServiceOK("QEL3DatDiagramV1", "Diagram", xqel::GetClock().TickMs() - start);
      return text;
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatDiagramV1", "Diagram", xqel::GetClock().TickMs() - start, &e);
      failed_ = true;
      return {};
    }
  }

  // Diagrams stored before an error stay in the map, but failed_ keeps Write from using them. One
  // faulty entry therefore discards the whole list.
  void Read(const std::string& body) {
    std::string error;
    auto doc = xqel::xml::ParseDecoded(body, &error);
    if (!doc) {
      xQELDS("QEL3DatDiagramV1: XML transformation failed: " + error);
      failed_ = true;
      return;
    }
    try {
      // Exactly the declaration and the root at the top level (the parser
      // keeps the declaration out of the tree).
      if (!HasDeclaration(body) || xqel::xml::SelectNodes(doc.get(), "/node()").size() != 1)
        throw std::runtime_error("the answer is not one declared root element");
      xqel::xml::Node root = xqel::xml::Root(doc.get());
      for (const auto& d : root.Children()) {
        // The child element must exist, even for a text that may be empty such as ADD_TEXT; a
        // missing one ends the reading.
        auto value = [&](const char* name) {
          xqel::xml::Node v = d.Child(name);
          if (!v) throw std::runtime_error(std::string("missing ") + name);
          return v.Attr("value");
        };
        std::string add = value("ADD_TEXT"), chart = value("CHART_TITLE");
        TDiagramObject o;
        // The title is also the map key. A chart "Force" with the addition "closing" becomes
        // "Force - closing", which keeps charts with the same title apart.
        o.Title = add.empty() ? chart : chart + " - " + add;
        o.Hint = value("TITLE");
        // Without the scheme, an address follows the protocol of the page that shows it. Write
        // puts "http:" back for JSON.
        o.BMP = JStringReplaceW(value("BMP"), "http://", "//");
        o.DDT = JStringReplaceW(value("DDT"), "http://", "//");
        // The key is copied before o is moved from, because a pair builds its first member before
        // its second.
        diagrams_.emplace(o.Title, std::move(o));
      }
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatDiagramV1: XML Reading failed: ") + e.what());
      failed_ = true;
    }
  }

  void Write() {
    try {
      if (json_) {
        nlohmann::json array = nlohmann::json::array();
        // After a failure the array stays empty, so a JSON caller gets "[]" and no separate error
        // flag.
        if (!failed_)
          for (const auto& [key, d] : diagrams_)
            array.push_back({{"TITLE", d.Title}, {"Hint", d.Hint}, {"BMP", "http:" + d.BMP}, {"DDT", "http:" + d.DDT}});
        c_.XML_Write_ApplicationData("JSONOutput", array.dump());
        return;
      }
      const bool available = !failed_ && !diagrams_.empty();
      c_.XML_Write_ApplicationUnitWStr("DiagramAvailable", available ? "true" : "false");
      // Without diagrams the XML answer holds only the flag, with no empty DiagramRows element.
      if (!available) return;
      c_.XML_Write_ApplicationTagStart("DiagramRows");
      for (const auto& [key, d] : diagrams_) {
        c_.XML_Write_ApplicationTagStart("Diagram", true);
        c_.XML_Write_ApplicationAttribute("TITLE", d.Title);
        c_.XML_Write_ApplicationAttribute("Hint", d.Hint);
        c_.XML_Write_ApplicationAttribute("BMP", d.BMP);
        c_.XML_Write_ApplicationAttribute("DDT", d.DDT);
        c_.XML_Write_ApplicationTagStop();
      }
      c_.XML_Write_ApplicationTagStop();
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatDiagramV1: XML Writeing failed: ") + e.what());
      if (!json_) c_.XML_Write_ApplicationUnitWStr("DiagramAvailable", "false");
    }
  }

  TxQELApplicationConnection& c_;
  TxQELService& service_;
  std::string url_, nodeId_;
  long long connectTimeout_ = 1000, readTimeout_ = 1000;
  bool json_ = false, failed_ = false;
  // Iterated by Write, so the answer lists the diagrams sorted by title, not in the server's
  // order.
  std::map<std::string, TDiagramObject, ILess> diagrams_;
};

class TQEL3DatDiagramV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatDiagramV1DataModule>();
  }
  // The object keeps references to the connection and the service, which is fine because it lives
  // only for this one call.
  void Execute(TxQELApplicationConnection& c) override { TLocalObject(c, *this, GetSettingsFile()).Run(); }
};

}  // namespace

void QEL3DatDiagramV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatDiagramV1Service>("QEL3DatDiagramV1", request, answer);
}
