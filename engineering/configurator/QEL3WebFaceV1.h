// QEL3WebFaceV1: the page that hosts the maker's product configurator. Going
// out it gathers what the page needs to call the configurator server for a
// part or a knowledge base; coming back it reads the configured product out
// of the result the server posted.
#pragma once

#include <string>
#include <vector>

void QEL3WebFaceV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::engineering {

// The configurator and catalog addresses of the first URL mapping whose
// expression matches the whole catalog URL (letter case ignored).
struct TUrlMapping {
  std::string Bxh, QelBase, Match, RelaxDomain;
};
bool MatchUrlMappings(const std::vector<TUrlMapping>& mappings, const std::string& qelUrl, std::string& faceUrl,
                      std::string& baseUrl);

}  // namespace xqel::engineering
