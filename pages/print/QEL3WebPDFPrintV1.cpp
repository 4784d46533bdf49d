/*
 * Turns the document description inside a print request into a PDF file and passes that file on
 * for the answer. The exported function runs the service class, whose Execute reads the XML into a
 * document, adds a translated footer, lays the document out through a writer and saves it under a
 * temporary name. An exception on the way is held back until saving and post-processing have had
 * their turn, then thrown on.
 */
#include "pages/print/QEL3WebPDFPrintV1.h"

#include <ctime>
#include <exception>
#include <optional>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "print/format/PrintModel.h"
#include "print/layout/PageLayout.h"
#include "print/pdf/HaruWriter.h"
#include "print/pdf/PrintFiles.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/Translation.h"

namespace {

class TQEL3WebPDFPrintV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPDFPrintV1DataModule() : TxQELCustomDataModule("QEL3WebPDFPrintV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ApplicationName = "QEL3WebPDFPrintV1";
  }
};

// The PDFDocument element below the application node (names compare in
// lower case, as everywhere in the print format).
xqel::xml::Node FindPDFDocument(const TxQELApplicationConnection& c) {
  xqel::xml::Node app = c.InputApplicationNode();
  if (!app) return {};
  // Only direct children are searched and the first match wins; "PDFDocument" and "pdfdocument"
  // both match.
  for (xqel::xml::Node n = app.FirstChildElement(); n; n = n.NextSiblingElement())
    if (xqel::AsciiLower(n.LocalName()) == "pdfdocument") return n;
  return {};
}

// The catalog's logo at the top right of every page; the metafile logo is
// drawn from its PNG stand-in by the writer.
void DrawPageHeader(xqel::print::PdfWriter& writer) {
  // Installed as the writer's PageHeader callback, so the choice between the two logo files is
  // made anew on each call.
  std::string jpg = JMakeFileName(xQELGetApplicationsWWW_Data_ImagesDir(), "logo_pdf.jpg");
  if (JFileExists(jpg))
    writer.StandardInsertImage(513, 82, 42, 8, jpg);
  else
    writer.StandardInsertMetafile(JMakeFileName(xQELGetApplicationsWWW_Data_ImagesDir(), "logo_pdf.emf"), 513, 82, 42,
                                  0);
}

class TQEL3WebPDFPrintV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPDFPrintV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TJASPMTSObject* response = xQELServerObject_Wrapper(Get_xQELServerObject());
    // These live outside the try block because the steps after it use them to see how far the work
    // got: an empty path means no file name yet, an empty writer means nothing to save.
    std::string nameA, pathB;
    std::optional<xqel::print::HaruWriter> writer;
    std::exception_ptr failure;
    try {
      int err = 0;
      std::string mask, date;
      QEL3ProfileUtils::GetProfileValues(this, err, "shpDateFormat", "", "|", mask);
      FormatDateByMask(mask, date, LocalToday());
      const std::string fileName = c.XML_Read_ApplicationUnitWStr("FileName");

      TxQELPDFDocument doc;
      (void)doc.ReadXML(FindPDFDocument(c));  // what could be read is printed

      std::string list, imprint;
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~Produkte;~SubjectToChange;~CatInfo", ';', '\x02',
                               c.Get_xQELLanguage(), list);
      // The separator must close the list, or the date would run into the last term. Terms A, B
      // and C give A, B, C, date and imprint as five fields split by \x02.
      if (list.empty() || list.back() != '\x02') list += '\x02';
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~RepImpressum1", ';', '\x02', c.Get_xQELLanguage(),
                               imprint);
      doc.FooterText = list + date + '\x02' + imprint;

      xQELTempFiles_NewFileName(".PDF", nameA, pathB, fileName);
      // Created after the file name, so an existing writer implies that the naming call has
      // returned and Save has its path.
      writer.emplace();
      writer->SetCreationDate(xqel::GetClock().Now());
      writer->SetTitle(xqel::print::U32ToUtf8(doc.Headline));
      writer->PageHeader = &DrawPageHeader;
      writer->HeaderHeight = 94;
      // Set before the layout starts, so a failure while drawing leaves these headers in place.
      if (response) {
        response->SuppressPragma = true;
        response->SuppressCacheControl = true;
        response->AddHeader("Pragma", "");
        response->AddHeader("Cache-Control", "private");
        response->AddHeader("Expires", "-1");
      }
      (void)xqel::print::LayoutAndDraw(doc, *writer);
    } catch (...) {
      failure = std::current_exception();
    }
    // Whatever happened, the file holds what was drawn and the caller gets
    // its answer; a file that could not be written (a full disk) is none,
    // and the caller learns why.
    if (writer) {
      try {
        writer->Save(pathB);
      } catch (...) {
        // The first failure is kept; an error from saving does not hide an earlier one from
        // drawing.
        if (!failure) failure = std::current_exception();
      }
    }
    if (response) response->AddHeader("X-Robots-Tag", "noindex, nofollow");
    if (!pathB.empty()) xQELPostProcessPDF(Get_xQELServerObject(), c, nameA, pathB);
    // Comes last, because throwing sooner would skip the post-processing.
    if (failure) std::rethrow_exception(failure);
  }
};
}  // namespace

void QEL3WebPDFPrintV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPDFPrintV1Service>("QEL3WebPDFPrintV1", request, answer);
}
