// The PDF printing service end to end: a request document in, a real PDF in
// the user folder out, read back with the poppler tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/RequestWrapper.h"
#include "framework/ServerObject.h"
#include "pages/print/Register.h"
#include "print/pdf/PrintFiles.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/print/PdfTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace fs = std::filesystem;
using xqel::test::PdfPages;
using xqel::test::PdfText;

namespace {

// Fixture for tests that run the whole service. gtest builds a new object for each test, so every
// test has its own installation folder, clock and name. SetUp puts the pictures, the clock and the
// dispatcher in place, Print sends one request and gives back the path of the answered file, and
// the tests read that file with the poppler tools or as raw bytes. TearDown takes the dispatcher
// and the clock away again.
class PdfService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run, but gtest still calls
    // TearDown. TearDown must therefore cope with a dispatcher and a clock that were not
    // installed.
    if (!xqel::test::PopplerAvailable()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    // No test moves this clock on, so two prints within one test carry the same creation date.
    // LongTablesSpanPagesAndBytesRepeat depends on that when it compares files byte for byte.
    clock = std::make_shared<xqel::ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1768478400)));
    xqel::SetClock(clock);
    // The print icons and logo of the sample installation.
    fs::create_directories(inst.Path("www/data"));
    // The recursive copy creates the images folder itself but not the folders above it, which is
    // why www/data is made first.
    fs::copy(fs::path(XQEL_SOURCE_DIR) / "sample/install/www/data/images", inst.Path("www/data/images"),
             fs::copy_options::recursive);
    RegisterPrintPageServices();
    xqel::InstallDispatcher();
  }
  // The dispatcher and the clock are set through free functions and would outlive the fixture
  // object, so they are taken back here before the next test starts.
  void TearDown() override {
    xqel::RemoveDispatcher();
    xqel::SetClock(nullptr);
  }

  // Runs the service with the units and the print document; the file of the answer's PDF unit.
  std::string Print(const std::string& pdfDocument, const std::vector<std::pair<std::string, std::string>>& units = {},
                    TxQELServerObject* serverObject = nullptr) {
    TxQELApplicationConnection c;
    c.Set_xQELReceiver("QEL3WebPDFPrintV1");
    c.Set_xQELSender("PdfServiceTest");
    c.Set_xQELLanguage("DEDE");
    if (serverObject) c.Set_xQELServerObject(serverObject);
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    // An empty text writes no document at all, which is how a test sends a request without one.
    if (!pdfDocument.empty()) {
      EXPECT_TRUE(c.XML_Write_Raw(pdfDocument));
    }
    EXPECT_TRUE(c.XML_Execute()) << c.Get_Err().Text;
    // The answer holds only a file name, and xQELPrintFilePath turns it into the path. The name
    // stays in the member so that a test can look at it after the call.
    name = c.XML_Read_ApplicationUnitWStr("PDF");
    std::string file = xQELPrintFilePath(name);
    // This is an EXPECT because gtest's ASSERT macros need a function that returns void. Print
    // goes on after a failure, so callers check the path with ASSERT_FALSE before they use it.
    EXPECT_FALSE(file.empty()) << name;
    return file;
  }

  xqel::test::TempInstallation inst;
  std::shared_ptr<xqel::ManualClock> clock;
  // Each call of Print overwrites this, so a test that compares two prints must copy the first
  // name before the second call.
  std::string name;
};

// Numbers the rows from 1, so the last one reads "Zeile n" and finding it shows that the table was
// printed to its end.
std::string GermanRows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<tr><td border='true'>Zeile " + std::to_string(i + 1) + "</td></tr>";
  return s;
}

// Binary mode keeps the bytes as they are on disk, which both the search for PDF keys and the
// comparison of two files need. A file that cannot be opened gives an empty string.
std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(PdfService, TextWithUmlautsSymbolsAndLinks) {
  std::string file = Print(
      "<PDFDocument><headline>Größenübersicht – Zylinder</headline><subheadline>Stand Jänner</subheadline>"
      "<table border='true'><thead><tr><th>Merkmal</th><th>Wert</th></tr></thead>"
      "<tr><td>Überdruck</td><td>6 bar</td></tr>"
      "<tr><td>Temperatur</td><td>-20 … 80 °C</td></tr>"
      "<tr><td>Eignung</td><td>1 \u2605 2</td></tr>"
      "<tr><td><ul width='120'><li>Kolben ø 32</li><li>Dämpfung</li></ul></td>"
      "<td><a href='https://example.com/datenblatt' width='80' height='9'>Datenblatt</a></td></tr>"
      "</table></PDFDocument>");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(PdfPages(file), 1);
  // PdfText drops the blanks, so each expected text goes through NoBlanks too: "1 / 1" is searched
  // as "1/1". The page count and the last text of the list are not in the document above; the
  // service adds them to the page.
  std::string text = xqel::test::PdfText(file);
  for (const char* expected : {"Größenübersicht – Zylinder", "Stand Jänner", "Überdruck", "-20 … 80 °C", "Kolben ø 32",
                               "Dämpfung", "Datenblatt", "1 / 1", "~SubjectToChange – ~RepImpressum1"})
    EXPECT_NE(text.find(xqel::test::NoBlanks(expected)), std::string::npos) << expected << "\n" << text;
  // The fonts' character maps read without complaint.
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  // The link is looked up in the raw file, where each slash of the address is written as the octal
  // escape \057, since 57 octal is the code of "/". The backslashes are doubled only for the C++
  // literal. /FontFile2 is the PDF key of an embedded TrueType font.
  std::string bytes = Bytes(file);
  EXPECT_NE(bytes.find("/URI (https:\\057\\057example.com\\057datenblatt)"), std::string::npos) << "the link annotation";
  EXPECT_NE(bytes.find("/FontFile2"), std::string::npos) << "the font is embedded";
}

// Number marks and signs the text font lacks (U+2024 and U+2234 are not in
// Liberation Sans; U+1F784 lies beyond U+FFFF, which the PDF library cannot
// address by itself) are drawn from a font that has them, in plain and bold
// text, and read back whole: one word each, no blank where the mark stands.
TEST_F(PdfService, CharactersTheTextFontLacksAreDrawnFromAFontThatHasThem) {
  const std::string cases[] = {"10\u2024590\u202400", "10\U0001F784590\u202400", "1\U0001F7841\u00b702",
                               "\u2234\u2237", "a\U0001F784\U0001F784b"};
  std::string rows;
  for (const std::string& text : cases) rows += "<tr><td>" + text + "</td></tr>";
  // The second case stands in the head cell as well as in a body row, so its mark is also needed
  // in bold.
  std::string file = Print("<PDFDocument><table><thead><tr><th>" + cases[1] + "</th></tr></thead>" + rows +
                           "</table></PDFDocument>");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  auto words = xqel::test::PdfWords(file);
  std::string all;
  for (const auto& w : words) all += w.Text + "\n";
  // Whole words are compared, so a mark that split its number, or came back as another character,
  // would lower the count. The second case is expected twice, once from the head and once from its
  // row, the others once.
  for (const std::string& text : cases)
    EXPECT_EQ(std::count_if(words.begin(), words.end(), [&](auto& w) { return w.Text == text; }),
              text == cases[1] ? 2 : 1)
        << text << " in\n" << all;
  auto fonts = xqel::test::RunTool({"pdffonts", file}).value_or("");
  EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
  // Without the Symbola file the test fails instead of being skipped, so an incomplete setup shows
  // up in the results.
  if (fs::exists("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"))
    EXPECT_NE(fonts.find("Symbola"), std::string::npos) << fonts;
  else
    ADD_FAILURE() << "fonts-symbola (scripts/install-deps) is not installed";
}

// Letters typed with combining marks print with them: composed where Unicode
// has the letter (its parts embedded to any depth: "ễ" is an "e" with a
// circumflex and a tilde), else the mark drawn over its letter. The ink of a
// letter with its accents is more than that of the bare letter.
TEST_F(PdfService, LettersKeepTheirAccents) {
  // Prints the text at size 40, checks that it reads back as expected, draws the page in grey at
  // 72 dpi, one pixel to a point, and counts the dark pixels. The count covers the whole page, so
  // it is the difference between two prints that tells about a letter. Gives -1 when pdftoppm
  // fails.
  auto ink = [&](const std::string& text, const std::string& read) {
    const std::string file = Print("<PDFDocument><table fontsize=\"40\"><tr><td width=\"400\">" + text +
                                   "</td></tr></table></PDFDocument>");
    EXPECT_NE(xqel::test::PdfText(file).find(read), std::string::npos) << read;
    const std::string prefix = (fs::path(file).parent_path() / "ink").string();
    if (!xqel::test::RunTool({"pdftoppm", "-r", "72", "-gray", "-singlefile", file, prefix})) return -1L;
    std::ifstream in(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // In a binary PGM file exactly one whitespace byte separates the header from the pixels.
    // Without this read every pixel would be off by one.
    in.get();
    long dark = 0;
    // One byte holds one pixel, 0 being black, so values under 128 are the darker half. The test
    // of the stream ends the loop on a file that is too short.
    for (int i = 0; i < w * h && in; ++i) dark += in.get() < 128;
    return dark;
  };
  // What is typed and what is read back differ on purpose: an "e" with two marks must come back as
  // the single letter U+1EC5, while "x" with a circumflex has no letter of its own and stays two
  // characters.
  const long bare = ink("e", "e"), nested = ink("e\u0302\u0303", "\u1ec5"), composed = ink("\u1ec5", "\u1ec5"),
             mark = ink("x\u0302", "x\u0302"), x = ink("x", "x");
  // "ẹ" comes from the same font as "ễ": an "e" with a dot below, one part deep.
  const long dotted = ink("\u1eb9", "\u1eb9");
  // A failing pdftoppm gives -1 for every text, which the equality below would accept; this check
  // catches it.
  EXPECT_GT(bare, 0);
  EXPECT_EQ(nested, composed);
  // A letter that lost its nested parts would show little more than a bare "e". The margin of a
  // tenth of the bare count keeps a few stray pixels from passing for accents.
  EXPECT_GT(composed, dotted + bare / 10) << "e " << bare << ", e with dot " << dotted;
  EXPECT_GT(mark, x + x / 8);
}

TEST_F(PdfService, TextWiderThanItsCellIsCutWhereTheCellEnds) {
  // Hidden overflow: the text is cut after the last character that fits, so a
  // reader extracts what the page shows and nothing reaches the next cell.
  std::string file = Print(
      "<PDFDocument><table><tr><td width='40' overflow='hidden'>Kolbenstangenverlängerung</td>"
      "<td width='60'>Ende</td></tr></table></PDFDocument>");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  auto words = xqel::test::PdfWords(file);
  auto cut = std::find_if(words.begin(), words.end(), [](auto& w) { return w.Text.rfind("Kolben", 0) == 0; });
  ASSERT_NE(cut, words.end());
  // Both sizes are UTF-8 bytes, so the "ä" counts as two on either side. A shorter word with the
  // right beginning means that the text itself was cut, not just covered.
  EXPECT_LT(cut->Text.size(), std::string("Kolbenstangenverlängerung").size()) << cut->Text;
  // The right edge may lie at most the cell's width of 40 points beyond 52, with half a point of
  // tolerance: 92.5.
  EXPECT_LE(cut->XMax, 52 + 40 + 0.5) << cut->Text << " ends past its width";
  EXPECT_NE(std::find_if(words.begin(), words.end(), [](auto& w) { return w.Text == "Ende"; }), words.end());
}

TEST_F(PdfService, LongTablesSpanPagesAndBytesRepeat) {
  const std::string doc = "<PDFDocument><headline>Liste</headline><table><thead><tr><th>Kopf</th></tr></thead>" +
                          GermanRows(150) + "</table></PDFDocument>";
  std::string first = Print(doc);
  std::string firstName = name;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(PdfPages(first), 3);
  std::string text = PdfText(first);
  EXPECT_NE(text.find("Zeile150"), std::string::npos);
  EXPECT_NE(text.find("3/3"), std::string::npos);
  std::size_t heads = 0;
  // Neither the headline nor the body rows contain "Kopf", so each hit is one printed head row,
  // and three pages must give three.
  for (std::size_t at = text.find("Kopf"); at != std::string::npos; at = text.find("Kopf", at + 1)) ++heads;
  EXPECT_EQ(heads, 3u) << "the head row on every page";

  std::string second = Print(doc);
  EXPECT_NE(name, firstName) << "every print gets a file of its own";
  // Equal bytes also mean that nothing that differs between the two prints, such as the file name,
  // gets into the PDF.
  EXPECT_EQ(Bytes(first), Bytes(second)) << "the same input and creation date give the same bytes";
}

TEST_F(PdfService, MissingOrBrokenDocumentsStillAnswerAFile) {
  TxQELServerObject so;
  TJASPMTSObject wrapper("print-test");
  xQELServerObject_SetWrapper(&so, &wrapper);
  // The first print carries no document, only a FileName unit that points out of the folder. The
  // answer must still be a one-page PDF in user/print under a name that takes nothing from that
  // unit.
  std::string file = Print("", {{"FileName", "../../../etc/evil"}}, &so);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(name.find("evil"), std::string::npos) << "the file name is the framework's own";
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(inst.Path("user/print")));
  EXPECT_EQ(PdfPages(file), 1);
  EXPECT_NE(PdfText(file).find("1/1"), std::string::npos);
  std::vector<std::string> headers = wrapper.Headers();
  for (const char* h : {"Pragma=", "Cache-Control=private", "Expires=-1", "X-Robots-Tag=noindex, nofollow"})
    EXPECT_NE(std::find(headers.begin(), headers.end(), h), headers.end()) << h;

  // The second print gets a wrapper of its own, so headers left from the first cannot satisfy the
  // check below.
  TJASPMTSObject broken("print-test-2");
  xQELServerObject_SetWrapper(&so, &broken);
  // The font size of the second table is not a number. Reading stops there and what was read
  // before it is printed: "eins" appears, "zwei" does not.
  std::string partial = Print("<PDFDocument><headline>Kopf</headline><table><tr><td>eins</td></tr></table>"
                              "<table fontsize='groß'><tr><td>zwei</td></tr></table></PDFDocument>",
                              {}, &so);
  std::string text = PdfText(partial);
  EXPECT_NE(text.find("eins"), std::string::npos);
  EXPECT_EQ(text.find("zwei"), std::string::npos);
  headers = broken.Headers();
  EXPECT_NE(std::find(headers.begin(), headers.end(), "X-Robots-Tag=noindex, nofollow"), headers.end());
  // Locals are destroyed in reverse order, so both wrappers go before the server object. Detaching
  // keeps it from holding a pointer to a wrapper that is gone.
  xQELServerObject_SetWrapper(&so, nullptr);
}

TEST_F(PdfService, HostilePicturesAndNestingStayWithinLimits) {
  // A picture whose header claims 100000 × 100000 pixels.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0", 29);
  // The header alone is 29 bytes, passed as a length because the text contains zero bytes. At 8
  // bits for each of three colours, the claimed size would need 30,000,000,000 bytes once
  // unpacked, from a file of 93.
  inst.WriteFile("www/data/PIC/huge.png", png + std::string(64, '\x55'));
  fs::copy_file(fs::path(XQEL_SOURCE_DIR) / "sample/install/www/data/PIC/4711.jpg", inst.Path("www/data/PIC/4711.jpg"));
  // The signature is right and the rest is not PNG data, so a look at the first eight bytes is not
  // enough to turn this picture down.
  inst.WriteFile("www/data/PIC/broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x11'));
  std::string nested;
  // The loops match each other, so the XML is well formed and the depth of 60 is all that is
  // unusual about it.
  for (int i = 0; i < 60; ++i) nested += "<table><tr><td>tief";
  for (int i = 0; i < 60; ++i) nested += "</td></tr></table>";
  std::string file = Print("<PDFDocument><headline>Bilder</headline><table><tr>"
                           "<td><img src='data/images/dot.png' width='40' height='12' innertxt='Punkt'/></td>"
                           "<td><img src='data/PIC/4711.jpg' maxwidth='100'/></td>"
                           "<td><img src='/etc/passwd' width='10' height='10'/></td>"
                           "<td><img src='data/../../../../../../etc/hosts' width='10' height='10'/></td>"
                           "<td><img src='data/PIC/huge.png'/></td>"
                           "<td><img src='data/PIC/huge.png' width='100' height='100'/></td>"
                           "<td><img src='data/PIC/broken.png' width='10' height='10'/></td>"
                           "</tr></table>" + nested + "</PDFDocument>");
  ASSERT_FALSE(file.empty());
  EXPECT_GE(PdfPages(file), 1);
  std::string bytes = Bytes(file);
  std::size_t images = 0;
  for (std::size_t at = bytes.find("/Subtype /Image"); at != std::string::npos; at = bytes.find("/Subtype /Image", at + 1))
    ++images;
  // Five of the seven pictures leave no image in the file: the two outside the data folder, the
  // two uses of huge.png and broken.png. The logo, dot.png and 4711.jpg remain.
  EXPECT_EQ(images, 3u) << "the page header's logo and the PNG and JPEG pictures of the installation";
  EXPECT_NE(PdfText(file).find("Punkt"), std::string::npos);
}
