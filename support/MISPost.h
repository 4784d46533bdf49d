// Form data posted to the maker's MIS endpoint: offline through the browser
// program (which posts it and hands the answer back), online by the server
// itself over HTTP. And the protocol part of the maker's URLs.
#pragma once

#include <string>

class TxQELService;
class TxQELFile;

// The answer text: characters (online read in the encoding the answer
// declares), for xml::ParseDecoded; empty when nothing came back. Never
// raises: a failed online call is written to the timing log and answers what
// the server sent.
void PostToMIS(TxQELService* service, const std::string& data, std::string& answer);
// The setting "xQELHTTPProtocol" of the file (default "https") + "://".
void GetHTTPProtocol(const TxQELFile& file, std::string& text);
