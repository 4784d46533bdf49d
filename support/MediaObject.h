// The media clips (a video and an animation) of one catalogue node, as the
// list and search pages read them from the node's media description. One
// object serves row after row: Clear empties it between rows.
#pragma once

#include <string>

class TMediaObject {
 public:
  std::string VideoUrl;
  std::string VideoTitle;
  std::string VideoHeight;
  std::string VideoWidth;
  std::string AnimationUrl;
  std::string AnimationTitle;
  std::string AnimationHeight;
  std::string AnimationWidth;

  void Clear() { *this = TMediaObject(); }
};
