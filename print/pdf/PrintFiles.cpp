/*
 * Ends a print request by checking the finished file on disk before its name goes into the answer.
 */
#include "print/pdf/PrintFiles.h"

#include <sys/stat.h>

#include "framework/ApplicationConnection.h"
#include "framework/Document.h"

void xQELPostProcessPDF(TxQELServerObject* /*serverObject*/, TxQELApplicationConnection& connection,
                        const std::string& nameA, const std::string& pathB) {
  struct stat st {};
  // An empty file counts as not written, the same as a missing one.
  if (::stat(pathB.c_str(), &st) != 0 || st.st_size == 0) {
    connection.Set_Err(xqel::kErrInternal, "The PDF file could not be written");
    return;
  }
  connection.XML_Write_ApplicationUnitWStr("PDF", nameA);
}
