/*
 * Reads the tree nodes from a database service and answers them either as an XML list or as text
 * in a stream supplied with the request. Execute first collects all rows, then chooses the output
 * by the format unit. The title path is not a field of the data: it is rebuilt from the titles of
 * the rows read before, so the rows have to arrive in tree order, with each parent before its
 * children.
 */
#include "pages/periphery/QEL3WebTrlList.h"

#include <array>

#include "framework/MemoryStream.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogConst.h"

namespace xqel::pages {

namespace {

// Quotes inside a field are doubled, so that tabs, line breaks and quotes can be part of it: 5"
// pipe becomes "5"" pipe".
std::string Quoted(const std::string& s) { return "\"" + JStringReplaceW(s, "\"", "\"\"") + "\""; }

}  // namespace

std::string TrlListText(const std::vector<TTrlRow>& rows) {
  // The byte-order mark tells spreadsheet programs that the text is UTF-8.
  std::string out = "\xEF\xBB\xBF";
  const char* header[] = {"Node ID", "EXTID", "Title", "Hint", "Path", "Has Child Nodes", "Tree Level"};
  // The count and order of the headings have to match the fields joined in the loop below.
  for (std::size_t i = 0; i < 7; ++i) out += (i ? "\t" : "") + Quoted(header[i]);
  out += "\r\n";
  for (const auto& r : rows) {
    out += Quoted(r.XyNo) + "\t" + Quoted(r.ExtId) + "\t" + Quoted(r.Title) + "\t" + Quoted(r.Hint) + "\t" +
           Quoted(r.Path) + "\t" + Quoted(r.HasChild ? "1" : "0") + "\t" + Quoted(r.TreeLevel) + "\r\n";
  }
  return out;
}

}  // namespace xqel::pages

namespace {

using xqel::pages::TTrlRow;

// Titles are remembered for the levels 0 to 10.
constexpr std::size_t kPathLevels = 11;

class TQEL3WebTrlListDataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebTrlListDataModule() : TxQELCustomDataModule("QEL3WebTrlList") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebTrlList\\xQEL.sxt";
    xQELDataSet.xQELDBService = "QEL3DBTrlList";
    // The callback reads XyNo through this when the dataset makes its call, so the key must be set
    // before Open and the module must stay where it is. An empty key sends no unit at all.
    xQELDataSet.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
      if (!XyNo.empty()) call.XML_Write_ApplicationUnitWStr("XyNo", XyNo);
    };
  }
  std::string XyNo;
  TxQELDataSet xQELDataSet;
};

// The titles last seen at each level; a row's path is made of those above it.
class TPathMemory {
 public:
  // Records the title at its level and returns the titles above it. After "A" at level 0 and "B"
  // at level 1, "C" at level 2 gets the path A, B. A following "D" at level 1 replaces "B" and
  // gets the path A.
  std::vector<std::string> Store(long long level, const std::string& title) {
    // Levels beyond the memory keep the path of the deepest level it holds.
    if (level >= 0 && static_cast<std::size_t>(level) < kPathLevels) {
      titles_[static_cast<std::size_t>(level)] = title;
      seen_[static_cast<std::size_t>(level)] = true;
    }
    std::vector<std::string> path;
    // Level 2 reads the entries 0 and 1; level 15 is cut to 11 and reads the entries 0 to 10. A
    // negative level has no path.
    std::size_t above = level < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(level), kPathLevels);
    // A level for which no title has been stored yet is left out instead of adding an empty part
    // to the path.
    for (std::size_t i = 0; i < above; ++i)
      if (seen_[i]) path.push_back(titles_[i]);
    return path;
  }

 private:
  std::array<std::string, kPathLevels> titles_;
  std::array<bool, kPathLevels> seen_{};
};

class TQEL3WebTrlListService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebTrlListDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebTrlListDataModule>();
    dm.XyNo = c.XML_Read_ApplicationUnitWStr("XyNo");
    const bool csv = xqel::AsciiLower(c.XML_Read_ApplicationUnitWStr("format")) == "csv";
    dm.xQELDataSet.MasterConnection = &c;

    std::vector<TTrlRow> rows;
    // Closes the dataset on each way out of Execute, including an exception. It is set up before
    // Open, so it also covers an Open that fails.
    struct Closer {
      TxQELDataSet& ds;
      ~Closer() { ds.Close(); }
    } closer{dm.xQELDataSet};
    dm.xQELDataSet.Open();
    TPathMemory memory;
    for (dm.xQELDataSet.First(); !dm.xQELDataSet.Eof(); dm.xQELDataSet.Next()) {
      const auto& ds = dm.xQELDataSet;
      TTrlRow row;
      row.XyNo = ds.FieldByName("XYNO_").AsString();
      row.ExtId = ds.FieldByName("EXTID_").AsString();
      row.Title = ds.FieldByName("TITLE_").AsString();
      row.Hint = ds.FieldByName("HINT_").AsString();
      row.HasChild = xqel::Trim(ds.FieldByName("HASCHILD_").AsString()) == "X";
      row.TreeLevel = ds.FieldByName("TREELEVEL_").AsString();
      // A level that is not a number counts as 0 for the path, while the row keeps the original
      // text. Store has to be called for each row, in reading order, as later paths depend on it.
      auto path = memory.Store(xqel::StrToIntDef(row.TreeLevel, 0), row.Title);
      // The text file keeps a path on one line; the XML answer breaks the line after each ">".
      row.Path = xqel::Join(path, csv ? " > " : " >\r\n");
      rows.push_back(std::move(row));
    }

    // The download ends here, so neither the page template nor the XML list is added to it.
    if (csv) {
      WriteText(c, rows);
      return;
    }
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    c.XML_Write_TagStart("trl_list");
    for (const auto& r : rows) {
      c.XML_Write_TagStart("trl");
      c.XML_Write_ApplicationAttribute("id", r.XyNo);
      c.XML_Write_ApplicationAttribute("extid", r.ExtId);
      c.XML_Write_ApplicationAttribute("title", r.Title);
      c.XML_Write_ApplicationAttribute("hint", r.Hint);
      c.XML_Write_ApplicationAttribute("path", r.Path);
      c.XML_Write_ApplicationAttribute("haschildnodes", r.HasChild ? "1" : "0");
      c.XML_Write_ApplicationAttribute("treelevel", r.TreeLevel);
      c.XML_Write_TagStop();
    }
    c.XML_Write_TagStop();
  }

 private:
  void WriteText(TxQELApplicationConnection& c, const std::vector<TTrlRow>& rows) {
    // The response headers can only be set when the request has a server object with a wrapper;
    // otherwise the file is written without them.
    if (TJASPMTSObject* w = xQELServerObject_Wrapper(c.Get_xQELServerObject())) {
      w->SuppressPragma = true;
      w->SuppressCacheControl = true;
      w->AddHeader("Pragma", "");
      w->SetCacheControl("private");
      w->AddHeader("Expires", "-1");
    }
    // The stream belongs to the caller, who passes it in under "Stream". Without it nothing is
    // written, not even the file name and type.
    auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    if (!stream) return;
    c.XML_Write_ApplicationUnitWStr("Mime", "text/plain");
    c.XML_Write_ApplicationUnitWStr("AsFileAttachment", "TreeNodeList.csv");
    const std::string text = xqel::pages::TrlListText(rows);
    stream->Write(text.data(), text.size());
  }
};

}  // namespace

void QEL3WebTrlList_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebTrlListService>("QEL3WebTrlList", request, answer);
}
