// User names and e-mail addresses: which characters a door that stores them
// refuses, and which spellings compare as one name.
#include <gtest/gtest.h>

#include <string>

#include "support/UserNames.h"

namespace {

using xqel::CleanUserName;
using xqel::EMailAddressAccepted;
using xqel::EMailAddressForm;
using xqel::UserNameAccepted;
using xqel::UserNameKey;

// Characters inside a name ("An" + c + "na") and inside an address
// ("an" + c + "na@example.com"): whether a door stores them.
TEST(UserNames, CharactersThatMakeANameOrAnAddressLookLikeAnother) {
  struct Case {
    const char* what;
    const char* c;
    bool name, address;
  } cases[] = {
      {"a letter", "x", true, true},
      {"the space", " ", true, false},
      {"a composed letter", "\xC3\xAB", true, true},        // ë
      {"a combining mark", "e\xCC\x88", true, true},        // e and a combining diaeresis
      {"an apostrophe", "'", true, true},
      {"a zero-width space", "\xE2\x80\x8B", false, false},
      {"a zero-width joiner", "\xE2\x80\x8D", false, false},
      {"a soft hyphen", "\xC2\xAD", false, false},
      {"a byte-order mark", "\xEF\xBB\xBF", false, false},
      {"a left-to-right mark", "\xE2\x80\x8E", false, false},
      {"a no-break space", "\xC2\xA0", false, false},
      {"an ideographic space", "\xE3\x80\x80", false, false},
      {"a tab", "\t", false, false},
      {"a line break", "\n", false, false},
      {"a control character", "\x07", false, false},
      {"a private-use character", "\xEE\x80\x80", false, false},
      {"a full-width at sign", "\xEF\xBC\xA0", false, false},
      {"a full-width letter", "\xEF\xBD\x81", false, false},  // ａ
      {"a ligature", "\xEF\xAC\x81", false, false},           // ﬁ
      {"a broken byte", "\xFF", false, false},
      // Characters that draw nothing, or a blank, though they are no control
      // or format character: "Ad<U+034F>min" would show as "Admin".
      {"a combining grapheme joiner", "\xCD\x8F", false, false},            // U+034F
      {"a variation selector", "\xEF\xB8\x8F", false, false},              // U+FE0F
      {"a supplementary variation selector", "\xF3\xA0\x84\x80", false, false},  // U+E0100
      {"a Mongolian free variation selector", "\xE1\xA0\x8B", false, false},   // U+180B
      {"a Hangul filler", "\xE3\x85\xA4", false, false},                   // U+3164
      {"a half-width Hangul filler", "\xEF\xBE\xA0", false, false},        // U+FFA0
      {"a Hangul choseong filler", "\xE1\x85\x9F", false, false},          // U+115F
      {"a Hangul jungseong filler", "\xE1\x85\xA0", false, false},         // U+1160
      {"the braille blank", "\xE2\xA0\x80", false, false},                 // U+2800
      // Symbols and letters of no script a name is written in, which draw
      // nothing or next to nothing with the machine's fonts.
      {"a null notehead", "\xF0\x9D\x85\x99", false, true},              // U+1D159
      {"the object replacement character", "\xEF\xBF\xBC", false, true},  // U+FFFC
      {"a Khitan filler", "\xF0\x96\xBF\xA4", false, true},              // U+16FE4
      // A letter of another script among Latin ones; an address keeps it.
      {"a Cyrillic a", "\xD0\xB0", false, true},
      // Marks and digits a name may hold.
      {"an at sign and a dot", "@x.", true, true},
      {"a hyphen and an underscore", "-_", true, true},
      {"digits", "42", true, true},
      {"Arabic-Indic digits beside Latin ones", "4\xD9\xA2", false, true},
      {"a Han ideograph", "\xE7\x94\xB0", true, true},                   // 田: Latin and Han mix
      {"a diaeresis twice", "e\xCC\x88\xCC\x88", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserNameAccepted(std::string("An") + c.c + "na"), c.name) << c.what;
    EXPECT_EQ(EMailAddressAccepted(std::string("an") + c.c + "na@example.com"), c.address) << c.what;
  }
  EXPECT_TRUE(EMailAddressAccepted("")) << "the doors say whether they need an address";
}

// Spellings of one name: whatever the letter case, the composition, blanks
// around it or an invisible character inside, they are one name; names
// that differ in their letters are not.
TEST(UserNames, SpellingsOfOneName) {
  const std::pair<const char*, const char*> same[] = {
      {"Anna", "anna"},
      {"Anna", "ANNA"},
      {"carla ", "carla"},
      {"\tcarla", "Carla"},
      {"\xC2\xA0" "carla\xE3\x80\x80", "carla"},
      {"Zo\xC3\xAB", "Zoe\xCC\x88"},                   // composed and decomposed
      {"ZO\xC3\x8B", "zoe\xCC\x88"},
      {"An\xE2\x80\x8Bna", "Anna"},                    // a zero-width space inside
      {"\xEF\xBB\xBF" "Anna", "anna"},                 // a byte-order mark before
      {"Anna Maria", "anna\xC2\xA0maria"},             // a no-break space reads as the space
      {"neu@Example.COM", "neu@example.com"},
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83"},  // Σας, σασ: final sigma folds
  };
  for (const auto& [a, b] : same) EXPECT_EQ(UserNameKey(a), UserNameKey(b)) << a << " / " << b;
  const std::pair<const char*, const char*> other[] = {
      {"Anna", "Anne"}, {"Anna", "An na"}, {"Zoe", "Zo\xC3\xAB"}, {"Anna", "\xD0\x90nna"},  // a Cyrillic A
  };
  for (const auto& [a, b] : other) EXPECT_NE(UserNameKey(a), UserNameKey(b)) << a << " / " << b;
  // Plain ASCII takes a shorter road to the same form: with a zero-width
  // space added (which the form drops) the text takes the long one.
  for (const char* ascii : {" Anna\t", "ANNA", "a\x07nn a\x7F", "\x1F\r\nMiller-Lund ", "x\x0By", "  "})
    EXPECT_EQ(UserNameKey(ascii), UserNameKey(std::string(ascii) + "\xE2\x80\x8B")) << ascii;
  EXPECT_EQ(UserNameKey("  "), "");
  EXPECT_EQ(EMailAddressForm(" Neu@Example.com\t"), "neu@example.com");
}

// Names that are one user's though their forms differ: a name drawn like
// another (UTS #39 confusables) is taken; names that merely resemble each
// other are not.
TEST(UserNames, NamesDrawnAlikeAreOneUsers) {
  using xqel::UserNamesCollide;
  const std::pair<const char*, const char*> one[] = {
      {"Anna", "ANNA"},                                      // the forms are one
      {"Anna", "\xD0\x90nna"},                               // a Cyrillic capital A
      {"anna", "\xD0\xB0nn\xD0\xB0"},                        // Cyrillic small a twice
      {"mary", "rnary"},                                     // r and n drawn as m
      {"Paul", "PauI"},                                      // a capital I drawn as l
      {"\xD0\xA1\xD0\x9E\xD0\xA0", "COP"},                 // Cyrillic СОР, Latin COP
      {"Zo\xC3\xAB", "Zoe\xCC\x88"},                         // composed and decomposed
  };
  for (const auto& [a, b] : one) EXPECT_TRUE(UserNamesCollide(a, b)) << a << " / " << b;
  const std::pair<const char*, const char*> two[] = {
      {"Anna", "Anne"}, {"Zoe", "Zo\xC3\xAB"}, {"Strau\xC3\x9F", "Strauss"}, {"", ""}, {" ", "\xE2\x80\x8B"},
  };
  for (const auto& [a, b] : two) EXPECT_FALSE(UserNamesCollide(a, b)) << a << " / " << b;
}

// A name as a door stores it: blanks cut from both ends, composed.
TEST(UserNames, ANameIsStoredTrimmedAndComposed) {
  const std::pair<const char*, const char*> cases[] = {
      {"carla ", "carla"},
      {" \tcarla\t ", "carla"},
      {"\xC2\xA0" "Carla", "Carla"},
      {"Zoe\xCC\x88", "Zo\xC3\xAB"},
      {"Anna Maria", "Anna Maria"},
      {"An\xE2\x80\x8Bna", "An\xE2\x80\x8Bna"},  // kept as typed, and refused
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(CleanUserName(typed), stored) << typed;
}

}  // namespace
