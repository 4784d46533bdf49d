// Layout of the request and answer documents (see docs/framework.md):
//
//   <xQEL:Document xmlns:xQEL="urn:xqel:document:1">
//     <xQEL:Header Receiver=".." Sender=".." Action="0" SessionID=".." Language=".."
//                  Country=".." ProfileIDs=".." RuntimeMode=".." DateTime=".."
//                  CallLevel="0" ApplicationType="0" Template=".." ServerObject=".."/>
//     <xQEL:ApplicationParameter>
//       <Name Value="..."/>             one element per application unit
//     </xQEL:ApplicationParameter>
//     <xQEL:ErrInfo Code="14" Text=".." InternalCode="0" InternalText=".."/>   only on error
//   </xQEL:Document>
#pragma once

#include <string>
#include <string_view>

namespace xqel {

inline constexpr const char* kDocumentNamespace = "urn:xqel:document:1";
inline constexpr const char* kDocumentRoot = "xQEL:Document";
inline constexpr const char* kDocumentHeader = "xQEL:Header";
inline constexpr const char* kApplicationNode = "xQEL:ApplicationParameter";
inline constexpr const char* kErrorNode = "xQEL:ErrInfo";
inline constexpr const char* kUnitValue = "Value";

// Error codes of the framework itself.
inline constexpr int kErrNotAvailable = 14;
inline constexpr int kErrBadRequest = 400;
inline constexpr int kErrInternal = 500;
// Nothing was stored: the disk of the user folder had no room (HTTP's
// "Insufficient Storage"). Not 500: the user can mend it, and the page says how.
inline constexpr int kErrDiskFull = 507;

// A minimal document with only an error.
std::string ErrorDocument(int code, std::string_view text, int internalCode = 0, std::string_view internalText = {});

}  // namespace xqel

// The framework's ready-made documents.
std::string _XMLSIMPLEERRORHEADER_NOTAVAILABLE(int code = xqel::kErrNotAvailable);
std::string _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(int internalCode, std::string_view text);
std::string _XMLSIMPLEERRORHEADER_BADREQUEST(std::string_view text);
// A document whose only application unit "Simple" holds text.
std::string _XMLSIMPLE(std::string_view text);
// An empty document: declaration and an empty root.
std::string _XMLEMPTYDOCUMENT();
