// The ASP page emulation: static text, "<%= ... %>" request reads,
// Response.Redirect, "Set x = Server.CreateObject(...)" and method calls on
// that object. The object is always a COM-less adapter of a request front end,
// which gets the request through the request block of the page run and
// answers through the response blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/RequestHost.h"

namespace xqel::asp {

// What a request read can see.
struct TxQELRequestReadInput {
  const std::vector<std::string>& Params;      // the request's parsed "name=value" parameters
  const std::vector<std::string>& QueryLines;  // DecodeQueryLines of the raw query
  const std::string& RawQuery;
  const std::string& Method;
};

// Script comments cut and " _" continuations joined, in place.
void StripScriptComments(std::vector<std::string>& lines);
// Every "<%= ... %>" replaced by its value. Request values are escaped for
// where they land: HTML-escaped in the page's text, inside a script block
// without line breaks or block markers. Replaced text is never read again.
void ReplaceInlineExpressions(std::vector<std::string>& lines, const TxQELRequestReadInput& input);
// The target of the first Response.Redirect in a script block, if any.
std::optional<std::string> FindRedirect(const std::vector<std::string>& lines);
bool ParseCreateObject(std::string_view line, std::string& variable, std::string& progId);
bool ParseMethodCall(std::string_view line, const std::string& variable, std::string& method,
                     std::vector<std::string>& arguments);
std::vector<std::string> ResolveArguments(const std::vector<std::string>& arguments, const TxQELRequestReadInput& input);
std::string EvaluateRequestExpression(const TxQELRequestReadInput& input, std::string_view expression);
std::vector<std::string> DecodeQueryLines(std::string_view query);
// Empty or only white characters.
bool JIsWhiteText(std::string_view s);
// Lines of a page file: CR LF or LF end a line; bytes that are no UTF-8 are
// read as Windows-1252.
std::vector<std::string> PageLines(std::string_view fileContent);

}  // namespace xqel::asp

// Runs an ".asp" page for the request handler, on both request paths: the
// answer is built in the response record only (no connection is needed).
void ServeASP(TxQELServeContext& context);
