#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "framework/ProcessFlags.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "shop/store/QEL3DatShopV1.h"
#include "shop/web/ShopImportText.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/BasketTotal.h"
#include "support/CatalogClients.h"
#include "support/FormPosts.h"
#include "support/PriceMasks.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using xqel::Trim;
using namespace xqel::shop;

constexpr const char* kFormKeys =
    "~ShopImport_Close|~ShopImport_Custom1|~ShopImport_Custom2|~ShopImport_Custom3|~ShopImport_Custom4|"
    "~ShopImport_Custom5|~ShopImport_Custom6|~ShopImport_Orvex1|~ShopImport_Orvex2|~ShopImport_OrvexS1A|"
    "~ShopImport_OrvexS1B|~ShopImport_OrvexS1C|~ShopImport_OrvexS2A|~ShopImport_OrvexS2B|~ShopImport_OrvexS2C|"
    "~ShopImport_OrvexS3A|~ShopImport_OrvexS3B|~ShopImport_OrvexS3C|~ShopImport_OrvexS4A|~ShopImport_OrvexS4B|"
    "~ShopImport_OrvexS4C|~ShopImport_OrvexS5A|~Identcode1|~ShopImport_OrvexS5C|~ShopImport_OrvexS6A|~Identcode2|"
    "~ShopImport_OrvexS6C|~ShopImport_OrvexS7A|~ShopImport_OrvexS7B|~ShopImport_OrvexS7C|~ShopImport_OrvexS8A|"
    "~ShopImport_OrvexS8B|~ShopImport_OrvexS8C|~ShopImport_Opt1|~ShopImport_Opt1A|~ShopImport_Opt1BEx|"
    "~ShopImport_Opt1_Source|~ShopImport_Opt1_Start|~ShopImport_Opt1B|~ShopImport_Opt2|~ShopImport_Opt2D|"
    "~ShopImport_Opt2E|~ShopImport_Opt2F|~ShopImport_Opt2G|~ShopImport_Opt2H|~ShopImport_Title";
constexpr const char* kHeaderKeys =
    "~ShopExport_1;~ShopExport_2;~ShopExport_3;~ShopExport_4;~ShopExport_5;~ShopExport_6;~ShopExport_7;"
    "~ShopExport_8;~ShopExport_9;~ShopExport_10;~ShopExport_11;~ShopExport_12;~GridTyp;~Shop_DeliveryDate;"
    "~M_LPK1;~remarks";
enum class Kind { Form, FileSimple, FileExtended, Pasted };
// What a list holding a zero byte is told (group "PROGRAM").
constexpr const char* kImportZeroByte = "~ImportZeroByte";

bool IsWhole(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool IsAsciiAlnum(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

struct TLine {
  std::string text;
  std::vector<std::string> fields;
  bool wrong = false;
  int p = 1;  // 1-based index of the part number field
};

class TQEL3WebShopImportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopImportV1DataModule() : TxQELCustomDataModule("QEL3WebShopImportV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopImportV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopImportV1\\xQEL.sxt";
  }
};

class TQEL3WebShopImportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopImportV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    // The result of a browser's post, shown again (Back, a reload): nothing is imported again.
    if (QEL3Utils::WriteKeptPostResult(this, c)) {
      // A refused repost keeps only its message: the page's own texts come with every showing.
      WriteTexts(c, "");
      c.XML_Write_ApplicationUnitWStr("ShopID", c.XML_Read_ApplicationUnitWStr("ShopID"));
      return QEL3Utils::WriteRepostToken(this, c);
    }
    // Without a basket named the list goes into the session's current basket,
    // made now when the session has none yet (a new session, a bookmark).
    const TBasketChoice basket = ResolveBasket(this, c.XML_Read_ApplicationUnitWStr("ShopID"), "");
    const std::string& shopId = basket.ShopID;
    const std::string type = c.XML_Read_ApplicationUnitWStr("ImpOpt_Type");
    const bool listSent = type == "1" || type == "2";
    // The list's token, given back unless the list went into the basket, so
    // that a list refused (a held basket database) may be sent again.
    std::optional<QEL3Utils::TFormMark> mark;
    if (listSent) mark.emplace(this, c);
    if (mark && mark->SentBefore()) {
      // A list sent a second time is not imported again.
      QEL3Utils::RedirectAfterRepost(this, c, {{"ShopID", shopId}});
      c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
      QEL3Utils::WriteRepostRefused(c);
      return WriteTexts(c, QEL3Utils::kRepostRefusedKey);
    }
    imported_ = false;
    Import(c, basket);
    if (mark && imported_) mark->Done();
    if (mark && !imported_) mark->Failed();
    // A browser's post is answered by the address of its result, so that a
    // reload or Back shows the result instead of importing again.
    if (listSent && QEL3Utils::IsBrowserFormPost(c))
      return QEL3Utils::RedirectAfterPost(this, c, {{"ShopID", shopId}}, QEL3Utils::AnswerUnits(c, {}));
    QEL3Utils::WriteRepostToken(this, c);
  }

 private:
  void Import(TxQELApplicationConnection& c, const TBasketChoice& target) {
    const std::string& shopId = target.ShopID;
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    const std::string type = c.XML_Read_ApplicationUnitWStr("ImpOpt_Type");
    const std::string opt1 = c.XML_Read_ApplicationUnitWStr("ImpOpt1");
    if (opt1 == "ImpOpt1B" || type.empty()) {
      c.XML_Write_ApplicationTagStart("ImpOpt1B");
      c.XML_Write_ApplicationTagStop();
    }
    Kind kind = type == "1" ? (opt1 == "ImpOpt1B" ? Kind::FileExtended : Kind::FileSimple)
                : type == "2" ? Kind::Pasted
                              : Kind::Form;
    const bool file = kind == Kind::FileSimple || kind == Kind::FileExtended;
    std::string source = c.XML_Read_ApplicationUnitWStr(file ? "ImpOpt1_Source" : "ImpOpt2_Source");
    if (file && xQELMultipartFilenameInFirstLine()) {
      // The upload starts with the file's name: answered, and not imported.
      std::size_t end = source.find("\r\n");
      c.XML_Write_ApplicationUnitWStr("ImpOpt1_Source", source.substr(0, end));
      source = end == std::string::npos ? std::string() : source.substr(end + 2);
    }
    if (kind != Kind::Form) c.XML_Write_ApplicationUnitWStr("ImpOpt_Type", file ? "1" : "2");
    if (!target.Refused.empty()) {
      // No current basket could be kept for the session: said as such, never as someone else's basket.
      xqel::shop::WriteMsgToUser(c, "icon_attention", "", target.Refused);
      return WriteTexts(c, target.Refused);
    }
    if (!target.Allowed) return Error(c, "8");
    if (kind == Kind::Form) return WriteTexts(c, "");
    // A zero byte (a file in UTF-16 without a byte-order mark is full of
    // them) ends the request's unit, which then holds the list cut short:
    // the browser's own field tells, and the list is refused in words.
    if (const TJASPMTSObject* w = xQELServerObject_Wrapper(Get_xQELServerObject());
        w && w->FormItem(file ? "ImpOpt1_Source" : "ImpOpt2_Source").find('\0') != std::string::npos) {
      xqel::shop::WriteMsgToUser(c, "icon_attention", "", kImportZeroByte);
      return WriteTexts(c, kImportZeroByte);
    }

    // Read as the exports write: a byte-order mark, else UTF-8 where the
    // bytes are UTF-8 and ANSI elsewhere.
    const std::string decoded = xqel::DecodeTextBytes(source);
    std::string text = TrimImportText(decoded);
    // Lines are named by their number in the text as sent, blank lines before it counted.
    const std::size_t leadingLines = static_cast<std::size_t>(
        std::count(decoded.begin(), decoded.begin() + static_cast<long>(decoded.find(text.substr(0, 1))), '\n'));
    if (text.empty()) return Error(c, file ? "3" : "5");

    const char quote = ImportQuote(text);
    const char sep = ImportSeparator(text, quote);
    if (!sep) {
      if (file) return Error(c, "1");
      return Error(c, "6", [&] {
        c.XML_Write_ApplicationTagStart("ImpOpt2_NoErrors");
        Line(c, "NoErr", text);
        c.XML_Write_ApplicationTagStop();
      });
    }

    std::vector<std::string> rawLines;
    for (auto& l : xqel::Split(JStringReplaceW(text, "\r\n", "\n"), "\n")) rawLines.push_back(l);
    // A list longer than a basket may hold is refused before it is checked.
    const long long maxLines = DataModule().xQELFile.ReadSimpleInteger("MaxImportLines", kDefaultMaxLines);
    if (std::count_if(rawLines.begin(), rawLines.end(), [](const std::string& l) { return !TrimImportText(l).empty(); }) >
        (maxLines > 0 ? maxLines : kDefaultMaxLines) + 1)
      return Error(c, "9");
    std::size_t first = 0;
    while (first < rawLines.size() && TrimImportText(rawLines[first]).empty()) ++first;
    if (first < rawLines.size() && IsHeader(rawLines[first], sep, quote)) ++first;

    std::vector<TLine> lines;
    std::set<std::string> basketNames;
    for (std::size_t number = first; number < rawLines.size(); ++number) {
      TLine line;
      line.text = TrimImportText(rawLines[number]);
      if (line.text.empty()) continue;
      line.fields = SplitImportFields(line.text, sep, quote);
      if (!Valid(line, kind)) {
        // The line that stops the import is named: its number in the text and its start.
        if (file)
          return Error(c, "1", [&] {
            std::string label;
            QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~ShopImport_Line", ';', ';',
                                     Get_xQELLanguage(), label);
            xqel::shop::WriteMsgToUser(c, "icon_attention", "", "",
                                       label + " " + std::to_string(leadingLines + number + 1) + ": " + Echoed(line.text));
          });
        line.wrong = true;
        line.fields.clear();
      } else if (kind == Kind::FileExtended) {
        std::size_t nameField = line.p == 1 ? 7 : 8;
        if (line.fields.size() >= nameField && !line.fields[nameField - 1].empty())
          basketNames.insert(line.fields[nameField - 1]);
      }
      lines.push_back(std::move(line));
    }

    std::set<std::string> asked;
    std::string list;
    for (const auto& l : lines)
      if (!l.wrong && asked.insert(PartNo(l)).second) list += (list.empty() ? "" : ";") + PartNo(l);
    std::set<std::string> known;
    if (!list.empty())
      for (const auto& p : xqel::Split(QEL3DBPartStringsV1_GetPartText(this, "PartNo", list), ";"))
        if (!p.empty()) known.insert(xqel::AsciiUpper(p));
    std::string unknown;
    std::set<std::string> unknownSeen;
    for (auto& l : lines) {
      if (l.wrong || known.count(xqel::AsciiUpper(PartNo(l)))) continue;
      if (file) {
        if (unknownSeen.insert(PartNo(l)).second) unknown += Echoed(PartNo(l)) + ", ";
      }
      l.wrong = true;
    }
    const bool anyWrong = std::any_of(lines.begin(), lines.end(), [](const TLine& l) { return l.wrong; });
    if (anyWrong || lines.empty()) {
      if (file) {
        return Error(c, "7", [&] { xqel::shop::WriteMsgToUser(c, "icon_attention", "", "", unknown); });
      }
      const bool anyRight = std::any_of(lines.begin(), lines.end(), [](const TLine& l) { return !l.wrong; });
      return Error(c, anyRight ? "2" : "2a", [&] {
        c.XML_Write_ApplicationTagStart("ImpOpt2_Errors");
        for (const auto& l : lines)
          if (l.wrong) Line(c, "Err", l.text);
        c.XML_Write_ApplicationTagStop();
        c.XML_Write_ApplicationTagStart("ImpOpt2_NoErrors");
        for (const auto& l : lines)
          if (!l.wrong) Line(c, "NoErr", l.text);
        c.XML_Write_ApplicationTagStop();
      });
    }
    if (!basketNames.empty() &&
        !QEL3DatShopV1_ShopNamesExist(this, {basketNames.begin(), basketNames.end()}, Get_xQELSessionID()))
      return Error(c, "4");

    TxQELStringList records;
    const auto problemText = PositionProblemTexts(*this);
    for (const auto& l : lines) {
      auto field = [&l](std::size_t i) { return i < l.fields.size() ? l.fields[i] : std::string(); };
      const std::size_t p = static_cast<std::size_t>(l.p - 1);
      std::string custNo, id1, id2, xItem, basket;
      if (kind == Kind::FileSimple) custNo = field(p + 2);
      if (kind == Kind::FileExtended) {
        custNo = field(p + 2);
        id1 = field(p + 3);
        // The basket's own export follows the code of an incomplete position
        // with " – " and why: the reason is no part of any code. The code
        // before it is the position's own unless the export named the
        // position by its part's type for want of one (no configuration, no
        // stroke that counts): such a position comes back without a code, to
        // be configured again; one whose reason is its quantity alone keeps it.
        if (const auto dash = id1.find(" \u2013 "); dash != std::string::npos) {
          const std::string code = Trim(id1.substr(0, dash));
          const bool own = !IsTheTypeOf(code, field(p)) ||
                           ProblemIsPackingUnitOnly(std::string_view(id1).substr(dash + 5), problemText);
          id1 = own ? code : std::string();
        }
        id2 = field(p + 4);
        xItem = field(p + 5);
        basket = field(p + 6);
      }
      for (const std::string& v : {field(p), field(p + 1), custNo, std::string(), id1, id2, xItem, basket, shopId,
                                   std::string(), std::string(), std::string(), std::string()})
        records.push_back(v);
    }
    const std::string refused = QEL3DatShopV1_AddPartNos(this, records, Get_xQELSessionID(), true);
    if (!refused.empty()) {
      xqel::shop::WriteMsgToUser(c, "icon_attention", "", refused);
      return WriteTexts(c, refused);
    }
    imported_ = true;
    c.XML_Write_ApplicationTagStart("Import-Ok");
    c.XML_Write_ApplicationTagStop();
    QEL3Utils::WriteTranslations(this, c, "~ShopImport_Close|~ShopImport_OKText|~ShopImport_Title", '|', "PROGRAM",
                                 Get_xQELLanguage());
  }

  bool imported_ = false;

  // Whether a code is the part's type as the export names a position that has
  // no code of its own: the catalogue's type, or that type without its stroke.
  bool IsTheTypeOf(const std::string& code, const std::string& partNo) {
    auto it = types_.find(partNo);
    if (it == types_.end())
      it = types_.emplace(partNo, JGetNthItemW(QEL3DBPartStringsV1_GetPartText(this, "Type;PackingUnit", partNo), 1, ";"))
               .first;
    const std::string& type = it->second;
    if (Trim(type).empty()) return false;
    std::string bare;
    InsertStrokeIntoPartType(type, "", bare);
    return xqel::IEquals(code, Trim(type)) || xqel::IEquals(code, Trim(bare));
  }
  std::map<std::string, std::string> types_;

  static std::string PartNo(const TLine& l) {
    std::size_t p = static_cast<std::size_t>(l.p - 1);
    return p < l.fields.size() ? l.fields[p] : std::string();
  }

  bool IsHeader(const std::string& line, char sep, char quote) {
    if (headerTexts_.empty()) {
      std::string translated;
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", kHeaderKeys, ';', '\x02', Get_xQELLanguage(),
                               translated);
      for (auto& t : xqel::Split(translated, "\x02"))
        if (!Trim(t).empty()) headerTexts_.push_back(xqel::AsciiUpper(Trim(t)));
    }
    const std::string upper = xqel::AsciiUpper(line);
    for (const auto& t : headerTexts_)
      if (upper.find(t) != std::string::npos) return true;
    std::vector<std::string> fields = xqel::Split(line, std::string(1, sep));
    fields.resize(16);
    for (auto f : fields) {
      f = Trim(f);
      if (quote) {
        if (!f.empty() && f.front() == quote) f.erase(0, 1);
        if (!f.empty() && f.back() == quote) f.pop_back();
      }
      if (IsWhole(Trim(f))) return false;
    }
    return true;
  }

  static bool Valid(TLine& line, Kind kind) {
    const auto& f = line.fields;
    line.p = 1;
    if (kind == Kind::FileExtended && f.size() > 2) {
      const std::string first = Trim(f[0]);
      if (first.empty()) {
        line.p = 2;
      } else if (IsWhole(first)) {
        line.p = first.size() <= 3 ? 2 : 1;
        if (first.size() > 3 && std::stoll(first.substr(0, 18)) < 1000) line.p = 2;
      }
    }
    const std::size_t n = f.size();
    if (kind == Kind::FileSimple && (n < 2 || n > 3)) return false;
    if (kind == Kind::FileExtended && (n < 2 || n > 8)) return false;
    if (kind == Kind::Pasted && n != 2) return false;
    const std::size_t p = static_cast<std::size_t>(line.p - 1);
    if (p + 1 >= n) return false;
    if (!IsWhole(Trim(f[p + 1])) || QuantityTooLarge(f[p + 1])) return false;
    const std::string& part = f[p];
    return !part.empty() && IsAsciiAlnum(part.front()) && IsAsciiAlnum(part.back());
  }

  // A line is echoed by its start: enough to find it in the list, and an
  // answer no longer than a page however long the line sent.
  static std::string Echoed(const std::string& text) {
    std::string start = xqel::Utf8Left(text, kEchoedChars);
    return start.size() < text.size() ? start + "\u2026" : start;
  }
  static constexpr std::size_t kEchoedChars = 80;

  static void Line(TxQELApplicationConnection& c, const char* name, const std::string& text) {
    c.XML_Write_ApplicationTagStart(name);
    c.XML_Write_Data(Echoed(text));
    c.XML_Write_ApplicationTagStop();
  }

  template <class Extra = void (*)()>
  void Error(TxQELApplicationConnection& c, const std::string& code, Extra extra = [] {}) {
    xqel::shop::WriteMsgToUser(c, "icon_attention", "", "~ShopImport_Error" + code);
    extra();
    WriteTexts(c, "~ShopImport_Error" + code);
  }

  void WriteTexts(TxQELApplicationConnection& c, const std::string& extraKey) {
    std::string keys = kFormKeys;
    if (!extraKey.empty()) keys += "|" + extraKey;
    QEL3Utils::WriteTranslations(this, c, keys, '|', "PROGRAM", Get_xQELLanguage());
  }

  std::vector<std::string> headerTexts_;
};

}  // namespace

void QEL3WebShopImportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopImportV1Service>("QEL3WebShopImportV1", request, answer);
}
