// Registers the PDF printing service with the dispatcher's entry table.
#pragma once

void RegisterPrintPageServices();
