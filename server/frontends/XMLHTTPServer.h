// The XML-HTTP request front end ("xQELXMLHTTPServer.xQELAdapter"): the page
// posts a whole request document and gets the answer document back,
// untransformed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "framework/Xml.h"

class TJASPMTSObject;

// What the pipeline reads of the request before anything else: the posted
// body (in place) and, unless it is a control body or holds more elements
// than the front end takes, its request document parsed. Reading it needs no
// front end, so the in-process adapter reads it before it enters the front
// end.
struct TxQELXMLHTTPRequest {
  std::shared_ptr<const std::string> Body;
  // Start tags of the body, counted before it is parsed.
  std::size_t StartTags = 0;
  // Parsed: the document, or null and the parser's error.
  bool Parsed = false;
  xqel::xml::DocPtr Document;
  std::string Error;
  bool Read = false;
};
TxQELXMLHTTPRequest xQELXMLHTTPReadRequest(const TJASPMTSObject& wrapper);

// Runs the pipeline; what was read beforehand is taken over, without it the
// pipeline reads the request itself.
void ExecuteXMLHTTPRequest(TJASPMTSObject* wrapper, TxQELXMLHTTPRequest* read = nullptr);

bool xQELXMLHTTPServer_Terminating();
void xQELXMLHTTPServer_ResetTerminating();
