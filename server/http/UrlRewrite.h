// The URL rewrite engine of the HTTP listener: normalises catalog page URLs
// below the "xqel" segment and maps other documents through the rule sets of
// the rules file (regular expressions with replacement templates), filling in
// the new- and core-product lists where a set asks for them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TxQELUrlRewriteEngine {
 public:
  TxQELUrlRewriteEngine();
  ~TxQELUrlRewriteEngine();
  TxQELUrlRewriteEngine(const TxQELUrlRewriteEngine&) = delete;
  TxQELUrlRewriteEngine& operator=(const TxQELUrlRewriteEngine&) = delete;

  // The files, fixed at start; empty names mean the installation's
  // "data/tables/xQELUrlRewriteRules.xml", "data/misc/NewProducts.txt" and
  // "data/misc/CoreProducts.txt", taken when the engine initialises.
  void SetFiles(std::string rulesFile, std::string newProductsFile = {}, std::string coreProductsFile = {});

  // Rewrites a request line's URI; true when out is to be used. The first
  // call loads the rules file and raises its failure; a failed load is not
  // retried, later calls work with what was read.
  bool RewriteURL(const std::string& uri, std::string& out);

  bool Initialized() const { return initialized_.load(); }
  std::size_t RuleSetCount() const;

 private:
  struct Rule;
  struct RuleSet;
  void InitializeRewriteEngine();

  std::mutex initLock_;
  std::atomic<bool> initialized_{false};
  std::string rulesFile_, newProductsFile_, coreProductsFile_;
  std::string newProducts_, coreProducts_;
  std::vector<std::unique_ptr<RuleSet>> sets_;
};

// The process's engine (used by the listener).
TxQELUrlRewriteEngine& xQELUrlRewriteEngine();

// A product list file as one text: trimmed lines, empty ones and those
// beginning with "#" or ";" skipped, joined with ";". Missing file: empty.
std::string xQELReadProductList(const std::string& path);

// Expands a replacement template with the groups of a match: "$0" or "$&"
// the whole match, "$1" to "$9" and "${n}" a group, "\" takes the next
// character literally. groups[i] is empty for a group that did not take part.
std::string xQELExpandTemplate(const std::string& templ, const std::vector<std::string>& groups);
