#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/blobs/PackedBlob.h"
#include "framework/MemoryStream.h"
#include "framework/Trace.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

// The sample catalog with the sample's pictures below www/data, packed into
// www/data/pck as well, and the blob server's settings.
class BlobServer : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    namespace fs = std::filesystem;
    fs::path pictures = fs::path(XQEL_SOURCE_DIR) / "sample/install/www/data";
    fs::create_directories(inst_.Path("www/data/pck"));
    for (const char* theme : {"PIC", "SI0", "SIG"}) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (const auto& e : fs::directory_iterator(pictures / theme)) {
        std::string content = ReadFile(e.path().string());
        inst_.WriteFile(std::string("www/data/") + theme + "/" + e.path().filename().string(), content);
        entries.emplace_back(e.path().stem().string(), content);
      }
      blobs::WritePackedBlobFile(inst_.Path(std::string("www/data/pck/") + theme + ".pck"), entries, kKey);
    }
    Settings("pck");
  }
  void Settings(const std::string& source) {
    inst_.WriteFile("settings/QEL3BlobServerV1.xml",
                    "<xQELSettings><StandardPicName>nopic</StandardPicName><BlobSource>" + source +
                        "</BlobSource><PckSalt>" + kKey.salt + "</PckSalt><PckPassPhrase>" + kKey.passPhrase +
                        "</PckPassPhrase></xQELSettings>");
  }

  // File-name form without data set: the joined paths.
  static std::string Names(const std::string& blobInfo, std::vector<std::pair<std::string, std::string>> more = {},
                           const std::string& language = "DE") {
    more.insert(more.begin(), {{"BlobInfo", blobInfo}, {"BlobFileNameWanted", "-1"},
                               {"BlobFileNameXMLCDSDataSetWanted", "0"}});
    TxQELApplicationConnection a;
    Call("QEL3BlobServerV1", Request(more, language), a);
    return a.XML_Read_ApplicationUnitWStr("BlobFileName", "<none>");
  }

  // A repeated answer unit's values, in order.
  static std::vector<std::string> Values(const TxQELApplicationConnection& a, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& n : a.XML_Read_ApplicationDOMNodes(name)) out.push_back(n.Attr("Value"));
    return out;
  }

  static const blobs::TPackKey kKey;
};
const blobs::TPackKey BlobServer::kKey{"Salt0Salt0", "Phrase0Phr"};

TEST_F(BlobServer, ParsingTheBlobList) {
  EXPECT_EQ(Names("PartNo;1530101;PIC;partno;1530101;pic"), "data/PIC/4711.jpg");  // one item
  EXPECT_EQ(Names("PartNo;1530101;PIC;;2;SI0"), "data/PIC/4711.jpg");              // the empty group ends it
  EXPECT_EQ(Names(" Picture ; 47'11 ; PIC "), "data/PIC/4711.jpg");                 // trimmed, cleaned

  TxQELApplicationConnection a;
  Call("QEL3BlobServerV1", Request({{"BlobInfo", "PartNo;1530101;PIC;Foo;1;PIC"}, {"BlobFileNameWanted", "-1"},
                                    {"BlobFileNameXMLCDSDataSetWanted", "0"}}),
       a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("BlobError"), "Group not specified");
  EXPECT_EQ(Values(a, "Groups"), (std::vector<std::string>{"PartNo", "Picture", "AccNode"}));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("BlobFileName", "<none>"), "");  // earlier triples dropped too

  TxQELApplicationConnection t;
  Call("QEL3BlobServerV1", Request({{"BlobInfo", "PartNo;1;XYZ"}}), t);
  auto themes = Values(t, "Theme");
  ASSERT_EQ(themes.size(), 22u);
  EXPECT_EQ(themes.front(), "BNN");
  EXPECT_EQ(themes.back(), "VN");
  EXPECT_FALSE(t.XML_Read_ApplicationUnitExists("BlobError"));
}

TEST_F(BlobServer, FileNamesAndAlternatives) {
  EXPECT_EQ(Names("PartNo;1530101;PIC;PartNo;1530101;SI0"), "data/PIC/4711.jpg;data/SI0/S1530.png");
  EXPECT_EQ(Names("PartNo;1530101;PIC", {{"BlobFileNamePathSeparator", "\\"}}), "data\\PIC\\4711.jpg");
  std::string absolute = Names("PartNo;1530101;PIC", {{"BlobFileNameRelativePathWanted", "0"}});
  EXPECT_EQ(absolute, inst_.Path("www/data/PIC/4711.jpg"));
  // Without a PIC key: SI0 when the part has one, else SIG, else the standard picture.
  const std::vector<std::pair<std::string, std::string>> alt{{"Alternatives", "SYM=SY1&PIC=SI0,SIG"}};
  EXPECT_EQ(Names("PartNo;1530103;PIC", alt), "data/SI0/S1530.png");
  EXPECT_EQ(Names("PartNo;2610101;PIC", alt), "data/SIG/G2610.png");
  EXPECT_EQ(Names("PartNo;3710101;PIC", alt), "data/PIC/nopic.jpg");
  EXPECT_EQ(Names("PartNo;3710101;PIC"), "data/PIC/nopic.jpg");
  // A text theme has no extension: the name ends in a dot.
  EXPECT_EQ(Names("Picture;x;BNN"), "data/BNN/x.");
}

TEST_F(BlobServer, NoPathLeavesTheThemeFolders) {
  // Picture keys from the database that would step out of the folder, and a
  // request language that is no plain name, give no path of their own.
  xqel::Execute(Catalog(), "INSERT INTO X_PARTNOXYNO VALUES ('1530104', 'PIC', '../../settings/x')");
  xqel::Execute(Catalog(), "INSERT INTO X_PARTNOXYNOLNG VALUES ('1530104', 'PDF', 'D1', 'DE')");
  EXPECT_EQ(Names("PartNo;1530104;PIC"), "data/PIC/nopic.jpg");
  EXPECT_EQ(Names("Picture;..;PIC;Picture;../x;SI0"), "data/PIC/nopic.jpg;data/SI0/x.png");
  EXPECT_EQ(Names("PartNo;1530104;PDF"), "data/PDF/DE/D1.pdf");
  EXPECT_EQ(Names("PartNo;1530104;PDF", {}, "../.."), "");
}

TEST_F(BlobServer, DataSetWithDimensions) {
  TxQELApplicationConnection a;
  Call("QEL3BlobServerV1",
       Request({{"BlobInfo", "PartNo;1530101;PIC;PartNo;1530101;SI0;PartNo;1530101;pic;PartNo;3710101;PIC"},
                {"BlobFileNameWanted", "-1"}, {"DimensionsWanted", "-1"},
                {"BlobFileNameXMLCDSDataSetName", "Pictures"}}),
       a);
  auto set = a.XML_Read_ApplicationDOMNode("xQELDataset");
  ASSERT_TRUE(set);
  EXPECT_EQ(set.Attr("Name"), "Pictures");
  auto rows = a.XML_Read_ApplicationDOMNodes("xQELDataset/DATAPACKET/ROWDATA/ROW");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Attr("Item"), "1530101");
  EXPECT_EQ(rows[0].Attr("PIC"), "data/PIC/4711.jpg");
  EXPECT_EQ(rows[0].Attr("PICWidth"), "64");
  EXPECT_EQ(rows[0].Attr("PICHeight"), "48");
  EXPECT_EQ(rows[0].Attr("SI0Width"), "24");
  EXPECT_EQ(rows[1].Attr("PIC"), "data/PIC/nopic.jpg");
  EXPECT_EQ(rows[1].Attr("PICWidth"), "-1");
  EXPECT_EQ(rows[1].Attr("PICHeight"), "-1");
}

TEST_F(BlobServer, ManyPartsInSeveralStatements) {
  // 92 parts x 3 themes: far more conditions than one 2500-character statement holds.
  TxQELCustomDataSet parts;
  xqel::Query(Catalog(), "SELECT PARTNO_ FROM X_PARTS ORDER BY PARTNO_", {}, parts);
  std::string info;
  for (parts.First(); !parts.Eof(); parts.Next())
    for (const char* th : {"PIC", "SI0", "SIG"}) info += "PartNo;" + parts.FieldByName("PARTNO_").AsString() + ";" + th + ";";
  auto paths = Split(Names(info), ";");
  ASSERT_EQ(paths.size(), 3 * parts.RecordCount());
  EXPECT_EQ(paths[0], "data/PIC/4711.jpg");
  EXPECT_EQ(paths[1], "data/SI0/S1530.png");
  EXPECT_EQ(paths[2], "data/SIG/nopic.png");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "data/SI0/S1530.png"), 5);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "data/SIG/G2610.png"), 1);
}

TEST_F(BlobServer, AccessoryNodes) {
  // The sample's own accessories are replaced by a small fixture.
  xqel::Execute(Catalog(), "DELETE FROM X_ACCESSORIES1");
  xqel::Execute(Catalog(), "DELETE FROM X_ACCESSORIES2");
  xqel::Execute(Catalog(), "INSERT INTO X_ACCESSORIES1 (INTERFACE_, PARTNO_) VALUES (12, '1530102'), (13, '1530101'), "
                           "(14, '1540101')");
  xqel::Execute(Catalog(), "INSERT INTO X_ACCESSORIES2 (INTERFACE_, PARTNO_) VALUES (12, '1540101')");
  TxQELApplicationConnection a;
  Call("QEL3BlobServerV1", Request({{"BlobInfo", "AccNode;R12,13;PIC;AccNode;X12;PIC;AccNode;R99;PIC"},
                                    {"BlobFileNameWanted", "-1"}}),
       a);
  auto rows = a.XML_Read_ApplicationDOMNodes("xQELDataset/DATAPACKET/ROWDATA/ROW");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Attr("Item"), "1530102");  // the better priority of the two
  EXPECT_EQ(rows[0].Attr("PIC"), "data/PIC/4712.jpg");
  EXPECT_EQ(rows[1].Attr("Item"), "1540101");
  EXPECT_EQ(rows[2].Attr("Item"), "");
  EXPECT_EQ(rows[2].Attr("PIC"), "data/PIC/nopic.jpg");
}

TEST_F(BlobServer, StreamForm) {
  auto stream = [&](const std::string& info, TFastMemoryStream& s, std::vector<std::string>* mimes = nullptr) {
    TxQELApplicationConnection request, a;
    request.Set_xQELLanguage("DE");
    request.XML_Write_ApplicationUnitWStr("BlobInfo", info);
    request.XML_Write_ApplicationUnitObject("Stream", &s);
    Call("QEL3BlobServerV1", request.XML_Write_AsWideString(), a);
    if (mimes) *mimes = Values(a, "Mime");
    return !a.Get_ErrHas();
  };
  const std::string photo = ReadFile(inst_.Path("www/data/PIC/4711.jpg"));
  const std::string nopic = ReadFile(inst_.Path("www/data/PIC/nopic.jpg"));
  TFastMemoryStream s;
  std::vector<std::string> mimes;
  ASSERT_TRUE(stream("PartNo;1530101;PIC", s, &mimes));
  EXPECT_EQ(s.View(), photo);  // from the packed file
  EXPECT_EQ(s.Position(), 0u);
  EXPECT_EQ(mimes, std::vector<std::string>{"image/jpeg"});
  TFastMemoryStream none;
  ASSERT_TRUE(stream("PartNo;3710101;PIC", none));
  EXPECT_EQ(none.View(), nopic);

  // From single files: the position stays at the end; several blobs follow each other.
  Settings("File");
  TFastMemoryStream files;
  ASSERT_TRUE(stream("PartNo;1530101;PIC;PartNo;3710101;PIC;PartNo;1;BNN", files, &mimes));
  EXPECT_EQ(files.View(), photo + nopic);
  EXPECT_EQ(files.Position(), files.Size());
  EXPECT_EQ(mimes, (std::vector<std::string>{"image/jpeg", "image/jpeg", ""}));  // a text theme streams nothing

  // ETK lies only in single files: taken from there, and so is every later blob.
  Settings("pck");
  inst_.WriteFile("www/data/ETK/E1.pdf", "%PDF-1.4 sheet");
  std::filesystem::remove(inst_.Path("www/data/PIC/4711.jpg"));  // only in the packed file now
  TFastMemoryStream etk;
  std::string trace = inst_.Path("trace.txt");
  xqel::TraceSetFile(trace);
  ASSERT_TRUE(stream("Picture;E1;ETK;PartNo;1530101;PIC", etk));
  xqel::TraceFlush();
  xqel::TraceSetFile("");
  // The photo was sought as a single file and is missing: the standard picture stands in.
  EXPECT_EQ(etk.View(), "%PDF-1.4 sheet" + nopic);
  EXPECT_NE(ReadFile(trace).find("QEL3BlobServerV1: "), std::string::npos);

  // A picture the packed file does not hold is its single file (a maker's
  // new part shipped loose); one the packed file cannot give (damaged) too,
  // else the standard picture: never a partial picture, never nothing.
  Settings("pck");
  inst_.WriteFile("www/data/PIC/4711.jpg", photo);
  inst_.WriteFile("www/data/pck/PIC.pck", ReadFile(inst_.Path("www/data/pck/PIC.pck")).substr(0, 40));
  TFastMemoryStream loose, placeholder;
  ASSERT_TRUE(stream("PartNo;1530101;PIC", loose));
  EXPECT_EQ(loose.View(), photo);
  ASSERT_TRUE(stream("PartNo;3710101;PIC", placeholder));
  EXPECT_EQ(placeholder.View(), nopic);
  // Nothing to show at all: the request fails (a missing picture), the stream stays empty.
  std::filesystem::remove(inst_.Path("www/data/PIC/nopic.jpg"));
  TFastMemoryStream nothing;
  EXPECT_FALSE(stream("PartNo;3710101;PIC", nothing));
  EXPECT_EQ(nothing.Size(), 0u);
}

}  // namespace
}  // namespace xqel::test
