// The sample catalog with the browsing data services registered and the
// sample's two document databases (German and English) beside it.
#pragma once

#include "catalog/browse/QEL3DBDocV1.h"
#include "catalog/browse/Register.h"
#include "tests/catalog/SampleCatalog.h"

namespace xqel::test {

// Before each test this builds one document database per language beside the sample catalog and
// then registers the services under test. A test can call a service through the base fixture's
// request and answer, or through Bound, which lets a local data set fetch from a local master
// connection and hands back plain maps, so nothing of either outlives the call.
class BrowseCatalog : public SampleCatalog {
 protected:
  using Units = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    SampleCatalog::SetUp();
    for (const char* language : {"DE", "ENGB"}) {
      // "DE" gives DOC_DE_2K, which names both the connection and the SQL script run on it.
      std::string alias = std::string("DOC_") + language + "_2K";
      xqel::AliasSet(alias, xqel::catalog::DocumentDatabaseFile(language));
      TxQELDataConnection conn(alias);
      xqel::ExecuteScript(conn, SampleSql(alias));
    }
    xQELADODisconnectThread();
    RegisterCatalogBrowseServices();
  }

  // Rows of a database service filled in place (the in-process path).
  static std::vector<std::map<std::string, std::string>> Bound(const std::string& service, const Units& units,
                                                               const std::string& language = "DE") {
    TxQELApplicationConnection master;
    master.Set_xQELLanguage(language);
    master.Set_xQELRuntimeModus("Offline");
    master.Set_xQELSessionID("S1");
    TxQELDataSet ds;
    ds.xQELDBService = service;
    ds.MasterConnection = &master;
    // The callback holds units by reference, so it must not outlive this call.
    ds.xQELAdditionalXMLOnGetData = [&units](TxQELApplicationConnection& c) {
      for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    };
    ds.Open();
    std::vector<std::map<std::string, std::string>> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::map<std::string, std::string> row;
      // Keys are upper-cased here: tests read "PARTNO" from Bound but "PartNo" from Rows.
      for (std::size_t i = 0; i < ds.FieldNames().size(); ++i) row[AsciiUpper(ds.FieldNames()[i])] = ds.Field(i).AsString();
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

}  // namespace xqel::test
