// QEL3DatMISV1: asks the maker's material information service which part
// numbers realise a pair of ident codes, and answers them.
#pragma once

#include <string>

void QEL3DatMISV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::search {

// The envelope sent for one code pair (one line, UTF-8 declared). The codes
// and the subset id are escaped, so no code can change the envelope's shape.
std::string MISEnvelope(const std::string& subsetId, const std::string& idCode1, const std::string& idCode2);

// The part numbers read from a MIS answer (leading "0" removed).
struct TMISAnswer {
  std::string Optimal, Discreet, XLength, Variant;
  bool ParsingError = false;
};
// Reads an answer text; a text that is no XML leaves everything empty and
// is traced.
TMISAnswer ReadMISAnswer(const std::string& text);

}  // namespace xqel::search
