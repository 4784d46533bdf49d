// The framework's reserved request names. A request parameter's long form is
// "xQEL_" + the name, its short form "x" + the name's first character (the
// packed parameters take the fourth). The first letters are fixed by what the
// pages and the start query send: xR, xU, xP, xS, xL, xQ, xF.
#pragma once

inline constexpr const char* _XMLNamexQELReceiver = "Receiver";                    // xR
inline constexpr const char* _XMLNamexQELUsername = "Username";                    // xU
inline constexpr const char* _XMLNamexQELPassword = "Password";                    // xP
inline constexpr const char* _XMLNamexQELSessionID = "SessionID";                  // xS
inline constexpr const char* _XMLNamexQELLanguage = "Language";                    // xL
inline constexpr const char* _XMLNamexQELCountry = "Country";                      // xC
inline constexpr const char* _XMLNamexQELBlobInfo = "BlobInfo";                    // xB
inline constexpr const char* _XMLNamexQELNoSessionTimeOut = "QuitSessionTimeOut";  // xQ
inline constexpr const char* _XMLNamexQELSetStartParameter = "FixStartParameter";  // xF
inline constexpr const char* _XMLNamexQELNoHTMLTransformation = "NoHTMLTransformation";
inline constexpr const char* _XMLNamexQELXMLOutputFormat = "XMLOutputFormat";
inline constexpr const char* _XMLNamexQELResponseAsFile = "ResponseAsFile";
inline constexpr const char* _XMLNamexQELPortal = "Portal";  // packed parameters; short form "xt"

namespace xqel {
inline constexpr const char* kLongPrefix = "xQEL_";
}
