// Variable strokes (x-items): QEL3DBPartXLengthV1 reads the stroke that a
// configured type designation carries in the slot of its base type (an
// open field "--", a final "-", or the catalogue's stroke in the third field),
// with its unit and the value in SI units and in millimetres;
// QEL3DatXItemV1 tells how the stroke of a part is entered (a choice of
// strokes or a free value with limits and step).
#pragma once

#include <string>
#include <vector>

void QEL3DBPartXLengthV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatXItemV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

// The stroke text that configuredType holds in the slot of baseType; empty
// when there is none.
std::string StrokeFromType(const std::string& configuredType, const std::string& baseType);

// Fixed notation with 10 decimals, trailing zeros and a trailing "." removed.
std::string StrokeNumberText(double value);

// Splits a list the way the service prepares its part lists: leading,
// doubled and trailing separators dropped, single added, cut to maxParts.
std::vector<std::string> PrepareList(const std::string& list, const std::string& separator,
                                     const std::string& single, std::size_t maxParts);

}  // namespace xqel::catalog
