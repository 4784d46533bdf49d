/*
 * Answers a bulk part query with one TLocalObject per request: ReadQuery turns the XML into
 * records and a sorted index of their part numbers, Refusal checks them, Run fills them, and
 * WriteAnswer writes them in record order. Run describes each database lookup as a TLookup, and
 * RunLookup executes it. The first column of every lookup is the part number, which the index
 * leads back to the records that carry it. When all parts are asked for, there are no records at
 * first; rows that hold a wanted value create them.
 */
#include "catalog/periphery/QEL3DatPartInfoV1.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>

#include "catalog/DBService.h"
#include "catalog/periphery/QEL3DatPartInfoV1Utils.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"

namespace {

using namespace xqel::catalog;

// The fact codes in answer order.
enum TFact { fC, fK, fP, fA, fD, fPIC, fSIG, fSYM, fCTX, fBNN, fME, fSTX, fPD, fT, kFactCount };
// Matched to TFact by position, so both lists must change together. The same codes are read as
// attribute names from the query and written as attribute names in the answer.
const std::array<const char*, kFactCount> kFactCodes = {"C",   "K",   "P",  "A",   "D",  "PIC", "SIG",
                                                        "SYM", "CTX", "BNN", "ME", "STX", "PD",  "T"};

// Also bounds the place holders of a lookup, since each distinct listed number takes one. The
// refusal text spells the number out separately.
constexpr std::size_t kMaxParts = 1000;
constexpr const char* kCRLF = "\r\n";

using TWanted = std::array<bool, kFactCount>;

struct TDocFile {
  std::string LngId, Name, Title, Date;
};

// One part element of the query and its answer. Two elements with the same number stay two
// records, each with its own ids and wanted facts. A wanted fact that no row supplies keeps its
// empty value.
struct TPart {
  TWanted Wanted{};
  std::string No, Id1, Id2, Pos;
  std::array<std::string, kFactCount> Values;
  std::vector<TDocFile> Docs;
  bool WantsAny(const std::vector<TFact>& facts) const {
    for (TFact f : facts)
      if (Wanted[f]) return true;
    return false;
  }
};

// Each data set holds the address of its connection, so the connection is declared first: it is
// then constructed before the data set and destroyed after it.
class TQEL3DatPartInfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatPartInfoV1DataModule() : TxQELCustomDataModule("QEL3DatPartInfoV1") {}
  TxQELDataConnection ConnQEL3Run{"QEL3Run"};
  TxQELDataSetDirect DSQEL3Run{&ConnQEL3Run};
  TxQELDataConnection ConnBxh{"CamosRun"};
  TxQELDataSetDirect DSBxh{&ConnBxh};
};

// The last-write time of a file in UTC as "YYYY.MM.DD hh:mm:ss"; empty when
// the file cannot be read.
std::string FileDate(const std::string& path) {
  struct stat st {};
  // Anything but a regular file, a directory for instance, counts as unreadable.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::tm tm{};
  if (!gmtime_r(&st.st_mtime, &tm)) return {};
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024.01".
  std::snprintf(buf, sizeof buf, "%4.4d.%2.2d.%2.2d %2.2d:%2.2d:%2.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

class TLocalObject {
 public:
  TLocalObject(TxQELApplicationConnection& c, TQEL3DatPartInfoV1DataModule& dm, std::string subsetId)
      : c_(c), dm_(dm), subsetId_(std::move(subsetId)) {}

  void ReadQuery(const std::string& xml);
  // The refusal of the query, empty when it is accepted.
  std::string Refusal() const;
  void Run();
  void WriteAnswer();

 private:
  struct TLookup {
    std::vector<TFact> facts;
    TxQELDataSetDirect* dataSet;
    std::string head;            // the statement before the part-number condition
    std::string allPartsFilter;  // how the list joins on (" WHERE " or " AND ") + column
    // Bound ahead of the part numbers, so any place holder in head must come before the
    // part-number condition.
    xqel::Params params;
    // Sets the values of one record from the current row; answers whether a
    // wanted value was found (a record of the all-parts mode needs one).
    std::function<bool(TPart&, const TxQELCustomDataSet&)> apply;
  };
  void RunLookup(const TLookup& lookup);
  TPart& NewRecord(const std::string& no);

  TxQELApplicationConnection& c_;
  TQEL3DatPartInfoV1DataModule& dm_;
  std::string subsetId_;
  // In the all-parts mode these are the only source of wanted facts; for listed parts they are the
  // starting point that an attribute can override.
  TWanted defaults_{};
  bool allParts_ = false;
  // Only ever appended to, because index_ refers to records by position. Positions survive a
  // reallocation of the vector, references do not.
  std::vector<TPart> parts_;
  TFastStringList index_{true};
};

bool NonBlank(const xqel::xml::Node& n, const char* attr) { return !JIsWhiteW(n.Attr(attr)); }

void TLocalObject::ReadQuery(const std::string& xml) {
  // A blank query is no error: it leaves no records, so Run does nothing and the answer holds an
  // empty parts element.
  if (JIsWhiteW(xml)) return;
  auto doc = xqel::xml::Parse(xml);
  if (!doc) throw ExQELError(500, "LoadXML failed");
  if (auto d = xqel::xml::SelectNode(doc.get(), "/query/defaults"))
    for (std::size_t f = 0; f < kFactCount; ++f) defaults_[f] = NonBlank(d, kFactCodes[f]);
  auto parts = xqel::xml::SelectNode(doc.get(), "/query/parts");
  // The all attribute wins over any part elements listed beside it, which are then not read.
  if (parts && NonBlank(parts, "all")) {
    allParts_ = true;
    return;
  }
  for (const auto& p : xqel::xml::SelectNodes(doc.get(), "/query/parts/part")) {
    TPart part;
    part.Wanted = defaults_;
    // An attribute that is present decides even when blank. With K="X" in the defaults, a part
    // with K="" does not want K, while a part without the attribute does.
    for (std::size_t f = 0; f < kFactCount; ++f)
      if (p.HasAttr(kFactCodes[f])) part.Wanted[f] = NonBlank(p, kFactCodes[f]);
    part.No = p.Attr("no");
    part.Id1 = p.Attr("id1");
    part.Id2 = p.Attr("id2");
    part.Pos = p.Attr("pos");
    // Must run before the push_back: the size is then the position the record is about to get, and
    // part.No has not been moved away yet.
    index_.Add(part.No, parts_.size());
    parts_.push_back(std::move(part));
  }
  // Add only appends, and the binary search in RunLookup needs the sorted order.
  index_.Sort();
}

std::string TLocalObject::Refusal() const {
  // In the all-parts mode RunLookup copies only Values from its probe to the new record, so a
  // document list has no way into the answer.
  if (allParts_ && defaults_[fPD]) return "Combination of <parts all=\"X\"> and <defaults PD=\"X\"> not allowed";
  if (parts_.size() > kMaxParts) return "Please specify at most 1000 parts per request";
  return {};
}

// Keeps the index sorted while rows are still being read, so a later row with the same number
// finds this record instead of making a second one. The returned reference holds only until the
// next call, which may reallocate parts_.
TPart& TLocalObject::NewRecord(const std::string& no) {
  TPart part;
  part.Wanted = defaults_;
  part.No = no;
  index_.InsertSorted(no, parts_.size());
  parts_.push_back(std::move(part));
  return parts_.back();
}

void TLocalObject::RunLookup(const TLookup& lookup) {
  bool wantedInDefaults = false;
  for (TFact f : lookup.facts) wantedInDefaults = wantedInDefaults || defaults_[f];
  // Without a wanted default no row could create or fill a record, so the statement is not run.
  if (allParts_ && !wantedInDefaults) return;
  std::string sql = lookup.head;
  xqel::Params params = lookup.params;
  if (!allParts_) {
    // The set drops repeated numbers: records for A, A and B need two place holders, and the index
    // later spreads the row for A over both records.
    std::set<std::string> numbers;
    for (const auto& p : parts_)
      if (p.WantsAny(lookup.facts)) numbers.insert(p.No);
    if (numbers.empty()) return;
    // The numbers are bound, one place each, in one list.
    sql += lookup.allPartsFilter + " IN (" + Placeholders(numbers.size()) + ")";
    for (const auto& n : numbers) params.emplace_back(n);
  }
  TxQELCustomDataSet& rows = lookup.dataSet->Open(sql, params);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::string no = rows.Field(0).AsString();
    std::size_t i = 0;
    if (index_.FindFirstEqual(no, i)) {
      do {
        TPart& part = parts_[index_.Object(i)];
        // Checked per record, because the number may have been queried for another record with the
        // same number that wants different facts.
        if (part.WantsAny(lookup.facts)) lookup.apply(part, rows);
      } while (index_.FindNextEqual(i));
    } else if (allParts_) {
      // The probe lets apply judge the row before a record exists, so parts without any wanted
      // value stay out of the all-parts answer.
      TPart probe;
      probe.Wanted = defaults_;
      probe.No = no;
      if (lookup.apply(probe, rows)) {
        TPart& part = NewRecord(no);
        part.Values = probe.Values;
      }
    }
  }
}

void TLocalObject::Run() {
  if (parts_.empty() && !allParts_) return;
  // For lookups where the mere existence of a row is the fact; no column besides the part number
  // is read.
  const auto mark = [](TFact f) {
    return [f](TPart& p, const TxQELCustomDataSet&) {
      if (p.Wanted[f]) p.Values[f] = "X";
      return true;
    };
  };
  RunLookup({{fK}, &dm_.DSBxh, "SELECT PartNo FROM UT_CSL_PartNo_KnbName_StartClass", " WHERE PartNo", {}, mark(fK)});
  RunLookup({{fC}, &dm_.DSQEL3Run, "SELECT PARTNO_ FROM C_C_PARTNOCAD  WHERE ACTIVE_='X'", " AND PARTNO_", {}, mark(fC)});

  // The separators on both sides prevent partial hits: for subset 12 the mark ";12;" is found in
  // ";12;40;" but not in ";112;".
  const std::string accMark = ";" + subsetId_ + ";";
  // One joined row serves ten facts, so the statement runs once if any of them is wanted. The
  // language fills the place holder in the head.
  RunLookup({{fA, fD, fPIC, fSIG, fSYM, fCTX, fBNN, fME, fSTX, fT},
             &dm_.DSBxh,
             std::string("SELECT P.PARTNO_, P.TYPE_, P.HASDATASHEET_, P.HASACC_, P.PIC_, P.SIG_, P.SYM_, S.BNN_, S.CTX_, "
                         "S.ME_, S.STX_") +
                 kCRLF + "FROM R_PARTS P INNER JOIN R_PRODUCTSTRINGS S ON P.HASH_ = S.HASH_ WHERE S.LNGID_=?",
             " AND P.PARTNO_",
             {c_.Get_xQELLanguage()},
             [&accMark](TPart& p, const TxQELCustomDataSet& r) {
               bool found = false;
               // Stores only wanted facts, and reports the row as useful only if one of those is
               // not empty.
               auto set = [&](TFact f, std::string value) {
                 if (!p.Wanted[f]) return;
                 found = found || !value.empty();
                 p.Values[f] = std::move(value);
               };
               // A blank key yields an empty value rather than a path without a file name; a PIC_
               // of "AB" becomes "data/pic/AB.jpg".
               auto path = [&](const char* column, const char* folder, const char* ext) {
                 std::string key = r.FieldByName(column).AsString();
                 return JIsWhiteW(key) ? std::string() : std::string(folder) + key + ext;
               };
               set(fCTX, r.FieldByName("CTX_").AsString());
               set(fBNN, r.FieldByName("BNN_").AsString());
               set(fME, r.FieldByName("ME_").AsString());
               set(fSTX, r.FieldByName("STX_").AsString());
               set(fT, r.FieldByName("TYPE_").AsString());
               set(fD, JIsWhiteW(r.FieldByName("HASDATASHEET_").AsString()) ? "" : "X");
               set(fPIC, path("PIC_", "data/pic/", ".jpg"));
               set(fSIG, path("SIG_", "data/sig/", ".png"));
               set(fSYM, path("SYM_", "data/sym/", ".png"));
               set(fA, r.FieldByName("HASACC_").AsString().find(accMark) != std::string::npos ? "X" : "");
               return found;
             }});

  // False in the all-parts mode, as Refusal has ruled out PD among the defaults that records
  // created by the earlier lookups carry.
  bool anyPD = false;
  for (const auto& p : parts_) anyPD = anyPD || p.Wanted[fPD];
  // Document details need one row per document. When only the existence of documents matters,
  // DISTINCT reduces them to one row per part.
  const std::string docHead = anyPD ? std::string("SELECT PARTNO_, LNGID_, DOCNAME_, TXT_ FROM DO_PARTNODOC D") + kCRLF +
                                          "WHERE D.THEME_='PDF'"
                                    : std::string("SELECT DISTINCT PARTNO_ FROM DO_PARTNODOC D") + kCRLF +
                                          "WHERE D.THEME_='PDF'";
  const std::string wwwDir = xQELGetApplicationsWWW_DataDir();
  const bool allParts = allParts_;
  RunLookup({{fP, fPD}, &dm_.DSQEL3Run, docHead, " AND D.PARTNO_", {},
             [anyPD, allParts, &wwwDir](TPart& p, const TxQELCustomDataSet& r) {
               if (p.Wanted[fP]) p.Values[fP] = "X";
               if (anyPD && !allParts && p.Wanted[fPD]) {
                 TDocFile doc;
                 doc.LngId = r.FieldByName("LNGID_").AsString();
                 const std::string name = r.FieldByName("DOCNAME_").AsString();
                 // The answer names the file with backslashes, while the lookup on disk below
                 // builds its own path from the same parts.
                 doc.Name = "data\\doc_" + doc.LngId + "\\" + name;
                 doc.Title = r.FieldByName("TXT_").AsString();
                 // The language id as the table spells it (COLLATE NOCASE) finds
                 // the folder whatever the case of either.
                 doc.Date = FileDate(xqel::ResolveCaseInsensitive(
                     xqel::NormalizeSeparators(wwwDir + "/data/doc_" + doc.LngId + "/" + name)));
                 p.Docs.push_back(std::move(doc));
               }
               return p.Wanted[fP];
             }});
}

void TLocalObject::WriteAnswer() {
  c_.XML_Write_TagStart("response");
  c_.XML_Write_TagStart("parts");
  for (const auto& p : parts_) {
    c_.XML_Write_TagStart("part");
    c_.XML_Write_ApplicationAttribute("no", p.No);
    if (!JIsWhiteW(p.Id1)) c_.XML_Write_ApplicationAttribute("id1", p.Id1);
    if (!JIsWhiteW(p.Id2)) c_.XML_Write_ApplicationAttribute("id2", p.Id2);
    if (!JIsWhiteW(p.Pos)) c_.XML_Write_ApplicationAttribute("pos", p.Pos);
    // A wanted fact is written even when empty, so the caller can tell "asked, nothing found" from
    // "not asked". PD has no attribute; its result is the docs element.
    for (std::size_t f = 0; f < kFactCount; ++f)
      if (f != fPD && p.Wanted[f]) c_.XML_Write_ApplicationAttribute(kFactCodes[f], p.Values[f]);
    if (p.Wanted[fPD] && !p.Docs.empty()) {
      c_.XML_Write_TagStart("docs");
      for (const auto& d : p.Docs) {
        c_.XML_Write_TagStart("doc");
        c_.XML_Write_ApplicationAttribute("lngid", d.LngId);
        c_.XML_Write_ApplicationAttribute("name", d.Name);
        c_.XML_Write_ApplicationAttribute("title", d.Title);
        c_.XML_Write_ApplicationAttribute("date", d.Date);
        c_.XML_Write_TagStop();
      }
      c_.XML_Write_TagStop();
    }
    c_.XML_Write_TagStop();
  }
  c_.XML_Write_TagStop();
  c_.XML_Write_TagStop();
}

class TQEL3DatPartInfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatPartInfoV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatPartInfoV1DataModule>();
    // Checked before the query is read, so a database of another dialect never gets these
    // statements.
    if (dm.ConnQEL3Run.GetDataSetSubType() != kDialectDesktop) DialectNotSupported(dm.ConnQEL3Run.GetDataSetSubType());
    TLocalObject request(c, dm, PartNoSubsetID(*this));
    request.ReadQuery(c.XML_Read_ApplicationUnitWStr("xml"));
    // A refused query is answered with an error element in place of the response, and no lookup
    // runs.
    std::string error = request.Refusal();
    if (!error.empty()) {
      c.XML_Write_TagStart("error");
      c.XML_Write_Data(error + "\n");
      c.XML_Write_TagStop();
      return;
    }
    request.Run();
    request.WriteAnswer();
  }
};

}  // namespace

void QEL3DatPartInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatPartInfoV1Service>("QEL3DatPartInfoV1", request, answer);
}
