// Names of request parameters, units and fields whose values no trace, log
// or summary shows: passwords, secrets and tokens, by the names the catalog's
// pages and services use and by any name that holds "pass", "pwd", "secret"
// or "token" (case ignored).
#pragma once

#include <string>
#include <string_view>

namespace xqel {

inline constexpr const char* kHiddenValue = "*******";

bool IsSecretName(std::string_view name);
// "name=value" with the value hidden when the name is secret.
std::string MaskNameValue(std::string_view nameValue);
// A query or form text ("a=1&xP=2"): the values of secret names hidden; the
// names are compared URL-decoded.
std::string MaskQuery(std::string_view query);
// A request line or URL: its query part masked.
std::string MaskURL(std::string_view url);
// An XML document for a trace: the value of every element with a secret name
// and every attribute with a secret name hidden. A text that is no document
// is shown only when it names none of the secret words.
std::string MaskDocument(std::string_view text);
// A posted body of any kind: a form text masked by name, a document as above.
std::string MaskBody(std::string_view body, std::string_view contentType);

}  // namespace xqel
