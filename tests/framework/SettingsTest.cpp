/*
 * Writes small settings files into a temporary installation and reads them back through TxQELFile
 * by path, attribute, list and flag. Values written through the same object win over the
 * installation's, while keys left alone still come from there. A file that is broken or absent
 * answers with the caller's default.
 */
#include <gtest/gtest.h>

#include "framework/Settings.h"
#include "tests/support/TestSupport.h"

TEST(Settings, ReadsPathsAttributesListsAndOverrides) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("settings/Demo.xml",
                 "<xQELSettings><Port>27019</Port><TCPIP>-1</TCPIP>"
                 "<VirtualDir1><Application>xQEL</Application></VirtualDir1>"
                 "<Servers><Server name=\"a\">1</Server><Server name=\"b\">2</Server></Servers>"
                 "<Setting Name=\"odd key\">v</Setting></xQELSettings>");
  TxQELFile f("Demo");
  EXPECT_EQ(f.ReadSimple("Port"), "27019");
  EXPECT_EQ(f.ReadSimpleInteger("TCPIP", 0), -1);
  EXPECT_EQ(f.ReadSimple("VirtualDir1/Application"), "xQEL");
  EXPECT_EQ(f.ReadSimple("VirtualDir2/Application", "none"), "none");
  // Where several elements match, a simple read gives the first; ReadIn gives them all in document
  // order.
  EXPECT_EQ(f.ReadSimple("Servers/Server/@name"), "a");
  EXPECT_EQ(f.ReadIn("Servers/Server"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(f.ReadIn("Servers/Server/@name"), (std::vector<std::string>{"a", "b"}));
  // A key with a blank cannot be an element name, so its value comes from the Setting element
  // whose Name attribute holds the key.
  EXPECT_EQ(f.ReadSimple("odd key"), "v");
  EXPECT_EQ(f.ReadSimpleInteger("Missing", 5), 5);

  f.WriteSimple("Port", "8080");
  f.WriteSimple("odd key", "w");
  f.WriteIn("Lists/Item", {"x", "y"});
  EXPECT_EQ(f.ReadSimple("Port"), "8080");  // the user's override wins
  EXPECT_EQ(f.ReadSimple("odd key"), "w");
  EXPECT_EQ(f.ReadIn("Lists/Item"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(f.ReadSimple("TCPIP"), "-1");  // still from the installation
}

TEST(Settings, BrokenOrMissingFileGivesDefaults) {
  xqel::test::TempInstallation inst;
  // The root element is left open: the complete Port inside it must not be read either, so the
  // default comes back.
  inst.WriteFile("settings/Broken.xml", "<xQELSettings><Port>1</Port>");
  TxQELFile f("Broken");
  EXPECT_EQ(f.ReadSimple("Port", "d"), "d");
  TxQELFile m("Missing");
  EXPECT_EQ(m.ReadSimple("Port", "d"), "d");
  EXPECT_FALSE(m.HasKey("Port"));
}

// The text is compared untrimmed, so " 1" is off, and -1 is off too.
TEST(Settings, FlagIsOnOnlyForExactlyOne) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("settings/F.xml", "<s><A>1</A><B>-1</B><C> 1</C></s>");
  TxQELFile f("F");
  EXPECT_TRUE(f.ReadSimpleFlag("A"));
  EXPECT_FALSE(f.ReadSimpleFlag("B"));
  EXPECT_FALSE(f.ReadSimpleFlag("C"));
}
