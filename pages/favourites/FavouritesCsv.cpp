/*
 * Writes the user's favourites as a CSV download, imports such a file, and renames or deletes a
 * single favourite. An import passes one vector of TLine through its stages: the dialect is
 * detected, the lines are split and checked, ErrorText lists the reported ones, and Import sends
 * those with Status 0 or 3. CheckParts and CheckExisting skip lines already marked, so their order
 * decides which finding a line keeps. File import and single update both send an ImportData tree
 * to QEL3DBFavImportV1; export and import read the stored favourites through FavouriteTable.
 */
#include "pages/favourites/FavouritesCsv.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "framework/DatabaseBusy.h"
#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "nlohmann/json.hpp"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/OrderForm.h"
#include "support/PortalInfo.h"
#include "support/SaveFailure.h"
#include "support/Translation.h"

namespace xqel::favourites {

namespace {

// Occurrences of needle in line from its second character on.
std::size_t CountFromSecond(const std::string& line, const std::string& needle) {
  // The search goes on behind each hit, so hits never overlap. A separator in first place is not
  // counted: ";a;b" gives 1 for ";".
  std::size_t n = 0;
  if (needle.empty() || line.size() < 2) return 0;
  for (std::size_t pos = line.find(needle, 1); pos != std::string::npos; pos = line.find(needle, pos + needle.size()))
    ++n;
  return n;
}

}  // namespace

// Guesses separator and quote from the whole file. The separator is the one for which the most
// lines agree on the same number of occurrences, so a few stray commas in remarks do not outvote a
// regular ";". If no candidate occurs, Separator is not set here, and SplitFields takes an empty
// one as "one field per line".
TCsvDialect DetectDialect(const std::vector<std::string>& lines) {
  TCsvDialect d;
  // Candidates in the order of a sorted text list: TAB, ",", ";".
  std::size_t best = 0;
  for (const std::string sep : {"\t", ",", ";"}) {
    // Maps a number of occurrences to how many lines have it. For "a;b;c", "d;e;f" and "g,h;i;j"
    // the comma yields {1: 1} and the semicolon {2: 3}, so ";" wins with 3 lines against 1.
    std::map<std::size_t, std::size_t> linesWith;
    for (const auto& l : lines) {
      std::size_t n = CountFromSecond(l, sep);
      if (n > 0) ++linesWith[n];
    }
    // Only a strictly larger count replaces the best so far, so on a tie the earlier candidate
    // stays: TAB before ",", and "," before ";".
    for (const auto& [n, count] : linesWith)
      if (count > best) best = count, d.Separator = sep;
  }
  // A quote counts only where it stands on both sides of the separator, as in "a";"b", so an
  // apostrophe inside a word is no evidence. This needs the separator found above. On a tie the
  // double quote stays, being tried first.
  std::size_t bestQuote = 0;
  for (char q : {'"', '\''}) {
    const std::string needle = std::string(1, q) + d.Separator + std::string(1, q);
    std::size_t count = 0;
    for (const auto& l : lines) count += CountFromSecond(l, needle);
    if (count > bestQuote) bestQuote = count, d.Quote = q;
  }
  return d;
}

// Walks the line once and returns at least one field, even for an empty line; a separator at the
// end adds an empty last field. With ";" and the double quote, the line "a;b";c gives the two
// fields a;b and c.
std::vector<std::string> SplitFields(const std::string& line, const TCsvDialect& d) {
  std::vector<std::string> fields;
  if (d.Separator.empty()) {
    fields.push_back(xqel::Trim(line));
    return fields;
  }
  std::size_t i = 0;
  while (true) {
    std::string field;
    while (i < line.size() && line[i] == ' ') ++i;
    // A quote opens a quoted field only at the field's start, after blanks. Inside it separators
    // are plain text and a doubled quote stands for one; without a closing quote the field runs to
    // the end of the line.
    if (d.Quote && i < line.size() && line[i] == d.Quote) {
      ++i;
      while (i < line.size()) {
        if (line[i] == d.Quote) {
          if (i + 1 < line.size() && line[i + 1] == d.Quote) {
            field.push_back(d.Quote);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(line[i++]);
      }
    }
    // Text between a closing quote and the next separator is kept and joined to the field.
    // Starting the search at i, behind the quoted part, keeps separators inside the quotes from
    // splitting it.
    std::size_t next = line.find(d.Separator, i);
    field += line.substr(i, next == std::string::npos ? std::string::npos : next - i);
    fields.push_back(xqel::Trim(field));
    if (next == std::string::npos) break;
    i = next + d.Separator.size();
  }
  return fields;
}

}  // namespace xqel::favourites

namespace {

using xqel::favourites::TCsvDialect;

// The order is that of the columns which the export writes below these captions: CUSTNO_, PARTNO_,
// ID1_, ID2_, REMARK_. A change in one list needs the same change in the other.
constexpr const char* kCaptionKeys = "~M_SonderTN1;~Teilenummer;~Identcode1;~Identcode2;~remarks";
constexpr const char* kImportPageKeys =
    "~ImportFavorites|~ShopImport_Opt1_Start|~M_SonderTN1|~Teilenummer|~Identcode1|~Identcode2|~remarks|~Close|"
    "~FavImportError1|~FavImportError2|~FavImportError3|~FavImportError4|~Error|~OverwriteFavs|"
    "~delFavsBeforeImport|~ShopImport_Orvex2|~ShopImport_OrvexS1A|~ShopImport_OrvexS2A|~ShopImport_OrvexS3A|"
    "~ShopImport_OrvexS4A|~ShopImport_OrvexS5A|~ShopImport_Custom5|~ShopImport_Custom6|~FileFormats";

// What a file holding a zero byte is told (group "PROGRAM").
constexpr const char* kImportZeroByte = "~ImportZeroByte";

// An empty role counts as anonymous, so a portal user whose role could not be found is refused
// like a guest.
bool AnonymousOrNoRole(const std::string& role) {
  return role.empty() || xqel::IEquals(role, "Anonymous") || xqel::IEquals(role, "AnonymousLight");
}

// A name made valid as a file name: characters a file name cannot hold become "_".
std::string ValidFileName(const std::string& name) {
  // Works byte by byte. The cast to unsigned matters where char is signed: the bytes of UTF-8
  // letters would otherwise be negative, count as below 32 and turn into "_".
  std::string out = name;
  for (char& ch : out)
    if (std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos || static_cast<unsigned char>(ch) < 32)
      ch = '_';
  return out;
}

// The download: into the framework's stream when the request carries one,
// else straight into the browser's response.
void Download(TxQELService& service, TxQELApplicationConnection& c, const std::string& name,
              const std::string& bytes) {
  // The response may be null. The headers are set whenever there is one, even if the bytes then go
  // into the stream; the units Mime and AsFileAttachment are written in every case, so that the
  // caller learns type and name.
  TJASPMTSObject* response = xQELServerObject_Wrapper(service.Get_xQELServerObject());
  if (response) {
    response->SuppressPragma = true;
    response->SuppressCacheControl = true;
    response->AddHeader("Pragma", "");
    response->AddHeader("Cache-Control", "private");
    response->AddHeader("Expires", "-1");
  }
  if (auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream")) {
    stream->Write(bytes.data(), bytes.size());
  } else if (response) {
    response->AddContentDisposition("attachment", name);
    response->BinaryWrite("text/plain", bytes);
  }
  c.XML_Write_ApplicationUnitWStr("Mime", "text/plain");
  c.XML_Write_ApplicationUnitWStr("AsFileAttachment", name);
}

// The two leading bytes are the byte-order mark of little-endian UTF-16. The import looks for such
// a mark first, so an exported file can be read back without guessing its encoding.
std::string Utf16File(const std::string& utf8) { return "\xFF\xFE" + xqel::Utf16ToLEBytes(xqel::Utf8ToUtf16(utf8)); }

// Favourites count as read only for "1", "-1" or "true" in any case; every other value, the empty
// one included, leaves them writable.
bool FavsReadOnly(const TxQELFile& settings) {
  const std::string v = settings.ReadSimple("CustNoReadOnly");
  return xqel::IEquals(v, "1") || xqel::IEquals(v, "-1") || xqel::IEquals(v, "true");
}

// Opens the caller's data set on the stored favourites and returns the same object. The data set
// keeps a pointer to master, so master must live as long as the data set is used. Connection,
// service name and callback are set before Open, which needs them to fetch the data.
TxQELCustomDataSet& FavouriteTable(TxQELDataSet& ds, const TxQELApplicationConnection& master) {
  ds.MasterConnection = &master;
  ds.xQELDBService = "QEL3DBFavoritesV1";
  ds.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("WantedOperation", "giveFavTable");
  };
  ds.Open();
  return ds;
}

// ---- export ------------------------------------------------------------------

class TQEL3WebFavExportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebFavExportV1DataModule() : TxQELCustomDataModule("QEL3WebFavExportV1") {
    xQELAdministration.ApplicationName = "QEL3WebFavExportV1";
  }
};

class TQEL3WebFavExportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebFavExportV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TxQELDataSet ds;
    FavouriteTable(ds, c);
    std::vector<std::string> captions = xqel::catalog::TranslateKeys(*this, kCaptionKeys, "PROGRAM");
    // Guarantees five captions, so that the heading line has as many columns as the data lines
    // even if fewer texts came back.
    captions.resize(5);
    // Puts every field in double quotes, joins them with TABs and ends the line with CRLF. It
    // escapes nothing itself; data fields go through EscapeExportFields first.
    auto line = [](const std::vector<std::string>& fields) {
      std::string out;
      for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\t\"" : "\"") + fields[i] + "\"";
      return out + "\r\n";
    };
    std::string text = line(captions);
    bool quoteFound = false, tabFound = false;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::vector<std::string> fields;
      for (const char* f : {"CUSTNO_", "PARTNO_", "ID1_", "ID2_", "REMARK_"})
        fields.push_back(ds.FieldByName(f).AsString());
      bool quote = false, tab = false;
      EscapeExportFields(fields, '"', '\t', quote, tab);
      // The two flags are fresh for each row and gathered here over the whole table, because the
      // advice line below the data is written once for the file.
      quoteFound = quoteFound || quote;
      tabFound = tabFound || tab;
      text += line(fields);
    }
    // The advice line appears only if a TAB was found in some field; the quote is named in it only
    // if quotes were found as well. Two texts are forced by resize, so that both indexes are
    // valid.
    if (tabFound) {
      std::vector<std::string> advice =
          xqel::catalog::TranslateKeys(*this, "~ShpExpReplCharsAdvice;~ShpExpFieldsMarkedWith", "PROGRAM");
      advice.resize(2);
      text += advice[0] + " \t ";
      if (quoteFound) text += "\" ";
      text += " ." + advice[1] + "***";
    }
    Download(*this, c, ValidFileName("Favorites") + ".csv", Utf16File(text));
  }
};

// ---- import ------------------------------------------------------------------

struct TLine {
  std::string CustNo, PartNo, Id1, Id2, Remark;
  // True puts the line into the error text. It is separate from Status because a line with Status
  // 3 is both listed and sent, while a heading line with Status 5 is left out without a word.
  bool Reported = false;
  // 0 new, sent as Insert; 1 wrong number of fields; 2 unknown part number; 3 customer number
  // stored with other data, sent as Update; 4 already stored; 5 heading line; 6 customer number
  // more than once in the file. ErrorText uses 1 to 6 as the index of its headings, so the numbers
  // and that key list belong together.
  int Status = 0;
};

class TQEL3WebFavImportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebFavImportV1DataModule() : TxQELCustomDataModule("QEL3WebFavImportV1") {
    xQELAdministration.ApplicationName = "QEL3WebFavImportV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebFavImportV1\\xQEL.sxt";
  }
};

class TQEL3WebFavImportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebFavImportV1DataModule>();
  }

  // Sorts out the repeated requests before it imports: first a kept result shown again, then a
  // file whose token was used before. Only after both does ImportFile run, and its outcome in
  // imported_ decides what becomes of the token.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebFavImportV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    // The result of a browser's post, shown again (Back, a reload): nothing is imported again.
    if (QEL3Utils::WriteKeptPostResult(this, c)) {
      // A refused repost keeps only its message: the page's own texts come with every showing.
      QEL3Utils::WriteTranslations(this, c, kImportPageKeys, '|', "PROGRAM", "");
      return QEL3Utils::WriteRepostToken(this, c);
    }
    const bool browserPost = QEL3Utils::IsBrowserFormPost(c);
    // The file's token, given back unless the import ran, so that a file
    // refused (a held database, a full disk) may be sent again.
    std::optional<QEL3Utils::TFormMark> mark;
    // A call that is no browser post gets a mark only if it brings a file in the unit FavCSVFile;
    // without one the page is merely being shown and there is no token to use up.
    if (browserPost || !c.XML_Read_ApplicationUnitWStr("FavCSVFile").empty()) mark.emplace(this, c);
    if (mark && mark->SentBefore()) {
      // A file sent a second time is not imported again.
      QEL3Utils::RedirectAfterRepost(this, c, {});
      QEL3Utils::WriteRepostRefused(c);
      return QEL3Utils::WriteTranslations(this, c, std::string(kImportPageKeys) + "|" + QEL3Utils::kRepostRefusedKey,
                                          '|', "PROGRAM", "");
    }
    // Cleared before the run and set only at the end of a successful Import. Every other way out
    // of ImportFile, such as a refusal, a zero byte or a failed save, thus leaves it false and the
    // token is given back.
    imported_ = false;
    ImportFile(c, dm);
    if (mark && imported_) mark->Done();
    if (mark && !imported_) mark->Failed();
    // A browser's post is answered by the address of its result, so that a
    // reload or Back shows the result instead of importing again.
    if (browserPost) return QEL3Utils::RedirectAfterPost(this, c, {}, QEL3Utils::AnswerUnits(c, {}));
    QEL3Utils::WriteRepostToken(this, c);
  }

 private:
  // Runs the import from the rights check to the page texts. The rights are checked before the
  // file is read, and the errors are worked out before Import, so the list describes the
  // favourites as they were before the change.
  void ImportFile(TxQELApplicationConnection& c, TQEL3WebFavImportV1DataModule& dm) {
    // A refused import says so, so that the page never reports it as done.
    if (xQELRuntimeModus_OnlineWithPortal()) {
      std::string userId, role;
      QEL3DatPortInfoV1_GetPortalUserIdAndRoles(userId, role, &c);
      if (AnonymousOrNoRole(role)) return Refused(c, "anonymous user");
    }
    if (FavsReadOnly(dm.xQELFile)) return Refused(c, "read only");

    std::string file = c.XML_Read_ApplicationUnitWStr("FavCSVFile");
    // An uploaded file comes as the bytes the browser sent (UTF-16 too).
    if (TJASPMTSObject* response = xQELServerObject_Wrapper(Get_xQELServerObject())) {
      const std::string raw = response->FormItem("FavCSVFile");
      // An empty form field leaves the unit's text in place, so a file handed over without a
      // browser upload still counts.
      if (!raw.empty()) file = raw;
    }
    // Read as the exports write: a byte-order mark, else UTF-8 where the
    // bytes are UTF-8 and ANSI elsewhere.
    file = xqel::DecodeTextBytes(file);
    // A zero byte is in no text of an import (a file in UTF-16 without a
    // byte-order mark is full of them): refused in words, never read cut short.
    if (file.find('\0') != std::string::npos) {
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", kImportZeroByte);
      return QEL3Utils::WriteTranslations(this, c, std::string(kImportPageKeys) + "|" + kImportZeroByte, '|',
                                          "PROGRAM", "");
    }
    // A ticked HTML checkbox without a value of its own sends "on" and an unticked one sends
    // nothing, so a missing unit means false.
    const bool overwrite = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("overwriteFavs"), "on");
    const bool delBefore = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("delFavsBeforeImport"), "on");

    std::vector<std::string> rawLines = JStrToStringList(JNormalizeLF_to_CRLFW(file), "\r\n");
    // Blanks only: a TAB at the end of a line is the separator before an empty field.
    for (auto& l : rawLines) {
      // A line of blanks only has no first character to keep and becomes empty; the test also
      // keeps npos out of substr. For "  a;b " first is 2 and the last character is at 4, so 3
      // characters remain: "a;b".
      const auto first = l.find_first_not_of(' ');
      l = first == std::string::npos ? std::string() : l.substr(first, l.find_last_not_of(' ') - first + 1);
    }
    const TCsvDialect dialect = xqel::favourites::DetectDialect(rawLines);
    std::vector<TLine> lines;
    for (const auto& raw : rawLines) {
      std::vector<std::string> f = xqel::favourites::SplitFields(raw, dialect);
      TLine l;
      // Customer number, part number and first id must be there; second id and remark may be
      // missing. Fields beyond the fifth are an error only if one holds text, so "C1;P1;X;;;;"
      // with its seven fields passes, as a spreadsheet may add empty columns.
      if (f.size() < 3) {
        l.Status = 1;
      } else if (f.size() > 5 && std::any_of(f.begin() + 5, f.end(), [](const std::string& v) { return !v.empty(); })) {
        l.Status = 1;
      }
      // Pads a short line with empty fields, since f[0] to f[4] are read next even for a line
      // already marked wrong.
      f.resize(std::max<std::size_t>(f.size(), 5));
      l.CustNo = f[0], l.PartNo = f[1], l.Id1 = f[2], l.Id2 = f[3], l.Remark = f[4];
      l.Reported = l.Status == 1;
      lines.push_back(std::move(l));
    }
    // Compares each line with all earlier ones. When customer numbers match and the later line is
    // still at 0, both get 6, so neither is imported: of the numbers A, B, A only B stays at 0.
    // The earlier line is overwritten whatever its Status, which also catches the third of three
    // equal numbers.
    for (std::size_t b = 0; b < lines.size(); ++b)
      for (std::size_t a = 0; a < b; ++a)
        if (lines[a].CustNo == lines[b].CustNo && lines[b].Status == 0) {
          lines[a].Status = lines[b].Status = 6;
          lines[a].Reported = lines[b].Reported = true;
        }
    // The part check comes first, so that a line with an unknown part is never turned into an
    // update. The comparison with stored favourites is left out if these are to be deleted first;
    // the remaining lines then all go as Insert.
    CheckParts(c, lines);
    if (!delBefore) CheckExisting(c, lines);

    const std::string errors = ErrorText(lines, dialect);
    c.XML_Write_ApplicationUnitWStr("LinesWithErrorAsString", errors);
    // The error file goes only into a stream the framework supplies; the page itself lists the lines.
    if (!errors.empty() && c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream"))
      Download(*this, c, ValidFileName("ImportErrors") + ".csv", Utf16File(errors));

    std::string keys = kImportPageKeys;
    // Import is called even if no line is left to send, since the wish to delete the old
    // favourites first is passed on there. Its failure text joins the keys, which is why the
    // translations are written after it.
    if (!lines.empty()) {
      if (const char* failure = Import(c, lines, overwrite, delBefore)) keys += std::string("|") + failure;
    }
    QEL3Utils::WriteTranslations(this, c, keys, '|', "PROGRAM", "");
    c.XML_Write_ApplicationUnitWStr("MsgBoxId", c.XML_Read_ApplicationUnitWStr("MsgBoxId"));
    c.XML_Write_ApplicationUnitWStr("ModalGreyId", c.XML_Read_ApplicationUnitWStr("ModalGreyId"));
  }

  void Refused(TxQELApplicationConnection& c, const std::string& reason) {
    c.XML_Write_ApplicationUnitWStr("ImportRefused", reason);
  }

  // Asks for all part numbers of the file in one call, joined with ";", instead of one call per
  // line. The answer is put into a set in upper case and looked up the same way, so ab1 in the
  // file matches AB1.
  void CheckParts(TxQELApplicationConnection& c, std::vector<TLine>& lines) {
    std::string list;
    for (const auto& l : lines) list += l.PartNo + ";";
    TxQELApplicationConnection call(&c);
    call.Set_xQELReceiver("QEL3DBPartStringsV1");
    call.XML_Write_ApplicationUnitWStr("PartTheme", "PartNo");
    call.XML_Write_ApplicationUnitWStr("PartNo", list);
    std::set<std::string> known;
    if (call.XML_Execute())
      for (const auto& p : xqel::Split(call.XML_Read_ApplicationUnitWStr("PartResult"), ";"))
        if (!p.empty()) known.insert(xqel::AsciiUpper(p));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto& l = lines[i];
      if (l.Status != 0 || known.count(xqel::AsciiUpper(l.PartNo))) continue;
      // Only the first line can be a heading: if its part number is unknown and does not read as a
      // number, it is dropped silently with Status 5. An unknown 4711 in the first line is taken
      // for data and reported with Status 2.
      if (i == 0 && !xqel::StrToInt(l.PartNo)) {
        l.Status = 5;
      } else {
        l.Status = 2;
        l.Reported = true;
      }
    }
  }

  // Reads the stored favourites once and marks the lines with the same customer number. After the
  // first match Status is no longer 0, so a later row cannot change the finding.
  void CheckExisting(TxQELApplicationConnection& c, std::vector<TLine>& lines) {
    TxQELDataSet ds;
    FavouriteTable(ds, c);
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const std::string custNo = ds.FieldByName("CUSTNO_").AsString();
      for (auto& l : lines) {
        if (l.Status != 0 || l.CustNo != custNo) continue;
        // Part number and both ids decide between 3 and 4; the remark is not compared.
        const bool differs = l.Id1 != ds.FieldByName("ID1_").AsString() || l.Id2 != ds.FieldByName("ID2_").AsString() ||
                             l.PartNo != ds.FieldByName("PARTNO_").AsString();
        l.Status = differs ? 3 : 4;
        l.Reported = true;
      }
    }
  }

  // Groups the reported lines by Status, each group under its translated heading, and writes them
  // with the file's own separator and quote. The result is empty if nothing was reported, which
  // ImportFile uses to skip the error file.
  std::string ErrorText(const std::vector<TLine>& lines, const TCsvDialect& d) {
    std::vector<std::string> headings = xqel::catalog::TranslateKeys(
        *this, "~FavImportError1;~FavImportError2;~FavImportError3;~FavImportError4;~FavImportError5;~FavImportError6",
        "PROGRAM");
    headings.resize(6);
    const std::string q = d.Quote ? std::string(1, d.Quote) : std::string();
    std::string text;
    for (int status = 1; status <= 6; ++status) {
      bool any = false;
      for (const auto& l : lines) {
        if (l.Status != status || !l.Reported) continue;
        if (!any) text += headings[status - 1] + "\r\n";
        any = true;
        text += q + l.CustNo + q + d.Separator + q + l.PartNo + q + d.Separator + q + l.Id1 + q + d.Separator + q +
                l.Id2 + q + d.Separator + q + l.Remark + q + "\r\n";
      }
      // An empty line parts one group from the next; the group of Status 6 is the last and needs
      // none.
      if (any && status < 6) text += "\r\n";
    }
    return text;
  }

  // The text key of an import that failed and kept nothing, else nullptr.
  const char* Import(TxQELApplicationConnection& c, const std::vector<TLine>& lines, bool overwrite, bool delBefore) {
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DBFavImportV1");
    call.XML_Write_ApplicationUnitWStr("OverwriteFavs", JBoolToString(overwrite));
    call.XML_Write_ApplicationUnitWStr("delFavsBeforeImport", JBoolToString(delBefore));
    call.XML_Write_ApplicationTagStart("ImportData");
    // Status 0 fills the group Insert and Status 3 the group Update; other lines are not sent.
    // Both groups are written even if empty, and whether updates may replace stored data is left
    // to the receiver through OverwriteFavs.
    for (const auto& [group, status] : {std::pair<const char*, int>{"Insert", 0}, {"Update", 3}}) {
      call.XML_Write_ApplicationTagStart(group);
      for (const auto& l : lines) {
        if (l.Status != status) continue;
        call.XML_Write_ApplicationTagStart("Fav", true);
        call.XML_Write_ApplicationAttribute("PartNo", l.PartNo);
        call.XML_Write_ApplicationAttribute("CustPartNo", l.CustNo);
        call.XML_Write_ApplicationAttribute("Id1", l.Id1);
        call.XML_Write_ApplicationAttribute("Id2", l.Id2);
        call.XML_Write_ApplicationAttribute("Remarks", l.Remark);
        call.XML_Write_ApplicationTagStop();
      }
      call.XML_Write_ApplicationTagStop();
    }
    call.XML_Write_ApplicationTagStop();
    if (!call.XML_Execute()) {
      // The import is one transaction: a failed one (a full disk) kept
      // nothing, and the page says so instead of counting changes.
      const char* key = QEL3Utils::SaveFailureKey(call.Get_Err());
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", key);
      return key;
    }
    // A refusal by the receiver is no failure of the call: the reason goes to the page, nullptr is
    // returned and imported_ stays false. A finished import sets imported_ even if ChangedRows is
    // 0.
    if (call.XML_Read_ApplicationUnitWStr("result") == "refused")
      Refused(c, call.XML_Read_ApplicationUnitWStr("RefusedReason"));
    else {
      c.XML_Write_ApplicationUnitInt("ChangedRows", call.XML_Read_ApplicationUnitInt("ChangedRows", 0));
      imported_ = true;
    }
    return nullptr;
  }

  bool imported_ = false;
};

// ---- single update ---------------------------------------------------------------

class TQEL3WebUpdateFavV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebUpdateFavV1DataModule() : TxQELCustomDataModule("QEL3WebUpdateFavV1") {
    xQELAdministration.ApplicationName = "QEL3WebUpdateFavV1";
  }
};

class TQEL3WebUpdateFavV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebUpdateFavV1DataModule>();
  }

  // Renames or deletes one favourite and answers in JSON. An operation other than exactly "Update"
  // or "Delete" ends without any answer.
  void Execute(TxQELApplicationConnection& c) override {
    const std::string op = c.XML_Read_ApplicationUnitWStr("wantedOperation");
    if (op != "Update" && op != "Delete") return;
    const std::string newName = c.XML_Read_ApplicationUnitWStr("newFavName");
    const std::string key = c.XML_Read_ApplicationUnitWStr("keyToFindName");
    const std::string itemId = c.XML_Read_ApplicationUnitWStr("FavItemId");
    long long changed = 0;
    const char* failure = nullptr;
    // A rename needs the key and a new name, a deletion only the key. If one is missing nothing is
    // sent, changed stays 0 and the answer carries ErrorCode "1".
    if ((op == "Update" && !newName.empty() && !key.empty()) || (op == "Delete" && !key.empty())) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELSender(ServiceName());
      call.Set_xQELReceiver("QEL3DBFavImportV1");
      call.XML_Write_ApplicationUnitWStr("DBServiceRequest", _GetDataAsXML);
      call.XML_Write_ApplicationUnitWStr("OverwriteFavs", "-1");
      call.XML_Write_ApplicationUnitWStr("delFavsBeforeImport", "0");
      call.XML_Write_ApplicationUnitWStr("updateCustPartNo", "-1");
      call.XML_Write_ApplicationTagStart("ImportData");
      // The operation itself names the group here, where the file import writes Insert and Update,
      // and the favourite is found by its key instead of its customer number.
      call.XML_Write_ApplicationTagStart(op);
      call.XML_Write_ApplicationTagStart("Fav", true);
      call.XML_Write_ApplicationAttribute("key", key);
      call.XML_Write_ApplicationAttribute("CustPartNo", newName);
      call.XML_Write_ApplicationTagStop();
      call.XML_Write_ApplicationTagStop();
      call.XML_Write_ApplicationTagStop();
      if (call.XML_Execute()) changed = call.XML_Read_ApplicationUnitInt("ChangedRows", 0);
      else failure = QEL3Utils::SaveFailureKey(call.Get_Err());
      // Noted only when rows really changed, so a call that found no favourite does not count as a
      // stored change.
      if (changed > 0) xqel::NoteRunChangeStored();
    }
    // An update that changed nothing says so (ErrorCode "1"); one that could
    // not be saved (a full disk) says why, in the user's language.
    nlohmann::json answer = {{"ErrorCode", failure ? "2" : changed > 0 ? "0" : "1"},
                             {"newCustPartNo", newName},
                             {"FavItemId", itemId}};
    if (failure) answer["ErrorText"] = xqel::catalog::TranslateKeys(*this, failure, "PROGRAM").at(0);
    c.XML_Write_ApplicationTagStart("ResultJSON");
    c.XML_Write_Data(answer.dump(-1, ' ', true));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

// The name given here and in the two functions below is the same as the ApplicationName of the
// service's data module; keep them equal when renaming.
void QEL3WebFavExportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebFavExportV1Service>("QEL3WebFavExportV1", request, answer);
}
void QEL3WebFavImportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebFavImportV1Service>("QEL3WebFavImportV1", request, answer);
}
void QEL3WebUpdateFavV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebUpdateFavV1Service>("QEL3WebUpdateFavV1", request, answer);
}
