// Feeds arbitrary answers of the online shop platform to the three answer
// readers (chosen by the first byte): adding to the basket, counting it and
// the price of a part. A reader may refuse an answer, never crash on it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "shop/online/QEL3WebAddToBasket.h"
#include "shop/online/QEL3WebGetNrPartsInBasket.h"
#include "shop/online/QEL3WebGetPrice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace online = xqel::shop::online;
  try {
    switch (data[0] % 3) {
      case 0:
        (void)online::ReadAddToBasketAnswer(body);
        break;
      case 1:
        (void)online::CountFromAnswer(body);
        break;
      default:
        (void)online::ReadPriceAnswer(body);
        break;
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
