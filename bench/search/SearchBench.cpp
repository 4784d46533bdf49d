// Builds a catalog of 60,000 documents (parts and tree nodes with German
// designations), writes its full-text engine with the catalog index builder,
// puts the same texts into an SQLite FTS5 table, and times the same queries
// against both in this one run: single words, two words, prefixes and
// queries restricted to a subset. Prints p50 and p99 per kind and the ratio.
//
//   xqel_search_bench [queries per kind, default 2000]
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "search/QueryEngine.h"
#include "tools/ftibuild/CatalogEngine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With kNodes this makes the 60,000 documents. The part loop hands out i from 0 to 58999 and the
// node loop n from 1 to 1000; the rowids of the FTS5 table are laid out for these ranges.
constexpr int kParts = 59000;
constexpr int kNodes = 1000;

// OK, DONE and ROW all count as success, so the same check serves open, exec, prepare and step.
// Anything else prints SQLite's message and ends the program.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The statement doubles as the label, so a failure prints the SQL that caused it.
void Exec(sqlite3* db, const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str()); }

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A vocabulary of German-looking words whose use follows a Zipf curve.
struct Vocabulary {
  // The position in this list is the word's frequency rank: words[0] is drawn most often.
  std::vector<std::string> words;
  // Draws an index into words, so it must be rebuilt whenever words changes in length.
  std::discrete_distribution<std::size_t> pick;
  // Combines 16 prefixes, 30 stems and 9 endings into 4320 words. The generator is the caller's,
  // and the shuffle advances it.
  explicit Vocabulary(std::mt19937& r) {
    const char* stems[] = {"zylinder", "ventil", "kolben", "dichtung", "gehäuse", "schlauch", "greifer",
                           "dämpfer", "anschluss", "gewinde", "magnet", "sensor", "spule", "feder", "platte",
                           "block", "flansch", "hülse", "stange", "führung", "lager", "kupplung", "stecker",
                           "schalter", "regler", "filter", "düse", "schiene", "rolle", "klemme"};
    const char* prefixes[] = {"", "rund", "kompakt", "norm", "mini", "doppel", "dreh", "linear", "druck",
                              "steuer", "sicherheits", "hand", "luft", "vakuum", "schnell", "präzisions"};
    const char* endings[] = {"", "n", "s", "e", "en", "einheit", "satz", "halter", "technik"};
    for (const char* p : prefixes)
      for (const char* s : stems)
        for (const char* e : endings) words.push_back(std::string(p) + s + e);
    // Without the shuffle the ranks would follow the loop nesting, and the unprefixed forms of the
    // first stems would be the most frequent words.
    std::shuffle(words.begin(), words.end(), r);
    std::vector<double> weights;
    // Rank 1 weighs 1, rank 2 weighs 0.5, rank 10 weighs 0.1. Over 4320 words the weights sum to
    // about 8.95, so the first word takes about 11 % of the draws and stands in roughly 61 % of
    // the eight-word designations.
    for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
  }
  // Draws n words with replacement, so a text can repeat a word. Each call advances r, which makes
  // the order of calls part of what the catalog contains.
  std::string Text(std::mt19937& r, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? " " : "") + Capital(words[pick(r)]);
    return t;
  }
  // Changes a leading ASCII letter only ('v' 118 becomes 'V' 86). The range test leaves the bytes
  // of a multi-byte UTF-8 character alone.
  static std::string Capital(std::string w) {
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
    return w;
  }
};

// Both values are in microseconds.
struct Figures {
  double p50 = 0, p99 = 0;
};
// Runs each query once, in list order, and takes the percentiles from the sorted times. The list
// must not be empty, since the median is read without a check; main asks for at least 10 queries.
// With 1000 queries p50 is entry 500 and p99 entry 990, counted from 0.
Figures Time(const std::vector<std::string>& queries, const std::function<void(const std::string&)>& run) {
  std::vector<double> us;
  for (const auto& q : queries) {
    auto t0 = Clock::now();
    run(q);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// The second number of statm is the resident size in pages; with 4096-byte pages each counts 4
// KiB. If the file cannot be read the result is 0.
long RssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // A smaller count, or an argument atoi reads as 0, is raised to 10, so Time never gets an empty
  // list.
  const int perKind = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  // Line buffering shows each result row as soon as it is done, also when the output goes to a
  // file or pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // XQEL_BENCH_DIR keeps the generated catalog, engine and FTS5 table in a
  // folder for later runs (profiling runs skip the minutes of building).
  const char* keep = std::getenv("XQEL_BENCH_DIR");
  // mkdtemp writes the final name over the X's, so it needs a modifiable string. It is called only
  // when no folder was given.
  std::string tmpl = (fs::temp_directory_path() / "xqel-search-bench-XXXXXX").string();
  const fs::path work = keep ? fs::path(keep) : fs::path(mkdtemp(tmpl.data()));
  if (keep) fs::create_directories(work);
  // The marker file is written after everything else, so a folder whose build was broken off
  // counts as fresh and is built again.
  const bool fresh = !fs::exists(work / "ready");
  const fs::path dbPath = work / "QEL3Run.sqlite";
  // The fixed seed gives the same catalog and the same queries in each run. Every draw below comes
  // from this one generator, so adding, dropping or moving one changes all texts and queries after
  // it.
  std::mt19937 r(4711);
  Vocabulary vocab(r);

  // The catalog: parts with types and designations, nodes with titles.
  sqlite3* db = nullptr;
  // Clears what a broken-off build left, before the file is opened; otherwise the schema would
  // meet existing tables.
  if (fresh) fs::remove(dbPath);
  Check(sqlite3_open(dbPath.c_str(), &db), db, "open");
  if (fresh) Exec(db, ReadText(fs::path(XQEL_SOURCE_DIR) / "sample/sql/QEL3Run/01_schema.sql"));
  // One transaction around all the inserts; without it SQLite would commit each row by itself,
  // which takes far longer.
  if (fresh) Exec(db, "BEGIN");
  sqlite3_stmt *part, *xy, *text, *subset, *prio, *node, *nodeText;
  sqlite3_prepare_v2(db, "INSERT INTO X_PARTS VALUES (?1, ?2, 1, ?3, ?3)", -1, &part, nullptr);
  // Links a part to its text key: part 1000007 gets 'B1000007', the key under which the part loop
  // stores its designation.
  sqlite3_prepare_v2(db, "INSERT INTO X_PARTNOXYNO VALUES (?1, 'BNN', 'B' || ?1)", -1, &xy, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO X_PRODUCTSTRINGS VALUES (?1, ?2, 'DE', ?3)", -1, &text, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO X_PARTNOSUBSET VALUES (?1, ?2)", -1, &subset, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO X_PARTNOPRIORITY VALUES (?1, 0, ?2)", -1, &prio, nullptr);
  // Node 5 refers to the text keys 'N5', 'D5' and 'M5'; the loop below builds the same N and D
  // keys for its texts.
  sqlite3_prepare_v2(db, "INSERT INTO X_TREENODES (NODEID_, PARENTID_, NAMEID_, DESCID_, DESC2ID_, BRANCHRANGE_) "
                         "VALUES (?1, ?2, 'N' || ?1, 'D' || ?1, 'M' || ?1, ?1)", -1, &node, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO X_PARTNOTREENODE VALUES (?1, ?2)", -1, &nodeText, nullptr);
  // With a kept catalog nothing is inserted, but the loops still run in full: they advance the
  // generator and fill types, so the queries come out as in the run that built the folder. The
  // reset is needed before the statement can be bound again.
  auto run = [&](sqlite3_stmt* s) {
    if (!fresh) return;
    Check(sqlite3_step(s), db, "insert");
    sqlite3_reset(s);
  };
  std::vector<std::string> designations(kParts), types(kParts), titles(kNodes);
  const char* series[] = {"RZ", "KZ", "NZP", "MV", "HV", "QS", "PUN", "GR", "SD", "DSM"};
  for (int n = 1; n <= kNodes; ++n) {
    titles[n - 1] = vocab.Text(r, 2);
    sqlite3_bind_int(node, 1, n);
    // Parent 0 for each node, so the tree is flat.
    sqlite3_bind_int(node, 2, 0);
    run(node);
    // The title was drawn just above and the four-word description is drawn here. Only the TRZ
    // titles go into the FTS5 table later.
    for (auto [key, theme, t] : {std::tuple{"N", "TRZ", titles[n - 1]}, std::tuple{"D", "TRS", vocab.Text(r, 4)}}) {
      std::string k = key + std::to_string(n);
      // k and t end with the loop pass, so SQLite has to copy them (SQLITE_TRANSIENT); the theme
      // is a literal and can be used in place.
      sqlite3_bind_text(text, 1, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(text, 2, theme, -1, SQLITE_STATIC);
      sqlite3_bind_text(text, 3, t.c_str(), -1, SQLITE_TRANSIENT);
      run(text);
    }
  }
  for (int i = 0; i < kParts; ++i) {
    std::string no = std::to_string(1000000 + i * 7);
    // For i = 17 this gives "GR-9-180-A": series 7, 8 + 1, 10 * 18. The pattern repeats every 600
    // parts, so each type belongs to 98 or 99 parts.
    types[i] = std::string(series[i % 10]) + "-" + std::to_string(8 + (i / 10) % 60) + "-" + std::to_string(10 * (1 + i % 50)) + "-A";
    designations[i] = vocab.Text(r, 8);
    sqlite3_bind_text(part, 1, no.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(part, 2, types[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(part, 3, i);
    run(part);
    sqlite3_bind_text(xy, 1, no.c_str(), -1, SQLITE_TRANSIENT);
    run(xy);
    std::string key = "B" + no;
    sqlite3_bind_text(text, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(text, 2, "BNN", -1, SQLITE_STATIC);
    sqlite3_bind_text(text, 3, designations[i].c_str(), -1, SQLITE_TRANSIENT);
    run(text);
    // Every part is in subset 0, and each third one also in subset 1, which makes 19667 parts
    // there. The -1 stands for no second row.
    for (int s : {0, i % 3 == 0 ? 1 : -1}) {
      if (s < 0) continue;
      sqlite3_bind_text(subset, 1, no.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(subset, 2, s);
      run(subset);
    }
    sqlite3_bind_text(prio, 1, no.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(prio, 2, 1 + i % 5);
    run(prio);
    sqlite3_bind_text(nodeText, 1, no.c_str(), -1, SQLITE_TRANSIENT);
    // Spreads the parts evenly: i = 0 and i = 1000 both go to node 1, and each node gets 59 parts.
    sqlite3_bind_int(nodeText, 2, 1 + i % kNodes);
    run(nodeText);
  }
  for (auto* s : {part, xy, text, subset, prio, node, nodeText}) sqlite3_finalize(s);
  // The index builder is given the path of the file and not this connection, so the rows must be
  // committed before it starts.
  if (fresh) Exec(db, "COMMIT");

  // Our engine, written by the index builder.
  auto t0 = Clock::now();
  // Stays zero when a kept folder is reused, so the parts and nodes printed below are then 0; the
  // document count comes from the loaded engine.
  xqel::ftibuild::TCatalogEngineStats stats{};
  if (fresh) stats = xqel::ftibuild::BuildCatalogEngine({dbPath.string(), "DE", "german", "DE", (work / "fti").string()});
  double buildS = std::chrono::duration<double>(Clock::now() - t0).count();
  // Taken after the build, so that the difference to rss1 covers the loading of the engine and not
  // the builder's memory.
  long rss0 = RssKb();
  t0 = Clock::now();
  xqel::search::TMetaQueryEngine engine((work / "fti").string(), "DE");
  double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  long rss1 = RssKb();

  // FTS5 over the same texts: one row per document, one column per data source.
  t0 = Clock::now();
  if (fresh) {
  // Parts fill the first three columns and nodes only nodetitle. The prefix option adds indexes
  // for prefixes of two and three characters.
  Exec(db, "CREATE VIRTUAL TABLE FTS USING fts5(partno, type, bnn, nodetitle, tokenize='unicode61', prefix='2 3')");
  // The key begins with the subset, which suits the EXISTS test of the filtered query: it looks up
  // one subset and one rowid.
  Exec(db, "CREATE TABLE FTSSUBSET (ROWID_ INTEGER, SUBSETID_ INTEGER, PRIMARY KEY (SUBSETID_, ROWID_))");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO FTS (rowid, partno, type, bnn) SELECT P.SORTPARTNO_ + 1, P.PARTNO_, P.TYPE_, S.TXT_ "
           "FROM X_PARTS P JOIN X_PRODUCTSTRINGS S ON S.XYNO_ = 'B' || P.PARTNO_ AND S.THEME_ = 'BNN'");
  // The offset puts the nodes at rowids 100001 to 101000, clear of the parts, which start at 1.
  Exec(db, "INSERT INTO FTS (rowid, nodetitle) SELECT 100000 + N.NODEID_, S.TXT_ FROM X_TREENODES N "
           "JOIN X_PRODUCTSTRINGS S ON S.XYNO_ = N.NAMEID_ AND S.THEME_ = 'TRZ'");
  Exec(db, "INSERT INTO FTSSUBSET SELECT P.SORTPARTNO_ + 1, S.SUBSETID_ FROM X_PARTS P JOIN X_PARTNOSUBSET S "
           "ON S.PARTNO_ = P.PARTNO_");
  Exec(db, "COMMIT");
  // Must stay the last step of the build: from here on later runs trust the folder and skip the
  // building.
  std::ofstream(work / "ready") << "built\n";
  }
  double ftsBuildS = std::chrono::duration<double>(Clock::now() - t0).count();

  // The queries: any word of the vocabulary, each as likely (the most
  // frequent words stand in more than half of the designations).
  std::vector<std::string> single, multi, prefix, filtered;
  auto any = [&] { return Vocabulary::Capital(vocab.words[r() % vocab.words.size()]); };
  for (int i = 0; i < perKind; ++i) {
    single.push_back(any());
    // The two words are drawn independently, so a pair may well stand together in no document.
    multi.push_back(any() + " " + any());
    std::string t = types[r() % kParts];
    // Cuts before the second dash: "GR-9-180-A" becomes "GR-9".
    prefix.push_back(t.substr(0, t.find('-', t.find('-') + 1)));  // "RZ-17"
    filtered.push_back(any());
  }

  const std::vector<std::string> orders{"WordCount", "Weight", "Prio_0", "SortType"};
  // Makes a runner for one kind of query. Groups and filters are copied into it, but engine and
  // orders are held by reference and must outlive it. Each call builds a new answer, so that cost
  // is part of the time.
  auto ours = [&](std::vector<std::string> groups, std::vector<std::string> filters, bool wildcard) {
    return [&engine, &orders, groups, filters, wildcard](const std::string& q) {
      xqel::search::TQueryAnswer a;
      engine.Query(wildcard ? q + "*" : q, groups, filters, 0, 50, true, orders, a);
    };
  };
  sqlite3_stmt* fts = nullptr;
  sqlite3_stmt* ftsFiltered = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rowid FROM FTS WHERE FTS MATCH ?1 ORDER BY rank LIMIT 50", -1, &fts, nullptr), db, "fts");
  // Restricts to subset 1 as the filter "S1" does on the other side. Nodes have no row in
  // FTSSUBSET, so this statement finds parts only.
  Check(sqlite3_prepare_v2(db, "SELECT rowid FROM FTS WHERE FTS MATCH ?1 AND EXISTS (SELECT 1 FROM FTSSUBSET "
                               "WHERE SUBSETID_ = 1 AND ROWID_ = FTS.rowid) ORDER BY rank LIMIT 50",
                           -1, &ftsFiltered, nullptr), db, "fts filtered");
  // Makes the FTS5 runner: it turns the query into a MATCH expression, binds it and fetches all
  // rows, discarding them. Building the expression counts in the time. The statement is shared by
  // several kinds and is finalized only after the last run.
  auto lite = [&](sqlite3_stmt* s, std::function<std::string(const std::string&)> expr) {
    return [s, expr, db](const std::string& q) {
      std::string e = expr(q);
      sqlite3_bind_text(s, 1, e.c_str(), -1, SQLITE_TRANSIENT);
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      }
      Check(rc, db, "fts query");
      sqlite3_reset(s);
    };
  };
  // The quotes are needed for types: a dash is not allowed in a bare FTS5 word, whereas a quoted
  // "RZ-17" is split into a phrase of two tokens.
  auto quoted = [](const std::string& w) { return "\"" + w + "\""; };
  // "Ventil Kolben" becomes {bnn nodetitle} : ("Ventil" AND "Kolben"). At the last word find
  // returns npos, j becomes the length and i ends up past it, which stops the loop.
  auto words = [&](const std::string& q) {
    std::string out;
    std::size_t i = 0;
    while (i < q.size()) {
      std::size_t j = q.find(' ', i);
      if (j == std::string::npos) j = q.size();
      out += (out.empty() ? "" : " AND ") + quoted(q.substr(i, j - i));
      i = j + 1;
    }
    return "{bnn nodetitle} : (" + out + ")";
  };

  struct Kind {
    const char* name;
    const std::vector<std::string>* queries;
    std::function<void(const std::string&)> ours, theirs;
  };
  // Both runners of a kind must cover the same fields and the same subset, or the ratio compares
  // different work: Additional and Nodes stand against bnn and nodetitle, PartNoType against type.
  std::vector<Kind> kinds{
      {"single word", &single, ours({"Additional", "Nodes"}, {}, false), lite(fts, words)},
      {"two words", &multi, ours({"Additional", "Nodes"}, {}, false), lite(fts, words)},
      {"prefix/wildcard", &prefix, ours({"PartNoType"}, {}, true),
       lite(fts, [&](const std::string& q) { return "type : " + quoted(q) + " *"; })},
      {"filtered (subset 1)", &filtered, ours({"Additional", "Nodes"}, {"S1"}, false), lite(ftsFiltered, words)},
  };

  std::printf("queries: %d per kind, each run once to warm up and once timed\n", perKind);
  std::printf("catalog: %d documents (%zu parts, %zu nodes), %zu words in the vocabulary\n",
              static_cast<int>(engine.DocumentCount()), stats.parts, stats.nodes, vocab.words.size());
  std::printf("index builder: %.2f s; engine load: %.1f ms, %.1f MiB in memory (%.1f MiB RSS); FTS5 fill: %.2f s\n",
              buildS, loadMs, static_cast<double>(engine.MemoryBytes()) / 1048576.0,
              static_cast<double>(rss1 - rss0) / 1024.0, ftsBuildS);
  std::printf("%-22s %12s %12s %12s %12s %10s\n", "queries (top 50)", "ours p50 us", "ours p99 us", "FTS5 p50 us",
              "FTS5 p99 us", "p50 ratio");
  // The name must match exactly; with any other value only the headings are printed.
  const char* only = std::getenv("XQEL_BENCH_ONLY");  // one kind by name, for profiling
  for (auto& k : kinds) {
    if (only && std::string(only) != k.name) continue;
    // These results are dropped. The same queries run again below, so the timed pass finds the
    // caches of both sides filled.
    Time(*k.queries, k.ours);  // warm both
    Time(*k.queries, k.theirs);
    Figures a = Time(*k.queries, k.ours);
    Figures b = Time(*k.queries, k.theirs);
    // The ratio is the engine's median over that of FTS5: 50 us against 200 us prints 0.25, so
    // below 1 the engine is faster.
    std::printf("%-22s %12.1f %12.1f %12.1f %12.1f %10.2f\n", k.name, a.p50, a.p99, b.p50, b.p99, a.p50 / b.p50);
  }
  // Both statements have to go first, since sqlite3_close refuses a connection that still has
  // some.
  sqlite3_finalize(fts);
  sqlite3_finalize(ftsFiltered);
  sqlite3_close(db);
  if (!keep) fs::remove_all(work);
  return 0;
}
