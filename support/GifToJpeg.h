// Turns a GIF picture (a result diagram) into a JPEG for printed reports.
#pragma once

#include <iosfwd>

// Decodes the GIF from source (at its current position), renders its first
// frame and writes it as a JPEG of the given quality (1 to 100) to
// destination at its current position. Without a source nothing happens; a
// decoding or encoding failure raises std::runtime_error.
void ConvertGIFToJPEG(std::istream* source, std::ostream* destination, int quality);
