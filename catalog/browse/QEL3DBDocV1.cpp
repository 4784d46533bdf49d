#include "catalog/browse/QEL3DBDocV1.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "catalog/DBService.h"
#include "framework/Folders.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/TableCache.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/TextHelpers.h"

namespace xqel::catalog {

std::string DocumentDatabaseFile(const std::string& language) {
  // The language id as X_LANGUAGES spells it (COLLATE NOCASE): "engb" finds
  // DOC_ENGB_2K.sqlite as "ENGB" does.
  return xqel::ResolveCaseInsensitive(xqel::JoinPath(xqel::JoinPath(xQELGetApplicationsBinDefaultTablesDir(), "ado"),
                                                     "DOC_" + language + "_2K.sqlite"));
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;

class TQEL3DBDocV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBDocV1DataModule() : TxQELCustomDataModule("QEL3DBDocV1") { xQELAdministration.ServiceType = stDBService; }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
  TxQELDataSetDirect xQELDS1{&xQELDBServiceDataConnection, "DO_PARTNODOC"};
};

struct TLocalObject {
  std::string XMLDesiredFormat;
  std::string Language;
  std::string RequestedData;
  std::string PartNo;
  long long NodeId = 0;
  std::string PartNoList, NodeIdList;
};

// One installed document language: its id, its name in the request's
// language and the schema name its database is attached under.
struct TDocLanguage {
  std::string id, name, schema;
};

// Keeps the items that are whole numbers above 0.
std::vector<std::string> PositiveIds(const std::string& list) {
  std::vector<std::string> out;
  for (const auto& item : xqel::Split(list, ";")) {
    std::string t = xqel::Trim(item);
    auto v = xqel::StrToInt(t);
    if (v && *v > 0) out.push_back(std::to_string(*v));
  }
  return out;
}

class TQEL3DBDocV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBDocV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBDocV1DataModule>();
    TLocalObject r;
    r.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    r.Language = c.Get_xQELLanguage();
    r.RequestedData = c.XML_Read_ApplicationUnitWStr("RequestedData", "AllDocuments");
    r.PartNo = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartNo"));
    r.NodeId = c.XML_Read_ApplicationUnitInt("NodeId", 0);
    r.PartNoList = c.XML_Read_ApplicationUnitWStr("PartNoList");
    r.NodeIdList = c.XML_Read_ApplicationUnitWStr("NodeIdList");
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    call.callback = [this](int type, TxQELCustomDataSet* ds, void* req, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      Fill(*ds, *static_cast<TLocalObject*>(req));
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }

 private:
  TxQELCustomDataSet& Run(const std::string& sql, const xqel::Params& params) {
    return DataModuleAs<TQEL3DBDocV1DataModule>().xQELDS1.Open(sql, params);
  }

  // The catalog's languages with their names in the language, in the order
  // read; read from the database once per generation of the texts and the
  // languages, as every page with documents asks for them. The language comes
  // with the request: 1 MiB in all.
  std::vector<std::pair<std::string, std::string>> LanguageNames(const std::string& language) {
    static xqel::TableCache<std::vector<std::pair<std::string, std::string>>> cache(64, 1u << 20, 64u << 10);
    const std::string file = DataModuleAs<TQEL3DBDocV1DataModule>().xQELDBServiceDataConnection.DatabaseFile();
    const std::uint64_t generation =
        xqel::TableGeneration(file, "X_PROGRAMSTRINGS") + xqel::TableGeneration(file, "X_LANGUAGES");
    const std::string key = file + '\x1f' + language;
    std::vector<std::pair<std::string, std::string>> names;
    if (cache.Find(key, generation, names)) return names;
    // The texts of the language are read through their key, each language by its name key.
    auto& rows = Run("SELECT L.LNGID_ AS LNGID, PS.TXT_ AS LNGDESC FROM X_PROGRAMSTRINGS PS CROSS JOIN X_LANGUAGES L INDEXED BY X_LANGUAGES_NAME "
                     "WHERE PS.LNGID_=? AND PS.GROUP_='PROGRAM' AND PS.TEXTID_=L.NAMELNG_",
                     {language});
    for (rows.First(); !rows.Eof(); rows.Next())
      names.emplace_back(rows.FieldByName("LNGID").AsString(), rows.FieldByName("LNGDESC").AsString());
    std::size_t bytes = 0;
    for (const auto& [id, name] : names) bytes += sizeof(names[0]) + id.size() + name.size();
    cache.Keep(key, generation, names, bytes);
    return names;
  }

  // The languages whose document database exists, each attached to the
  // database handle under the schema DOC_<language>, and attached anew when
  // its file was replaced (a maker's new database renamed into place).
  std::vector<TDocLanguage> InstalledLanguages(const std::string& language) {
    auto& dm = DataModuleAs<TQEL3DBDocV1DataModule>();
    std::vector<TDocLanguage> out;
    for (const auto& [lngId, lngName] : LanguageNames(language)) {
      TDocLanguage l{lngId, lngName, {}};
      // The schema name is made of the language id's name characters only.
      std::string id = l.id;
      std::erase_if(id, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)) && ch != '_'; });
      if (id.empty()) continue;
      std::string file = DocumentDatabaseFile(l.id);
      if (!JFileExists(file)) continue;
      l.schema = "DOC_" + id;
      // A database that cannot be read is left out as a missing one is.
      if (Readable(l, [&] { xqel::AttachReadOnly(dm.xQELDBServiceDataConnection, l.schema, file); })) out.push_back(l);
    }
    return out;
  }

  // Runs a read of a language's documents; false (with a trace line) when its
  // database cannot be read: damaged, cut short, no database at all. Another
  // program's lock is no damage: the page says so.
  static bool Readable(const TDocLanguage& l, const std::function<void()>& read) {
    try {
      xqel::TxQELReadFallback leftOut;
      read();
      return true;
    } catch (const xqel::DatabaseBusyError&) {
      throw;
    } catch (const xqel::DatabaseUnreadableError& e) {
      // The catalogue itself (its document themes) is no documents database
      // of a language: the page says that it cannot be read.
      if (e.File() != DocumentDatabaseFile(l.id)) {
        xqel::MarkRunUnreadable(e.File());
        throw;
      }
      xQELDS("QEL3DBDocV1: the documents database " + DocumentDatabaseFile(l.id) + " cannot be read (" + e.what() +
                 "); its documents are left out",
             3);
      return false;
    } catch (const xqel::SqlError& e) {
      xQELDS("QEL3DBDocV1: the documents database " + DocumentDatabaseFile(l.id) + " cannot be read (" + e.what() +
                 "); its documents are left out",
             3);
      return false;
    }
  }

  // Documents counted per part or node over the languages: one statement for
  // all, or, when one of their databases cannot be read, one per language
  // without it. select(l) is a language's (key, document) rows, bound by
  // keyParams; a numeric key is answered as a whole number.
  void CountPerKey(TxQELCustomDataSet& ds, const std::vector<TDocLanguage>& languages, const std::string& key,
                   const std::function<std::string(const TDocLanguage&)>& select, const xqel::Params& keyParams,
                   bool numericKey) {
    auto count = [&](const std::vector<TDocLanguage>& some) -> TxQELCustomDataSet& {
      xqel::Params params;
      std::vector<std::string> selects;
      for (const auto& l : some) {
        selects.push_back(select(l));
        params.insert(params.end(), keyParams.begin(), keyParams.end());
      }
      return Run("SELECT " + key + ", COUNT(XYNO) AS DOCCOUNT FROM (" + xqel::Join(selects, " UNION ALL\r\n") +
                     ") GROUP BY " + key,
                 params);
    };
    auto append = [&ds, numericKey](const xqel::Variant& k, long long n) {
      ds.AppendRow({numericKey ? xqel::Variant(k.AsInteger()) : k, xqel::Variant(n)});
    };
    try {
      xqel::TxQELReadFallback perLanguage;
      auto& rows = count(languages);
      for (rows.First(); !rows.Eof(); rows.Next()) append(rows.Field(0), rows.Field(1).AsInteger());
      return;
    } catch (const xqel::DatabaseBusyError&) {
      throw;
    } catch (const xqel::SqlError&) {
    }
    std::vector<std::pair<xqel::Variant, long long>> totals;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& l : languages) Readable(l, [&] {
      auto& rows = count({l});
      for (rows.First(); !rows.Eof(); rows.Next()) {
        auto [it, added] = at.emplace(rows.Field(0).AsString(), totals.size());
        if (added) totals.emplace_back(rows.Field(0), 0);
        totals[it->second].second += rows.Field(1).AsInteger();
      }
    });
    // In the order the one statement gives.
    std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) {
      if (a.first.IsInteger() && b.first.IsInteger()) return a.first.AsInteger() < b.first.AsInteger();
      return a.first.AsString() < b.first.AsString();
    });
    for (const auto& [k, n] : totals) append(k, n);
  }

  void Fill(TxQELCustomDataSet& ds, TLocalObject& r) {
    bool all = xqel::IEquals(r.RequestedData, "AllDocuments");
    bool count = xqel::IEquals(r.RequestedData, "TotalDocCount");
    bool byPart = !r.PartNoList.empty();
    if (count && byPart)
      ds.DefineFields({"PARTNO", "DOCCOUNT"});
    else if (count)
      ds.DefineFields({"NODEID", "DOCCOUNT"});
    else
      ds.DefineFields({"THEME", "THEMEDESC", "XYNO", "XYNODESC", "LNGID", "LNGDESC"});
    ds.SetActive(true);
    if (!all && !count) return;
    if (all && r.PartNo.empty() && r.NodeId == 0) return;
    if (count && r.PartNoList.empty() && r.NodeIdList.empty()) return;
    std::vector<TDocLanguage> languages = InstalledLanguages(r.Language);
    if (all && !r.PartNo.empty()) {
      for (const auto& l : languages) Readable(l, [&] {
        auto& rows = Run("SELECT DOC.THEME_ AS THEME, PS1.TXT_ AS THEMEDESC, DOC.DOCNAME_ AS XYNO, DOC.TXT_ AS XYNODESC, "
                         "? AS LNGID, ? AS LNGDESC FROM " + l.schema + ".DO_PARTNODOC DOC CROSS JOIN X_XYNOTHEMES T "
                         "CROSS JOIN X_PROGRAMSTRINGS PS1 WHERE DOC.PARTNO_=? AND T.THEME_=DOC.THEME_ AND PS1.LNGID_=? AND "
                         "PS1.GROUP_='PROGRAM' AND PS1.TEXTID_=T.DESC_",
                         {l.id, l.name, r.PartNo, r.Language});
        for (rows.First(); !rows.Eof(); rows.Next())
          ds.AppendRow({rows.Field(0), rows.Field(1), rows.Field(2), rows.Field(3), rows.Field(4), rows.Field(5)});
      });
    } else if (all) {
      std::map<std::string, std::string> themeDesc;
      auto& themes = Run("SELECT T.THEME_ AS THEME, PS.TXT_ AS THEMEDESC FROM X_PROGRAMSTRINGS PS CROSS JOIN "
                         "X_XYNOTHEMES T WHERE T.THEME_ IN ('ETK', 'PDF', 'ANM', 'ANZ') AND PS.LNGID_=? AND "
                         "PS.GROUP_='PROGRAM' AND PS.TEXTID_=T.DESC_",
                         {r.Language});
      for (themes.First(); !themes.Eof(); themes.Next())
        themeDesc[xqel::AsciiUpper(themes.Field(0).AsString())] = themes.Field(1).AsString();
      for (const auto& l : languages) Readable(l, [&] {
        // The first title of each document; titles that differ only in
        // leading blanks count as one.
        // The node's parts first (CROSS JOIN keeps them first), then their
        // documents by part, whatever statistics the databases carry.
        auto& rows = Run("SELECT DOC.THEME_ AS THEME, DOC.DOCNAME_ AS XYNO, LTRIM(DOC.TXT_) AS TXT1_, MIN(DOC.TXT_) AS "
                         "TXT FROM X_PARTNOTREENODE P2T CROSS JOIN " + l.schema + ".DO_PARTNODOC DOC WHERE "
                         "P2T.NODEID_=? AND DOC.PARTNO_=P2T.PARTNO_ GROUP BY DOC.THEME_, DOC.DOCNAME_, LTRIM(DOC.TXT_)",
                         {r.NodeId});
        for (rows.First(); !rows.Eof(); rows.Next()) {
          std::string theme = rows.FieldByName("THEME").AsString();
          auto it = themeDesc.find(xqel::AsciiUpper(theme));
          ds.AppendRow({rows.FieldByName("THEME"), xqel::Variant(it == themeDesc.end() ? std::string() : it->second),
                        rows.FieldByName("XYNO"), rows.FieldByName("TXT"), xqel::Variant(l.id), xqel::Variant(l.name)});
        }
      });
    } else if (byPart) {
      if (languages.empty()) return;
      // Part numbers here are whole numbers, as the catalog's are. The
      // documents are read by the listed numbers (CROSS JOIN keeps the list
      // first), whatever statistics the databases carry.
      std::vector<std::string> parts = PositiveIds(r.PartNoList);
      xqel::Params params;
      AppendParams(params, parts);
      CountPerKey(ds, languages, "PARTNO", [&](const TDocLanguage& l) {
        return "SELECT DISTINCT DOC.PARTNO_ AS PARTNO, DOC.DOCNAME_ AS XYNO FROM " + KeyRows(parts.size()) +
               " L CROSS JOIN " + l.schema + ".DO_PARTNODOC DOC WHERE DOC.PARTNO_=L.column1";
      }, params, false);
    } else {
      if (languages.empty()) return;
      std::vector<std::string> nodes = PositiveIds(r.NodeIdList);
      xqel::Params params;
      for (const auto& n : nodes) params.emplace_back(xqel::StrToIntDef(n, -1));
      // The listed nodes' parts, then their documents (CROSS JOIN keeps this order).
      CountPerKey(ds, languages, "NODEID", [&](const TDocLanguage& l) {
        return "SELECT DISTINCT P2T.NODEID_ AS NODEID, DOC.DOCNAME_ AS XYNO FROM " + KeyRows(nodes.size()) +
               " L CROSS JOIN X_PARTNOTREENODE P2T CROSS JOIN " + l.schema +
               ".DO_PARTNODOC DOC WHERE P2T.NODEID_=L.column1 AND DOC.PARTNO_=P2T.PARTNO_";
      }, params, true);
    }
  }
};

}  // namespace

void QEL3DBDocV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBDocV1Service>("QEL3DBDocV1", request, answer);
}
