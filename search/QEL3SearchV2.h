// The full-text search service: picks the engine of the request's language
// and answers the matches as elements, or into a caller's list in-process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Globals.h"

namespace xqel::search {
class TMetaQueryEngine;
}

void QEL3SearchV2_XML_Execute(const std::string& request, std::string& answer);

// The process-wide engine table, loaded on first use from <data>/fti.
class TQueryEnginesWrapper : public TxQELGlobalClass {
 public:
  TQueryEnginesWrapper();
  ~TQueryEnginesWrapper() override;
  // The engine whose key equals language (ignoring case); null when none.
  const xqel::search::TMetaQueryEngine* Find(const std::string& language) const;
  std::size_t Count() const { return engines_.size(); }

 private:
  void LoadEngines();
  std::vector<std::pair<std::string, std::unique_ptr<xqel::search::TMetaQueryEngine>>> engines_;
};

// The hits handed to an in-process caller through the unit ResultList (a
// handle to this list): one line "name;wordcount;score" per hit.
using TSearchResultList = std::vector<std::string>;
