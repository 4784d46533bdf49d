// The ASP request front end ("xQELASPServer.xQELAdapter"): one call of its
// XML_Execute collects the request's parameters, checks the session through
// the kernel, runs the named service through the dispatcher and writes the
// answer rendered with the page template that the service named.
#pragma once

#include <string>

class TJASPMTSObject;

void ExecuteASPRequest(TJASPMTSObject* wrapper, const std::string& extraQuery);

// Set once by a terminate request; from then on pages answer "<html></html>".
bool xQELASPServer_Terminating();
// For tests: serve again.
void xQELASPServer_ResetTerminating();
