/*
 * Builds the models of three catalogue pages: a friction table, a mass calculator with its print
 * view, and a tool overview taken from the settings file. Each entry function at the end hands
 * request and answer to XML_Execute_System with the page's service class, whose CreateDataModule
 * names the page and its template and whose Execute writes the model. A shared base class does the
 * translations, number marks and profile reads. The tables are tied together by position: list
 * order links keys, translations, values and the indexes a request sends, so rows have to be moved
 * or added in step.
 */
#include "engineering/calculators/EngineeringPages.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/HtmlText.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace {

using xqel::engineering::GeneralNumberText;

// The pages' data modules: settings file, administration, connection, and
// the template that renders the answer as a page of the catalogue.
class TEngineeringPageDataModule : public TxQELCustomDataModule {
 public:
  TEngineeringPageDataModule(const char* name, const char* pageTemplate) : TxQELCustomDataModule(name) {
    xQELAdministration.ApplicationName = name;
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = pageTemplate;
  }
};

// Base of the three page services. It holds no state of its own; the helpers work on the
// connection passed in, and a page's Execute calls UseTemplate as its last step.
class TEngineeringPageService : public TxQELService {
 protected:
  // A transformer already set on the connection wins; the page's own template only fills the gap.
  void UseTemplate(TxQELApplicationConnection& c) {
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(GetAdministration().HTMLTemplate);
  }
  std::string Profile(const char* key, const char* def) {
    int error = 0;
    std::string value;
    QEL3Utils::GetProfileValues(this, error, key, def, "@;@;", value);
    return value;
  }
  // The marks the tools' pages show and read numbers with: the user's
  // decimal mark, else the page's language's, as the sizing pages decide it,
  // and the thousands mark beside it.
  TNumberMarks Marks(const TxQELApplicationConnection& c) {
    return ShownNumberMarks(Profile("sysThousandSeparator", ""), Profile("sysDecimalSeparator", ""),
                            c.Get_xQELLanguage());
  }
  // The pair for the page's script: DecSep, and ThousandSep beside it.
  void WriteMarks(TxQELApplicationConnection& c) {
    // Both marks come from one call, so the decimal and thousands marks sent to the script always
    // belong to the same decision.
    const TNumberMarks marks = Marks(c);
    c.XML_Write_ApplicationUnitWStr("DecSep", marks.Decimal);
    c.XML_Write_ApplicationUnitWStr("ThousandSep", marks.Thousand);
  }
  // The translations of a ";"-separated key list, one per key in key order.
  std::vector<std::string> Translate(const std::string& keys, const std::string& language) {
    std::string result;
    // The translations come back joined by the control character 2 and not by a semicolon, so a
    // translation that contains a semicolon still stays one item.
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "VACUUM", keys, ';', '\x02', language, result);
    return xqel::Split(result, "\x02");
  }
  // An index past the end gives an empty text, so a translation list shorter than its keys leaves
  // a caption empty instead of reading outside the vector.
  static std::string Item(const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string();
  }
  // One element per key: Name, Value (translation) and the extra attributes.
  void WriteKeyElements(TxQELApplicationConnection& c, const char* tag, const std::string& keys,
                        const std::vector<std::vector<std::pair<std::string, std::string>>>& extra = {}) {
    std::vector<std::string> translated = Translate(keys, c.Get_xQELLanguage());
    // Items count from 1 while the vectors count from 0, hence the n - 1 below. The first empty
    // key ends the loop, so an empty item in the middle of a list would cut off the keys after it.
    for (int n = 1;; ++n) {
      std::string key = JGetNthItemW(keys, n);
      if (key.empty()) break;
      c.XML_Write_ApplicationTagStart(tag, true);
      c.XML_Write_ApplicationAttribute("Name", key);
      c.XML_Write_ApplicationAttribute("Value", Item(translated, static_cast<std::size_t>(n - 1)));
      // Extra attributes are matched by position and may be fewer than the keys; a key without an
      // entry gets just Name and Value.
      if (static_cast<std::size_t>(n - 1) < extra.size())
        for (const auto& [name, value] : extra[static_cast<std::size_t>(n - 1)])
          c.XML_Write_ApplicationAttribute(name, value);
      c.XML_Write_ApplicationTagStop();
    }
  }
};

// ---- QEL3WebEngineeringFriction -------------------------------------------------

const char* const kFrictionColumns = "~FPM;~Metal;~NBR;~Neopren;~PU;~SI;~Stone;~Wood;";
// The twelve names stand in the order of the rows of kFrictionValues; a name inserted here without
// its row would shift the figures of the names after it.
const char* const kFrictionRows =
    "~Material-Cardboard;~Material-Chipboard;~Material-Glass;~Material-HardRubber;~Material-Plexiglass;"
    "~Material-Sandpaper120;~Metal;~OilySurface;~RoughSurface;~Stone;~WetSurface;~Wood;";
// One text per row name, holding eight figures in the order of kFrictionColumns. The seventh row,
// ~Metal, thus has 0.5 for ~FPM, 0.25 for ~Metal and 0.45 for ~Wood. The text is sent whole in one
// attribute, so the page has to split it by the same column order.
const char* const kFrictionValues[12] = {
    "0.55;-1;0.75;0.7;0.7;0.5;-1;-1",      "-1;-1;1;-1;0.75;0.55;-1;-1",      "0.5;-1;0.5;0.5;0.5;0.5;-1;-1",
    "0.7;-1;0.8;0.8;1.1;0.6;-1;-1",        "0.65;-1;0.7;0.8;0.65;0.45;-1;-1", "-1;-1;1.3;-1;0.1;0.8;-1;-1",
    "0.5;0.25;0.5;0.5;0.5;0.5;-1;0.45",    "0.1;0.05;0.1;0.1;0.1;0.1;-1;-1",  "0.6;-1;0.6;0.6;0.6;0.6;-1;-1",
    "0.5;-1;0.5;0.5;0.5;0.5;-1;0.55",      "0.25;0.15;0.25;0.25;0.25;0.25;-1;-1",
    "0.5;0.45;0.5;0.5;0.5;0.5;0.55;0.45"};

class TQEL3WebEngineeringFrictionService : public TEngineeringPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TEngineeringPageDataModule>("QEL3WebEngineeringFriction",
                                                        "QEL3WebEngineeringFriction\\xQEL.sxt");
  }
  void Execute(TxQELApplicationConnection& c) override {
    WriteKeyElements(c, "colString", kFrictionColumns);
    std::vector<std::vector<std::pair<std::string, std::string>>> friction;
    // Wraps each row's text as a single Friction attribute, so that entry i meets the row name
    // with the same position in WriteKeyElements.
    for (const char* f : kFrictionValues) friction.push_back({{"Friction", f}});
    WriteKeyElements(c, "FrictionRow", kFrictionRows, friction);
    WriteMarks(c);
    QEL3Utils::WriteTranslations(this, c, "~FrictionCoefficient;~Back;~Cancel;~Confirm", ';', "VACUUM",
                                 c.Get_xQELLanguage());
    UseTemplate(c);
  }
};

// ---- QEL3WebEngineeringMas -----------------------------------------------------

struct TmyShape {
  // One solid the mass calculator offers. Name and Input hold translation keys, with the literal
  // False marking a dimension the solid does not have. Formula is script text that this service
  // only passes on; seI1 to seI3 in it follow the order of Input.
  const char* Name;
  const char* Picture;
  const char* Input[3];
  const char* Formula;
};
// The position is what ShapeIndex selects in the print view, so reordering changes the meaning of
// an index already sent. For the pipe, length 10, diameter 4 and inside diameter 2 give 10 * π/4 *
// (16 - 4), about 94.25.
const TmyShape kShapes[4] = {
    {"~Shape-Cube", "images/Engineering_mas/cube.png", {"~Length(X)", "~Width(Y)", "~Height(Z)"},
     "seI1.Value * seI2.Value * seI3.Value"},
    {"~Shape-CylinderX", "images/Engineering_mas/cylinder.png", {"~Length(X)", "~Diameter", "False"},
     "seI1.Value * (Math.PI/4) * Math.pow(seI2.Value, 2)"},
    {"~Shape-PipeX", "images/Engineering_mas/pipe.png", {"~Length(X)", "~Diameter", "~InsideDiameter"},
     "(seI1.Value * (Math.PI/4) * Math.pow(seI2.Value, 2))-(seI1.Value * (Math.PI/4) * Math.pow(seI3.Value, 2))"},
    // The sphere is asked for by its diameter: (4/3)·π·(d/2)³ = (π/6)·d³.
    {"~Shape-Sphere", "images/Engineering_mas/Sphere.png", {"~Diameter", "False", "False"},
     "(Math.PI/6) * Math.pow(seI1.Value, 3)"}};

// A material's translation key or plain name, and its density in kilograms per cubic metre, such
// as 7800 for steel.
struct TMaterials {
  const char* Name;
  double Density;
};
// MaterialIndex selects by position here. The size 37 is repeated as a literal in Execute, both in
// the loop and in the index check, and has to change with the table. Plain names such as PP also
// go through the translation, which keeps the positions aligned.
const TMaterials kMaterials[37] = {
    {"~Material-Alu", 2700},          {"~Material-Concrete", 2500},     {"~Material-Lead", 11350},
    {"~Material-Glass", 2900},        {"~Material-Plexiglass", 1160},   {"~Material-QuartzGlass", 2200},
    {"~Material-Cork", 290},          {"~Material-Wood(Beech)", 700},   {"~Material-Wood(Pine)", 500},
    {"~Material-Steel", 7800},        {"~Material-Marble", 2800},       {"~Material-Iron", 7860},
    {"~Material-Gold", 19300},        {"~Material-Silver", 10500},      {"~Material-Platinum", 21500},
    {"~Material-Copper", 8930},       {"~Material-Brass", 8600},        {"~Material-Tin", 7300},
    {"~Material-Zinc", 7130},         {"~Material-Tungsten", 19270},    {"~Material-Silicon", 2400},
    {"~Material-Paraffin", 900},      {"~Material-Porcelain", 2300},    {"~Material-Paper", 1100},
    {"PP", 910},                      {"PE", 960},                      {"PA12", 1020},
    {"PA6", 1120},                    {"PC", 1200},                     {"POM", 1410},
    {"PA6-GF15", 1230},               {"PA6-GF30", 1360},               {"PA6-GF50", 1550},
    {"PC-GF30", 1440},                {"POM-GF30", 1600},               {"PTFE", 2150},
    {"~Material-Wood(pressed)", 650}};

const char* const kMasCaptions =
    "~Close;~Density;~Volume;~Mass;~UserDefined;~Confirm;~Cancel;~UserDefined;~Material;~Shape;~CalculateValue;";
// Prefixes of the request's unit names: each group is read and written back as TextValue, Value
// and Unit. The digit that ends the three input names picks the shape's dimension, so those names
// cannot change freely.
const char* const kEnteredGroups[6] = {"Dichte", "Volumen", "input1", "input2", "input3", "Masse"};

// Serves two views from one Execute. The entry view sends the full shape and material tables; the
// print view sends the one chosen shape and material and the figures the page calculated, which
// are checked but not recomputed here.
class TQEL3WebEngineeringMasService : public TEngineeringPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TEngineeringPageDataModule>("QEL3WebEngineeringMas", "QEL3WebEngineeringMas\\xQEL.sxt");
  }
  void Execute(TxQELApplicationConnection& c) override {
    const std::string& lang = c.Get_xQELLanguage();
    const std::string javaApplet = c.XML_Read_ApplicationUnitWStr("JavaApplet");
    const std::string print = c.XML_Read_ApplicationUnitWStr("Print");
    // Only the exact text Do selects the print view; an absent or different value gives the entry
    // view.
    if (print != "Do") {
      std::string names, in[3];
      for (const auto& s : kShapes) {
        names += std::string(s.Name) + ";";
        // Gathers the keys by column, so that four translation calls serve all the shapes. False
        // is put in the lists as well, because leaving it out would shift the captions of the
        // shapes after it.
        for (int i = 0; i < 3; ++i) in[i] += std::string(s.Input[i]) + ";";
      }
      auto tNames = Translate(names, lang), t1 = Translate(in[0], lang), t2 = Translate(in[1], lang),
           t3 = Translate(in[2], lang);
      for (std::size_t i = 0; i < 4; ++i)
        WriteShape(c, "ShapeRow", kShapes[i], Item(tNames, i), Item(t1, i), Item(t2, i), Item(t3, i));
      std::string materials;
      for (const auto& m : kMaterials) materials += std::string(m.Name) + ";";
      auto tMaterials = Translate(materials, lang);
      for (std::size_t i = 0; i < 37; ++i) WriteMaterial(c, "MaterialRow", kMaterials[i], Item(tMaterials, i));
      WriteCaptions(c);
      // The page's own button to its print view, after the captions.
      QEL3Utils::WriteTranslations(this, c, "~PrintView", ';', "VACUUM", lang);
    } else {
      // An index that is no whole number of the tables prints the first row.
      auto index = [&](const char* name, long long size) {
        // With 37 materials, 36 picks the last row, while 37 and -1 both fall back to row 0, so
        // the table access below stays in bounds.
        auto v = xqel::StrToInt(xqel::Trim(c.XML_Read_ApplicationUnitWStr(name)));
        return v && *v >= 0 && *v < size ? *v : 0;
      };
      const TMaterials& m = kMaterials[index("MaterialIndex", 37)];
      const TmyShape& s = kShapes[index("ShapeIndex", 4)];
      // The element names Material and Shape differ from the MaterialRow and ShapeRow of the entry
      // view, though the attributes are the same.
      WriteMaterial(c, "Material", m, One(m.Name, lang));
      WriteShape(c, "Shape", s, One(s.Name, lang), One(s.Input[0], lang), One(s.Input[1], lang),
                 One(s.Input[2], lang));
      WriteCaptions(c);
      // The values printed are the calculation's: a dimension the shape
      // uses, the density, the volume and the mass are positive numbers, sent
      // by the page as it read them (the point form).
      xqel::engineering::TCalcInputs refused(c);
      for (const char* group : kEnteredGroups) {
        std::string g = std::string(group);
        // An absent unit is read as one blank. For a needed Value this ends in a refusal, since a
        // blank holds no positive number.
        std::string joined = c.XML_Read_ApplicationUnitWStr(g + "TextValue", " ") + ";" +
                             c.XML_Read_ApplicationUnitWStr(g + "Value", " ") + ";" +
                             c.XML_Read_ApplicationUnitWStr(g + "Unit", " ") + ";";
        const std::string value = JGetNthItemW(joined, 2);
        // For input2 the character at index 5 is 2, which gives Input[1]. The prefix test comes
        // first, so the index is reached only for the input groups. With the cylinder, input3
        // meets False and is not checked.
        const bool unused = g.rfind("input", 0) == 0 && std::string(s.Input[g[5] - '1']) == "False";
        // What was typed takes at most the largest amount, as on the page; the
        // volume and the mass computed from it may be far larger.
        const bool computed = g == "Volumen" || g == "Masse";
        // The upper bound is the largest finite double, so any positive finite figure passes and
        // an infinity does not.
        static constexpr xqel::engineering::TInputRange kFigure{0, std::numeric_limits<double>::max(), true};
        const auto& range = computed ? kFigure : xqel::engineering::kPositive;
        double v = 0;
        // The range is tested only after the text was read as a number. The refusal is noted under
        // the full unit name, such as MasseValue, and the loop goes on, so one answer lists every
        // refused figure.
        if (!unused && !(xqel::engineering::ReadSentNumber(value, v) && range.Holds(v)))
          refused.Refuse(g + "Value", &range);
        // The three texts are written back even when the value was refused or unused; the refusal
        // message follows after the loop.
        c.XML_Write_ApplicationUnitWStr(g + "TextValue", JGetNthItemW(joined, 1));
        c.XML_Write_ApplicationUnitWStr(g + "Value", value);
        c.XML_Write_ApplicationUnitWStr(g + "Unit", JGetNthItemW(joined, 3));
      }
      if (refused.Refused()) refused.WriteRefusal(c);
      c.XML_Write_ApplicationUnitWStr("DensityUserDefined", c.XML_Read_ApplicationUnitWStr("DensityUserDefined", "on"));
      c.XML_Write_ApplicationUnitWStr("VolUserDefined", c.XML_Read_ApplicationUnitWStr("VolUserDefined", "on"));
    }
    // The flag is turned round: the profile value 1 asks for US units and gives SIUnit 0, while
    // anything else, the default 0 included, gives 1.
    c.XML_Write_ApplicationUnitWStr("SIUnit", Profile("sysUnitsUseUsInsteadOfSi", "0") == "1" ? "0" : "1");
    WriteMarks(c);
    // Both request values go back unchanged, in either view.
    c.XML_Write_ApplicationUnitWStr("JavaApplet", javaApplet);
    c.XML_Write_ApplicationUnitWStr("Print", print);
    UseTemplate(c);
  }

 private:
  // Translates a single key through the list call; the print view needs only a few keys and so
  // skips the column lists.
  std::string One(const std::string& key, const std::string& lang) { return Item(Translate(key + ";", lang), 0); }

  // Name carries the untranslated key and Value its translation. The inputs arrive already
  // translated, so an unused dimension shows up as whatever the translation of False returned.
  void WriteShape(TxQELApplicationConnection& c, const char* tag, const TmyShape& s, const std::string& name,
                  const std::string& in1, const std::string& in2, const std::string& in3) {
    c.XML_Write_ApplicationTagStart(tag, true);
    c.XML_Write_ApplicationAttribute("Name", s.Name);
    c.XML_Write_ApplicationAttribute("Value", name);
    c.XML_Write_ApplicationAttribute("img", s.Picture);
    c.XML_Write_ApplicationAttribute("Str1", in1);
    c.XML_Write_ApplicationAttribute("Str2", in2);
    c.XML_Write_ApplicationAttribute("Str3", in3);
    c.XML_Write_ApplicationAttribute("Formula", s.Formula);
    c.XML_Write_ApplicationTagStop();
  }
  void WriteMaterial(TxQELApplicationConnection& c, const char* tag, const TMaterials& m, const std::string& name) {
    c.XML_Write_ApplicationTagStart(tag, true);
    c.XML_Write_ApplicationAttribute("Name", m.Name);
    c.XML_Write_ApplicationAttribute("Value", name);
    // Written with a point whatever the user's marks are, so 2700 goes out as 2700 without a
    // thousands mark.
    c.XML_Write_ApplicationAttribute("Density", GeneralNumberText(m.Density));
    c.XML_Write_ApplicationTagStop();
  }
  void WriteCaptions(TxQELApplicationConnection& c) {
    QEL3Utils::WriteTranslations(this, c, kMasCaptions, ';', "VACUUM", c.Get_xQELLanguage());
  }
};

// ---- QEL3WebEngineeringOverviewV1 ----------------------------------------------

const char* const kOverviewProgramKeys =
    "~SelectionAndEngineering;~SAEDimvaloTitle;~SAEDimvaloTree;~SAEDimvaloText;~SAEDriveSizingTitle;"
    "~SAEDriveSizingTree;~SAEDriveSizingText;~SAEGripperText;~SAEShockabsorberText;~SAEMassMomentTitle;"
    "~SAEMassMomentText;~SAESoftStopText;~SAEVacuumText;~SAEVacuumText2;~SAETubeText;~SAEPtToolTitle;"
    "~SAEPtToolText;~SAEPtToolTree;~Continue;~SAERqmText;~Valveterminals;~SAEValveterminalsPreselection;"
    "~QEL_WVLLang;~QEL_KZTLang;~SAEProductLineText;~PreselectionLinkSemiLong;~QEL_SOFT;~QEL_VAKLang;~Tube;"
    "~QEL_RQM;~SAEMuscleText;PosDrives;~SAEHandlingTitle;~SAEHandlingText;~SAEPosDrivesText;"
    "~SAEPosDrivesTitle;Classic Version;~SAECylinderAirConsumptionTitle;~SAECylinderAirConsumptionText;"
    "~SAEIndexingTableTitle;~SAEIndexingTableText;~SimulationOnline;~SAEAirPrepSelTree;~SAEAirPrepSelText";
// Starts with a semicolon because the program list ends without one; otherwise the last key there
// and the first one here would run together into one.
const char* const kOverviewOfflineKeys =
    ";~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";

// Lists the tools the settings file describes, then adds captions, portal parameters and login
// flags. The Tools entry names the tools, and each tool's path holds numbered mode, link and txt
// entries.
class TQEL3WebEngineeringOverviewV1Service : public TEngineeringPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TEngineeringPageDataModule>("QEL3WebEngineeringOverviewV1",
                                                        "QEL3WebEngineeringOverviewV1\\xQEL.sxt");
  }
  void Execute(TxQELApplicationConnection& c) override {
    TxQELFile& settings = GetSettingsFile();
    for (const auto& tool : xqel::Split(settings.ReadSimple("Tools"), ";")) {
      // An empty name, as a trailing semicolon leaves it, and a tool without a mode1 entry produce
      // no element.
      if (tool.empty() || settings.ReadSimple(tool + "/mode1").empty()) continue;
      c.XML_Write_ApplicationTagStart("Tools", true);
      c.XML_Write_ApplicationAttribute("name", tool);
      // The numbers have to run without a gap: with mode1, mode2 and mode4 set, the loop ends at 3
      // and the fourth is not shown.
      for (int n = 1;; ++n) {
        const std::string num = std::to_string(n);
        std::string mode = settings.ReadSimple(tool + "/mode" + num);
        if (mode.empty()) break;
        std::string link = settings.ReadSimple(tool + "/link" + num);
        c.XML_Write_ApplicationAttribute("mode" + num, mode);
        c.XML_Write_ApplicationAttribute("txt" + num, settings.ReadSimple(tool + "/txt" + num));
        // A link of mode win, in upper or lower case, is a program below the applications folder
        // and gets that folder in front; other links are passed on as configured.
        c.XML_Write_ApplicationAttribute(
            "path" + num, xqel::IEquals(mode, "win") ? xqel::JoinPath(xQELGetApplicationsBinDir(), link) : link);
      }
      c.XML_Write_ApplicationTagStop();
    }
    const std::string& lang = c.Get_xQELLanguage();
    std::string keys = kOverviewProgramKeys;
    // The offline keys are added before the one translation call below, so they are looked up in
    // the same PROGRAM group.
    if (!xQELRuntimeModus_OnlineWithPortal()) keys += kOverviewOfflineKeys;
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", lang);
    QEL3Utils::WriteTranslations(this, c, "~QELSetup1006", ';', "SETUP", lang);
    QEL3Utils::WriteTranslations(this, c, "~Gripper_angle;~Gripper_parallel;~Gripper_radial;~Gripper_threepoint", ';',
                                 "GRIPPER", lang);
    std::string language = xqel::AsciiLower(lang);
    // Separates language and region after the second letter: ptBR becomes pt-br, while a plain
    // two-letter code stays as it is.
    if (language.size() > 2) language.insert(2, "-");
    // Opened without the flag that the attribute-carrying elements pass, because language and
    // country are written as units inside it.
    c.XML_Write_ApplicationTagStart("RmqPortal");
    c.XML_Write_ApplicationUnitWStr("RmqPortalLanguage", HTMLEncodeHex(language));
    c.XML_Write_ApplicationUnitWStr("RmqPortalCountry", HTMLEncodeHex(xqel::AsciiLower(c.Get_xQELCountry())));
    c.XML_Write_ApplicationTagStop();
    QEL3Utils::WriteLoginFlags(this, c);
    UseTemplate(c);
  }
};

}  // namespace

// The name given here repeats the one in the service's CreateDataModule; the two functions below
// follow the same pattern, so keep both places equal when renaming a page.
void QEL3WebEngineeringFriction_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebEngineeringFrictionService>("QEL3WebEngineeringFriction", request, answer);
}
void QEL3WebEngineeringMas_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebEngineeringMasService>("QEL3WebEngineeringMas", request, answer);
}
void QEL3WebEngineeringOverviewV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebEngineeringOverviewV1Service>("QEL3WebEngineeringOverviewV1", request, answer);
}
