// What the browser and the server agree on for the message path: the
// delimiter of the texts in atoms and request blocks, the two reserved
// request names whose markers carry a POST body and extra header lines at
// the end of a URL, the header section of a reply block, and the separator
// of two texts in one browser-call atom. Both programs use these helpers, so
// the two sides cannot drift apart.
#pragma once

#include <string>
#include <string_view>

// Reserved request names: "x" + name + "=1&" marks a riding part of a URL.
inline constexpr const char* _XMLNamexQELAdditionalHeader = "AdditionalHeader";
inline constexpr const char* _XMLNamexQELPostData = "PostData";
// Joins two texts that may hold any ordinary separator.
inline constexpr const char* _ImpossibleString = "!#@-#@-|";

// Splits text at the delimiter "|--+-~|": the first two fields as integers
// (0 when no number), the third, and the rest of the text as the fourth.
// Missing fields are empty.
void xQELDecodeDelimitedStringIISS(std::string_view text, long long& i1, long long& i2, std::string& s1,
                                   std::string& s2);
// The text before the first delimiter and the rest after it; without a
// delimiter the whole text is the first and the second is empty.
void xQELDecodeDelimitedStringSS(std::string_view text, std::string& s1, std::string& s2);
std::string xQELEncodeDelimitedStringIISS(long long i1, long long i2, std::string_view s1, std::string_view s2);
std::string xQELEncodeDelimitedStringSS(std::string_view s1, std::string_view s2);

namespace xqel {

inline constexpr std::string_view kContentGetterDelimiter = "|--+-~|";
inline constexpr std::string_view kContentGetterMessage = "ContentGetter_CommunicationMessage";
inline constexpr int kContentGetterRequest = 1;
inline constexpr int kContentGetterRelease = 2;
inline constexpr std::string_view kReplyHeaderStart = "-Header--Start-";
inline constexpr std::string_view kReplyHeaderEnd = "-Header--End-";

// "x" + the reserved name + "=1&".
std::string AdditionalHeaderMarker();
std::string PostDataMarker();

// The browser's side: the URL with a body part (when hasBody) and a header
// part (header lines joined by CR LF; when not empty) at its end, each after
// "?" when it is the URL's first parameter part and after "&" otherwise. A
// body that holds the header marker gets an empty header part behind it, so
// the server does not cut the body there.
std::string AppendRidingParts(std::string_view url, bool hasBody, std::string_view body,
                              std::string_view headerLines);

// The server's side: a URL taken apart into its riding parts.
struct TxQELRidingParts {
  std::string Url;
  std::string Method;      // "POST" with a body part, else "GET"
  std::string Body;
  std::string HeaderText;  // the header lines as they came
};
// The header part is the last "?"- or "&"-introduced header marker of the
// URL (the browser puts it last, and a body may hold the marker); the body
// part the first body marker in what is left.
TxQELRidingParts TakeRidingParts(std::string_view url);

// A reply block: with header text H, "-Header--Start-" CR LF, the length of
// H in decimal, "#", H, "-Header--End-" CR LF, then the body; without, the
// bare body. A body that itself begins with the start marker gets an empty
// header section, so the browser reads it whole.
std::string FrameReply(std::string_view headerText, std::string_view body);
// The browser's reading of a reply block; a malformed header section counts
// as part of the body.
void SplitReply(std::string_view block, std::string& headerText, std::string& body);

}  // namespace xqel
