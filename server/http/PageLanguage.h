// The language of the pages the server writes itself (error pages, refused
// uploads, a full disk): the user's, not the server's. A request of a session
// gets its session's language; without one, the first language of the
// browser's Accept-Language that the server has texts for; else the
// installation's default language (the host's DefaultLanguage).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class THTTPRequestInfo;
struct TxQELRequestHost;

// The language code ("ENGB", "DE"), empty for the server's own (a host
// without a default language). Chosen once
// per request and kept in it (the session's costs a kernel look-up).
const std::string& xQELPageLanguage(THTTPRequestInfo& request, const TxQELRequestHost& host);

// The message table's text of key in the request's page language (without a
// request: the server's). english stands in when the table has no text; for
// the error page's own keys an English text is built in.
std::string xQELPageText(const TxQELRequestHost& host, THTTPRequestInfo* request, const std::string& key,
                         const std::string& english = {});

// The language tags of an Accept-Language value in the order the browser
// prefers them (weight first, then its own order), upper-case primary tags
// ("de-CH;q=0.8, en" gives "EN", "DE"); "*" and weight 0 left out.
std::vector<std::string> xQELAcceptedLanguages(std::string_view acceptLanguage);
