// The small text routines the sizing services share: drive configuration
// names, field extraction, cylinder part numbers by product family, the
// translated page texts and the thread locale of a catalogue language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

namespace DimvaloFunc {

// Configuration code (AsName false) or its name (AsName true; empty for a
// code without a name) of a drive kind with or without a flow-control valve.
std::string ConfigurationName(std::uint8_t ActionKind, int WithFCValve, int Direction, bool AsName);
// "major.minor.release.build" of a module. Every sizing module is built into
// this program, so each answers the program's version.
std::string GetModuleVersion(std::string_view Directory, std::string_view ModuleName);

// Field Index (from 0) of Text split at Separator; empty when absent.
std::string ExtractField(std::string_view Text, int Index, char Separator);
// Position from 1 of the N-th (overlapping) match of Sub; 0 when absent.
std::size_t PosOfNth(std::string_view Text, int N, std::string_view Sub);
int CountOccurrences(std::string_view Text, std::string_view Sub);
bool StartsWithText(std::string_view S, std::string_view Prefix);
bool IsDigitsOnly(std::string_view Text);

void SplitPartNoPostfix(std::string_view Text, std::string& PartNo, std::string& Postfix);
void SplitCylinderPartNo(std::string_view Entry, std::string& PartNo, std::string& Postfix, std::string& Stroke);
void SplitPartNoStroke(std::string_view PartNo, std::string& Rest, std::string& Stroke);
std::string BuildConfiguredPartNo(std::string_view BasePartNo, std::string_view Postfix, int StrokeMm);
// The designation a cylinder is shown with: a configured one (with postfix)
// built from type, postfix and stroke; a standard one its type with the four
// blanks of a stroke placeholder replaced by the stroke in mm.
std::string CylinderDesignation(std::string_view TypeName, std::string_view Postfix, int StrokeMm);

// TOPIC;~key1;~key2;TOPIC2;~key3 -> lines "TOPIC=~key1;~key2;" appended to Lines.
void SplitTranslationTopics(std::string_view Texts, std::vector<std::string>& Lines, char Separator);
// One element XMLString (Name = key, Value = its translation) per key of the topic.
void WriteTopicTranslations(TxQELService& Service, std::string_view Keys, std::string_view Topic,
                            TxQELApplicationConnection& Connection, int& Counter, std::string_view Prefix);
void WriteTranslatedTexts(TxQELService& Service, std::string_view Texts, TxQELApplicationConnection& Connection,
                          std::string_view Prefix);

// The locale id of a catalogue language code (1033 for an unknown one).
int LanguageLocaleId(std::string_view LanguageCode);
// Sets the calling thread's locale id (read back with ThreadLocaleId).
void SetLanguageLocale(std::string_view LanguageCode);
int ThreadLocaleId();
// The decimal mark numbers are shown with: the user's choice (any readable
// single character), else the language's.
std::string ShownDecimalSeparator(std::string_view chosen, std::string_view LanguageCode);
// The same for the user of the service's request (profile value
// sysDecimalSeparator, the request's language).
std::string UserDecimalSeparator(TxQELService& Service);
// The thousands mark a number typed on the user's pages is read with beside
// that decimal mark: the user's (profile value sysThousandSeparator), the
// language's where the user chose no decimal mark or a pair no door stores,
// never the decimal mark itself.
std::string UserThousandSeparator(TxQELService& Service);
// A Number text (a point as decimal mark) written with the given mark.
std::string WithDecimalMark(std::string number, std::string_view mark);

}  // namespace DimvaloFunc
