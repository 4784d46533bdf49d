// QEL3DatDiagramV1: the characteristic diagrams that the diagram server
// offers for a catalogue node, answered as XML or, for "_sxt/JSON.sxt", as a
// JSON array.
#pragma once

#include <string>

void QEL3DatDiagramV1_XML_Execute(const std::string& request, std::string& answer);
