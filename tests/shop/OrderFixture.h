// The shop fixture with what the order pages need besides: Anna logged in,
// the order addresses, the print service, her basket "Werkstatt" and helpers
// that add positions and capture the print documents the pages send.
#pragma once

#include <string>
#include <vector>

#include "framework/Xml.h"
#include "tests/shop/ShopFixture.h"

namespace xqel::test {

inline constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";

class OrderTest : public ShopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A position with prices in minor units (-2: on request).
  void AddPosition(const std::string& shopId, const std::string& partNo, const std::string& type,
                   const std::string& designation, long long perUnit, long long total, int position,
                   const std::string& id1 = "", const std::string& id2 = "");
  // The 25 order form fields as request units, with the given values set.
  static Units OrderFields(const Units& set);
  // The print service answers "captured.pdf" and keeps the document sent.
  void CapturePrints();
  xml::DocPtr CapturedDocument() const;
  static std::vector<std::string> Texts(_xmlDoc* doc, const std::string& xpath);

  std::string session;
};

}  // namespace xqel::test
