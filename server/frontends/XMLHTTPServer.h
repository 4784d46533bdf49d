// The XML-HTTP request front end ("xQELXMLHTTPServer.xQELAdapter"): the page
// posts a whole request document and gets the answer document back,
// untransformed.
#pragma once

class TJASPMTSObject;

void ExecuteXMLHTTPRequest(TJASPMTSObject* wrapper);

bool xQELXMLHTTPServer_Terminating();
void xQELXMLHTTPServer_ResetTerminating();
