/*
 * Turns a catalog database in SQLite into the data and configuration of a full-text search engine.
 * BuildCatalogEngine reads parts and tree nodes through the read-only Db, hands their texts, sort
 * columns and filters to one TEngineWriter, and writes the result at the end. A document is named
 * "P" plus part number or "N" plus node id, and these names tie texts, columns and filters
 * together. The node query must run before the filters are built, because they use the subtree
 * ranges it collects. CatalogConfigXml describes the same indexes and text sources by name, so
 * both places have to change together.
 */
#include "tools/ftibuild/CatalogEngine.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "search/IndexWriter.h"
#include "support/CatalogText.h"

namespace xqel::ftibuild {

namespace {

// Characters that end a token of the word index: controls, blanks and
// punctuation of Latin-1 and the general punctuation block.
const std::u16string kWordRanges = u"\u0001\u002F\u003A\u0040\u005B\u0060\u007B\u00BF\u00D7\u00D7\u00F7\u00F7\u2000\u206F";
// The code index keeps type designations whole ("RZ-8-25-A"); only blanks,
// "," and ";" end its tokens, and "*" and "?" stay wildcards.
const std::u16string kCodeRanges = u"\u0001\u0020\u002C\u002C\u003B\u003B";

// Owns one connection for its lifetime. Copying is disabled because two copies would close the
// same handle twice.
class Db {
 public:
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite usually returns a handle even when opening fails, and that handle holds the error
      // text. The text is copied before the close, and the close is done here because the
      // destructor does not run when a constructor throws.
      std::string e = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("Cannot open " + path + ": " + e);
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs a statement with text parameters; calls row(columns) per row.
  template <class F>
  void Each(const std::string& sql, const std::vector<std::string>& params, F row) {
    // Each call prepares its own statement and hands over every column as text. When preparing
    // fails, SQLite leaves st null, so there is nothing to finalize before the throw.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(db_));
    // SQLite counts parameters from 1, so params[0] fills ?1, which may occur several times in one
    // statement.
    for (std::size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> cols;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        auto t = sqlite3_column_text(st, c);
        // NULL arrives as an empty string. Callers can therefore index every selected column, but
        // cannot tell NULL from empty text.
        cols.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      row(cols);
    }
    sqlite3_finalize(st);
    // The loop stops at anything that is not a row. Only SQLITE_DONE means the result was read to
    // its end; other codes must not pass as a short result.
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

// The raw string begins directly with the XML declaration, since XML allows nothing in front of
// it, not even a line break.
std::string CatalogConfigXml() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<qel3search>
  <weights>
    <weight name="partno" value="100"/>
    <weight name="type" value="80"/>
    <weight name="bnn" value="50"/>
    <weight name="nodetitle" value="80"/>
    <weight name="nodetext" value="30"/>
  </weights>
  <indexes>
    <index name="words" weight="10" wildcard_search="0" substring_search="1">
      <substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/2" eos_delim="3/4"/>
      <tf_factors value="1, 3/2, 2, 5/2, 3"/>
      <idf_factors value="1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16"/>
    </index>
    <index name="partnos" weight="10" wildcard_search="1" substring_search="0">
      <tf_factors value="1"/>
      <idf_factors value="1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16"/>
    </index>
    <index name="codes" weight="10" wildcard_search="1" substring_search="1">
      <substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/4" eos_delim="1/2"/>
      <tf_factors value="1, 3/2, 2"/>
      <idf_factors value="1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16"/>
    </index>
  </indexes>
  <groups>
    <group name="PartNo" weight="1">
      <datasource name="partno" enabled="1"/>
    </group>
    <group name="PartNoType" weight="1">
      <datasource name="partno" enabled="1"/>
      <datasource name="type" enabled="1"/>
    </group>
    <group name="Nodes" weight="1">
      <datasource name="nodetitle" enabled="1"/>
      <datasource name="nodetext" enabled="1"/>
      <datasource name="bnn" enabled="1"/>
      <datasource name="partno" enabled="1"/>
      <datasource name="type" enabled="1"/>
    </group>
    <group name="Additional" weight="1">
      <datasource name="bnn" enabled="1"/>
    </group>
  </groups>
</qel3search>
)";
}

// The folders and config.xml are touched only after the last query, so a database error leaves
// both as they were.
TCatalogEngineStats BuildCatalogEngine(const TCatalogEngineOptions& o) {
  namespace fs = std::filesystem;
  Db db(o.database);
  xqel::search::TEngineWriter w(o.key);
  // The last list names the text sources of the index. The AddText calls below use these same
  // pairs of index and source.
  w.AddIndex({"words", o.stemmer, u"-/.", kWordRanges, {"bnn", "nodetitle", "nodetext"}});
  // Part numbers match whole (or by a wildcard): a number typed as part of a
  // type or a size ("RZL 32", "32 mm") must not find a part whose number
  // merely holds those digits.
  w.AddIndex({"partnos", "", u"", kCodeRanges, {"partno"}});
  w.AddIndex({"codes", "", u"-/.", kCodeRanges, {"type"}});
  TCatalogEngineStats stats;

  // Parts: number, type and designation.
  db.Each("SELECT P.PARTNO_, P.TYPE_, P.SORTTYPE_, "
          "(SELECT S.TXT_ FROM X_PARTNOXYNO X JOIN X_PRODUCTSTRINGS S ON S.XYNO_ = X.XYNO_ AND S.THEME_ = X.THEME_ "
          " WHERE X.PARTNO_ = P.PARTNO_ AND X.THEME_ = 'BNN' AND S.LNGID_ = ?1) "
          "FROM X_PARTS P ORDER BY P.PARTNO_",
          {o.language}, [&](const std::vector<std::string>& r) {
            // A refused number gets no document and is reported in the statistics. The later
            // queries repeat this check, so that no filter or column names a part that was refused
            // here.
            if (!IsCatalogPartNo(r[0])) {
              stats.refusedPartNos.push_back(r[0]);
              return;
            }
            // The prefix keeps part "12" and node 12 apart, as both kinds share one set of
            // documents.
            std::string doc = "P" + r[0];
            w.AddText(doc, "partnos", "partno", r[0]);
            w.AddText(doc, "codes", "type", r[1]);
            w.AddText(doc, "words", "bnn", r[3]);
            // The leading "0" lets an empty value read as 0, where std::stol would throw on an
            // empty string. Other values do not change: "025" is read in base 10 and gives 25.
            w.SetColumn("SortType", doc, static_cast<std::int32_t>(std::stol("0" + r[2])));
            ++stats.parts;
          });

  // Nodes: title and descriptions; ids in pre-order, so a subtree is a range.
  std::map<long, long> branchEnd;
  // Nodes without a parent are left out, so they get neither a document nor a filter. One language
  // parameter serves all three text lookups.
  db.Each("SELECT N.NODEID_, N.BRANCHRANGE_, "
          "(SELECT TXT_ FROM X_PRODUCTSTRINGS WHERE XYNO_ = N.NAMEID_ AND THEME_ = 'TRZ' AND LNGID_ = ?1), "
          "(SELECT TXT_ FROM X_PRODUCTSTRINGS WHERE XYNO_ = N.DESCID_ AND THEME_ = 'TRS' AND LNGID_ = ?1), "
          "(SELECT TXT_ FROM X_PRODUCTSTRINGS WHERE XYNO_ = N.DESC2ID_ AND THEME_ = 'TRM' AND LNGID_ = ?1) "
          "FROM X_TREENODES N WHERE N.PARENTID_ IS NOT NULL ORDER BY N.NODEID_",
          {o.language}, [&](const std::vector<std::string>& r) {
            std::string doc = "N" + r[0];
            w.AddText(doc, "words", "nodetitle", r[2]);
            // The blank keeps the last word of the first description from running into the first
            // word of the second.
            w.AddText(doc, "words", "nodetext", r[3] + " " + r[4]);
            w.SetColumn("SortType", doc, static_cast<std::int32_t>(std::stol(r[0])));
            // Maps a node to the last id of its subtree. An empty range becomes 0, which the node
            // filters below treat as a node without descendants.
            branchEnd[std::stol(r[0])] = std::stol("0" + r[1]);
            ++stats.nodes;
          });

  // Subset filters: the parts of the subset and every node.
  std::vector<std::string> subsets;
  db.Each("SELECT DISTINCT SUBSETID_ FROM X_PARTNOSUBSET ORDER BY SUBSETID_", {},
          [&](const std::vector<std::string>& r) { subsets.push_back(r[0]); });
  db.Each("SELECT PARTNO_, SUBSETID_ FROM X_PARTNOSUBSET", {}, [&](const std::vector<std::string>& r) {
    if (IsCatalogPartNo(r[0])) w.AddToFilter("S" + r[1], "P" + r[0]);
  });
  for (const auto& s : subsets)
    for (const auto& [node, end] : branchEnd) w.AddToFilter("S" + s, "N" + std::to_string(node));

  // Node filters: the parts and nodes of the node's subtree.
  std::map<long, std::vector<std::string>> partsOfNode;
  // Collected in memory once, because the loop below needs a node's parts again for each node
  // whose range holds it.
  db.Each("SELECT NODEID_, PARTNO_ FROM X_PARTNOTREENODE", {},
          [&](const std::vector<std::string>& r) {
            if (IsCatalogPartNo(r[1])) partsOfNode[std::stol(r[0])].push_back(r[1]);
          });
  for (const auto& [node, end] : branchEnd) {
    std::string filter = "N" + std::to_string(node);
    // Walks the ids from the node to the end of its range. With nodes 5, 6, 8 and 9, a node 5
    // ending at 8 takes 5, 6 and 8 and stops at 9. If its end is 0, std::max gives 5 and the
    // filter holds only the node itself.
    for (auto it = branchEnd.lower_bound(node); it != branchEnd.end() && it->first <= std::max(end, node); ++it) {
      w.AddToFilter(filter, "N" + std::to_string(it->first));
      auto parts = partsOfNode.find(it->first);
      if (parts != partsOfNode.end())
        for (const auto& p : parts->second) w.AddToFilter(filter, "P" + p);
    }
  }

  // Priority columns: the lower the better; parts without a priority last.
  std::vector<std::string> lists;
  db.Each("SELECT DISTINCT PRIORITYID_ FROM X_PARTNOPRIORITY ORDER BY PRIORITYID_", {},
          [&](const std::vector<std::string>& r) { lists.push_back(r[0]); });
  // Without any priority list there is still one column, "Prio_0", in which every accepted part
  // has the value 999999.
  if (lists.empty()) lists.push_back("0");
  for (const auto& l : lists) {
    // The default is set for all accepted parts first. The query after it then sets the real
    // values, so the two must not change places.
    db.Each("SELECT PARTNO_ FROM X_PARTS", {}, [&](const std::vector<std::string>& r) {
      if (IsCatalogPartNo(r[0])) w.SetColumn("Prio_" + l, "P" + r[0], 999999);
    });
    db.Each("SELECT PARTNO_, PRIORITY_ FROM X_PARTNOPRIORITY WHERE PRIORITYID_ = ?1", {l},
            [&](const std::vector<std::string>& r) {
              if (IsCatalogPartNo(r[0]))
                w.SetColumn("Prio_" + l, "P" + r[0], static_cast<std::int32_t>(std::stol("0" + r[1])));
            });
  }

  // Folders that already exist are no error, so an engine can be built again in the same place.
  fs::create_directories(fs::path(o.ftiRoot) / "data");
  fs::create_directories(fs::path(o.ftiRoot) / "config");
  // The data goes first: if Write throws, config.xml has not been replaced yet.
  w.Write((fs::path(o.ftiRoot) / "data").string());
  search::ReplaceFile((fs::path(o.ftiRoot) / "config" / "config.xml").string(), CatalogConfigXml());
  stats.documents = w.DocumentCount();
  return stats;
}

}  // namespace xqel::ftibuild
