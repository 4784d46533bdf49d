/*
 * Evaluates the rules stored for a product against its configuration, in two services that take
 * the same steps: ReadRuleRequest fills the request, LoadRules fetches the IF and THEN clauses,
 * and EvaluateRules turns them into a list of texts. The first service answers this list joined by
 * ";". The second takes the steps once per requested accessory and reduces the texts to name/value
 * pairs. An error text set on the way ends the work and replaces the whole answer.
 */
#include "catalog/QEL3DatAccRecV1.h"

#include "catalog/AccessoryRules.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace {

using namespace xqel::catalog::rules;

class TQEL3DatAccRecV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatAccRecV1DataModule() : TxQELCustomDataModule("QEL3DatAccRecV1") {}
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect DS_X_ACCESSORIESRULES{&xQELDataConnection, "X_ACCESSORIESRULES"};
};

class TQEL3DatAccRecV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatAccRecV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatAccRecV1DataModule>();
    TRuleRequest request;
    ReadRuleRequest(*this, c, request);
    TTextList result;
    if (request.error.empty()) {
      TTextList ifs, thens;
      // The statement is handed over in two pieces, so that the condition for the candidates can
      // go between WHERE and AND. SEQUENCE_ sets the order in which the clauses reach
      // EvaluateRules. If LoadRules returns false, the result stays empty, which is not an error.
      if (LoadRules(dm.DS_X_ACCESSORIESRULES, "SELECT PARTNO_,IFCLAUSE_,THENCLAUSE_ FROM X_ACCESSORIESRULES WHERE ",
                    " AND ENABLED_ = 'X' ORDER BY SEQUENCE_", {}, request.candidates, ifs, thens))
        EvaluateRules(ifs, thens, request.characteristics, false, request.error, result);
    }
    c.XML_Write_ApplicationUnitWStr("Result",
                                    request.error.empty() ? xqel::Join(result, ";") : "Error: " + request.error);
  }
};

class TQEL3DatAccPreSetV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatAccPreSetV1DataModule() : TxQELCustomDataModule("QEL3DatAccPreSetV1") {}
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect DS_X_ACCESSORIESPRESETS{&xQELDataConnection, "X_ACCESSORIESPRESETS"};
};

class TQEL3DatAccPreSetV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatAccPreSetV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatAccPreSetV1DataModule>();
    TRuleRequest request;
    ReadRuleRequest(*this, c, request);
    TTextList entries;
    if (request.error.empty()) {
      std::string accList = c.XML_Read_ApplicationUnitWStr("PartNoAccList");
      auto accessories = accList.empty() ? TTextList() : xqel::Split(accList, ";");
      // k is the position in the requested list and becomes the prefix of the entries, so an
      // accessory without rules still uses up its number: for "A;B;C" with no rules for B, the
      // entries begin with "0:" and "2:".
      for (std::size_t k = 0; k < accessories.size() && request.error.empty(); ++k) {
        TTextList ifs, thens, items;
        if (!LoadRules(dm.DS_X_ACCESSORIESPRESETS,
                       "SELECT PARTNO_,IFCLAUSE_,THENCLAUSE_ FROM X_ACCESSORIESPRESETS WHERE ",
                       " AND PARTNOACC_ = ? AND ENABLED_ = 'X' ORDER BY SEQUENCE_", {accessories[k]},
                       request.candidates, ifs, thens))
          continue;
        EvaluateRules(ifs, thens, request.characteristics, false, request.error, items);
        // Entries of earlier accessories are given up as well, since the answer then carries the
        // error alone.
        if (!request.error.empty()) break;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& item : items) {
          std::size_t eq = item.find('=');
          // The first "=" splits, so "[Size] = a=b" gives the name "[Size]" and the value "a=b";
          // the brackets are removed afterwards, which leaves "Size".
          std::string name = TrimBlanks(item.substr(0, eq == std::string::npos ? item.size() : eq));
          std::string value = eq == std::string::npos ? std::string() : TrimBlanks(item.substr(eq + 1));
          // An item without "=" is a name with an empty value.
          if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
          bool seen = false;
          // A pair is dropped if both its name and its value occurred before for this accessory,
          // letter case aside, and the first spelling stays. "Size=10" and "Size=20" are both
          // kept.
          for (const auto& [n, v] : pairs) seen = seen || (xqel::IEquals(n, name) && xqel::IEquals(v, value));
          if (!seen) pairs.emplace_back(name, value);
        }
        for (const auto& [n, v] : pairs) entries.push_back(std::to_string(k) + ":" + n + "=" + v);
      }
    }
    c.XML_Write_ApplicationUnitWStr("Result",
                                    request.error.empty() ? xqel::Join(entries, "|||") : "Error: " + request.error);
  }
};

}  // namespace

void QEL3DatAccRecV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatAccRecV1Service>("QEL3DatAccRecV1", request, answer);
}

void QEL3DatAccPreSetV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatAccPreSetV1Service>("QEL3DatAccPreSetV1", request, answer);
}
