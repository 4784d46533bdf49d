// Feeds arbitrary bytes as a request document through the framework's entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"

namespace {
// Writes each unit it reads into the answer as "name=value", so input text also has to pass
// through the writer.
class ReadAll : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    for (const auto& [n, v] : c.XML_Read_ApplicationUnits()) c.XML_Write_ApplicationUnitWStr("Seen", n + "=" + v);
    (void)c.XML_Read_ApplicationUnitWStrL("List");
    (void)c.XML_Read_ApplicationUnitExtendedS("Num");
    (void)c.XML_Read_Text("//aDataSet/NodeId");
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string request(reinterpret_cast<const char*>(data), size);
  std::string answer;
  XML_Execute_System<ReadAll>("Fuzz", request, answer);
  // A second connection parses the answer, which shows the writer's output to the reader; the
  // result is dropped, so a failed load is no finding.
  TxQELApplicationConnection c;
  (void)c.LoadRequest(answer);
  return 0;
}
