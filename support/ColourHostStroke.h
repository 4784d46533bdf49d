// Three small helpers of the general helper unit: mixing two group colours,
// the machine's host name, and the test for an open stroke field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// (p * channel1 + (100 - p) * channel2) / 100 per channel of 0xRRGGBB.
std::int32_t BlendColors(std::int32_t color1, std::int32_t color2, int percentage);
// The host name in capitals; COMPUTERNAME, then "localhost", when there is none.
std::string GetHostNameUpper();
// True when the type code holds "--" or a dash, one to four blanks and a
// dash, ends with "-", or ends with a dash, four blanks and one character.
bool HasOpenStrokeSlot(std::string_view typeCode);
