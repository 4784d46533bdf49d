/*
 * Checks MD5 digests in lower-case hex, and text turned to hex and back, where an odd length or
 * non-hex digit yields nothing.
 */
#include <gtest/gtest.h>

#include "framework/Digest.h"

TEST(Digest, Md5AndHexText) {
  EXPECT_EQ(xQELMD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(xQELMD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(JStrToHexStrPure("Ø1"), "C39831");
  EXPECT_EQ(JHexStrPureToWStr("C39831"), "Ø1");
  EXPECT_EQ(JHexStrPureToWStr("c3"), "\xC3");
  EXPECT_EQ(JHexStrPureToWStr("C3983"), "");
  EXPECT_EQ(JHexStrPureToWStr("ZZ"), "");
}
