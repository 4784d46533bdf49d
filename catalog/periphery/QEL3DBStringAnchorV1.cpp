/*
 * Marks keywords in text by a greedy walk over blank-separated words. The callback loads the
 * keyword rows of one language into TAnchorKeywords and runs AnchorText on the single text or
 * AnchorList on the list; the results return in the same TLocalObject, which Execute then writes
 * to the answer. AnchorText extends a word group while LocatePartial finds a keyword that begins
 * with it, and FillTemplate renders a full match. The keyword index is built anew in each callback
 * run and does not change while texts are processed.
 */
#include "catalog/periphery/QEL3DBStringAnchorV1.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::catalog {

// The parameter has been moved from, so the body reads only rows_. Each index entry carries its
// row number, which keeps the table order known although the index is sorted by keyword.
TAnchorKeywords::TAnchorKeywords(std::vector<TAnchorKeyword> rows) : rows_(std::move(rows)) {
  sorted_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) sorted_.emplace_back(rows_[i].Keyword, static_cast<int>(i));
  std::sort(sorted_.begin(), sorted_.end());
}

// The search key pairs the prefix with -1, below every real row number, so a keyword equal to the
// prefix is not skipped. With "screw nut" in row 0 and "screw" in row 2, the prefix "screw" meets
// both and yields 0.
int TAnchorKeywords::LocatePartial(const std::string& prefix) const {
  // Keywords with the prefix stand together in the sorted index; the first
  // of them in table order is the one a locate on the table finds.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(prefix, -1));
  int best = -1;
  for (; it != sorted_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    if (best < 0 || it->second < best) best = it->second;
  return best;
}

namespace {

// Escaping follows the filling, so quotes and line ends that come from the term or the explanation
// are covered too. The CR LF pair must be replaced before its single characters, or one line end
// would give two breaks.
std::string FillTemplate(const TAnchorKeyword& row, const std::string& term) {
  std::string s = JStringReplaceW(row.Use, "%s1", term);
  s = JStringReplaceW(s, "%s2", row.Explanation);
  s = JStringReplaceW(s, "'", "&#39;");
  s = JStringReplaceW(s, "\r\n", "<br/>");
  s = JStringReplaceW(s, "\n", "<br/>");
  return JStringReplaceW(s, "\r", "<br/>");
}

}  // namespace

std::string AnchorText(const TAnchorKeywords& keywords, const std::string& text) {
  const std::vector<std::string> words = Split(text, " ");
  std::string result;
  std::size_t position = 0;
  // Each pass consumes at least one word, since n is lowered only after an earlier full match,
  // when it is two or more. With "ball" in row 0 and "ball screw" in row 1, the text "ball screw
  // nut" grows to three words, fails, falls back to "ball screw" and leaves "nut" for the next
  // group.
  while (position < words.size()) {
    // Grow the word group while its words begin a keyword.
    std::string candidate, previousCandidate;
    int record = -1, previousRecord = -1;
    bool full = false, previousFull = false;
    std::size_t n = 0;         // words in the group
    bool anchored = false;     // the group ends on a full match
    std::string anchoredTerm;  // the candidate of that match
    for (;;) {
      previousCandidate = candidate;
      previousRecord = record;
      previousFull = full;
      ++n;
      const std::string& word = words[position + n - 1];
      // An empty word, as between two blanks, counts in n but adds nothing to the candidate, so it
      // does not prevent a match; unmatched text gets its blanks back from the Join below.
      if (!word.empty()) candidate += (candidate.empty() ? "" : " ") + word;
      // An empty prefix would match every keyword, so an empty candidate is taken as no match
      // without asking.
      record = candidate.empty() ? -1 : keywords.LocatePartial(candidate);
      if (record >= 0) {
        full = keywords.Row(record).Keyword == candidate;
        // After the last word no failing try can follow, so the present match decides by itself.
        if (position + n == words.size()) {
          anchored = full;
          anchoredTerm = candidate;
          break;
        }
        continue;
      }
      if (previousFull) {
        // Only the try just before the failing one counts.
        --n;
        anchored = true;
        anchoredTerm = previousCandidate;
        record = previousRecord;
      }
      break;
    }
    const char* separator = result.empty() ? "" : " ";
    result += separator;
    if (anchored) {
      result += FillTemplate(keywords.Row(record), anchoredTerm);
    } else {
      // The group's words as they stand in the text, blanks and all.
      std::vector<std::string> group(words.begin() + static_cast<std::ptrdiff_t>(position),
                                     words.begin() + static_cast<std::ptrdiff_t>(position + n));
      result += Join(group, " ");
    }
    position += n;
  }
  return result;
}

std::vector<std::string> AnchorList(const TAnchorKeywords& keywords, const std::vector<std::string>& list,
                                    long long maxStrings) {
  std::unordered_map<std::string, std::string> taken;
  long long count = 0;
  for (const auto& entry : list) {
    if (entry.empty() || taken.count(entry)) continue;
    taken.emplace(entry, entry);
    // The entry is stored before this test: with maxStrings 2 the third distinct text is still
    // taken and then the loop ends; with 0 one text is taken.
    if (++count > maxStrings) break;
  }
  for (auto& [text, anchored] : taken) anchored = AnchorText(keywords, text);
  std::vector<std::string> out;
  out.reserve(list.size());
  // The output keeps the length and order of the input. A text past the limit is not in the map
  // and comes out as it was.
  for (const auto& entry : list) {
    if (entry.empty()) {
      out.emplace_back(" ");
      continue;
    }
    auto it = taken.find(entry);
    out.push_back(it != taken.end() ? it->second : entry);
  }
  return out;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;

class TQEL3DBStringAnchorV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBStringAnchorV1DataModule() : TxQELCustomDataModule("QEL3DBStringAnchorV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "X_KEY2HELP"};
};

// Serves the callback as input and output: List is overwritten in place, while DataResult stays
// empty until a run anchors Data.
struct TLocalObject {
  std::string XMLDesiredFormat;
  std::string Language;
  std::string Data, DataResult;
  bool HasList = false;
  std::vector<std::string> List;
  long long MaxStrings = 0;
};

class TQEL3DBStringAnchorV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBStringAnchorV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBStringAnchorV1DataModule>();
    TLocalObject request;
    request.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    request.Language = c.Get_xQELLanguage();
    request.Data = c.XML_Read_ApplicationUnitWStr("AnchorStringData");
    request.HasList = c.XML_Read_ApplicationUnitExists("AnchorStringList");
    if (request.HasList) {
      request.List = c.XML_Read_ApplicationUnitWStrL("AnchorStringList");
      request.MaxStrings = dm.xQELFile.ReadSimpleInteger("MaxStrings", 0);
    }

    TxQELFillCallback callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      auto& req = *static_cast<TLocalObject*>(r);
      auto* ado = static_cast<TxQELADODataSet*>(ds);
      const std::string table = dm.xQELDataSetDirect.xQELFullTableName(false);
      ado->SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
      ado->SetCommandText("SELECT LNGID_ AS LNGID, KEYWORD_ AS KEYWORD, EXPLANATION_ AS EXPLANATION, USE_ AS \"USE\" FROM " +
                          table + " WHERE (( (" + table + ".LNGID_)=?) )");
      ado->Parameters = {req.Language};
      ado->Open();
      std::vector<TAnchorKeyword> rows;
      rows.reserve(ado->RecordCount());
      for (ado->First(); !ado->Eof(); ado->Next())
        rows.push_back({ado->FieldByName("Keyword").AsString(), ado->FieldByName("Explanation").AsString(),
                        ado->FieldByName("Use").AsString()});
      // The loop above left the set at its end; this puts it back on the first row for whoever
      // reads it after the callback.
      ado->First();
      TAnchorKeywords keywords(std::move(rows));
      if (req.HasList)
        req.List = AnchorList(keywords, req.List, req.MaxStrings);
      else
        req.DataResult = AnchorText(keywords, req.Data);
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };

    // Only the statement branch anchors; a list comes back unchanged otherwise.
    std::string dbRequest = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    if (WantsRowsInAnswer(dbRequest)) {
      // The keyword rows are no part of the answer.
      TxQELApplicationConnection scratch;
      dm.xQELDataSetDirect.SaveToXML(scratch, {}, callback, &request, request.XMLDesiredFormat, 0);
    } else if (TxQELDataSet* target = JStrToPointer(dbRequest)) {
      target->CalledByDBService(c, &dm.xQELDBServiceDataConnection,
                                dm.xQELDBServiceDataConnection.GetDataSetType(), callback, &request);
    }

    // Without a callback run List still holds the input, but DataResult is empty.
    if (request.HasList)
      c.XML_Write_ApplicationUnitWStrL("AnchorStringList", request.List);
    else
      c.XML_Write_ApplicationUnitWStr("AnchorStringData", request.DataResult);
  }
};

}  // namespace

void QEL3DBStringAnchorV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBStringAnchorV1Service>("QEL3DBStringAnchorV1", request, answer);
}
