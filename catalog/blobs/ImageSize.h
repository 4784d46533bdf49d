// The pixel size of a picture file (PNG, GIF or JPEG), read from its header.
#pragma once

#include <string>

// Width and height of the picture at path (on disk or in a packed archive);
// -1 and -1, and false, for a missing file or one that is no known picture.
bool xQELGetImageDimensions(const std::string& path, int& width, int& height);
