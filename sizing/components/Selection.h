// What the component selections share: the data module with its data set
// filled through the SQL-id service, the page units, the paging of a list,
// the rows and pictures of the shown page, the value lists and the echo of
// the sizing case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"
#include "framework/Service.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing::components {

// The data module of a selection: its settings file and one data set bound
// to DVDataBaseV2, whose fill sends the SQL id and the parameter lines of
// the next fill (the order of the lines is what the statement reads).
class TSelectionDataModule : public TxQELCustomDataModule {
 public:
  explicit TSelectionDataModule(std::string name);

  TxQELDataSet xQELDataSet1;
  std::string SqlId;
  TSqlParameters Lines;

  // Runs the SQL id with the lines on the request's session; the rows are in
  // xQELDataSet1 afterwards, the cursor on the first.
  TxQELDataSet& Fill(const TxQELApplicationConnection& c, std::string_view sqlId, TSqlParameters lines);
};

template <const char* Name>
class TSelectionService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSelectionDataModule>(Name);
  }
  TSelectionDataModule& DM() { return DataModuleAs<TSelectionDataModule>(); }
};


// A unit inside the element PageDisplayControl (else at the top), its Value.
std::string PageUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def = {});
bool HasPageUnit(const TxQELApplicationConnection& c, std::string_view name);
// Page size and page number of a request: whole numbers; any other text
// gives the default.
long long IntegerUnit(const TxQELApplicationConnection& c, std::string_view name, long long def);

bool Blank(std::string_view s);

// How a list pages.
enum class TPaging {
  Valve,     // the current item's page is looked for below page 1 only
  Tube,      // ... below page 1 and above the last page
  Absorber,  // below page 1 only; a page above the last is kept
};

struct TPage {
  long long PageSize = 10;
  long long Count = 0;
  long long Pages = 0;
  long long Page = 1;
  long long First = 0;  // 0-based rows shown, First..Last
  long long Last = -1;
};

// The page of rows to show. A page size below 1 stands for the default of
// 10, so no page count divides by zero; one above a million rows is cut.
TPage PageOf(const TxQELCustomDataSet& rows, std::string_view keyField, std::string_view current,
             long long pageSize, long long page, TPaging rule);

// RecordCount, ViewParts.
void WriteCount(TxQELApplicationConnection& c, const TPage& p);
// A data set element (xQELDataset Name=...) with one ROW per row from first to
// last, its attributes the fields in the order given.
void WriteRows(TxQELApplicationConnection& c, std::string_view name, const TxQELCustomDataSet& rows,
               const std::vector<std::string>& fields, long long first, long long last);
// "PartNo;<p>;SI0;PartNo;<p>;PIC;" for the rows first..last.
std::string BlobInfoOf(const TxQELCustomDataSet& rows, std::string_view keyField, long long first, long long last);
// Asks the blob server for the pictures and copies its data set in.
void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                   const std::string& dataSetName);
// The quick-search lists: PartNo and TypeCode with attribute Result, each
// entry followed by a comma.
void WriteQuickSearch(TxQELApplicationConnection& c, const TxQELCustomDataSet& rows);
// The distinct texts of a column, sorted without regard to case.
std::vector<std::string> SortedValues(const TxQELCustomDataSet& rows, std::string_view field);
// <list><item Value=".."/>...</list>
void WriteValueList(TxQELApplicationConnection& c, std::string_view list, std::string_view item,
                    const std::vector<std::string>& values);

// The sizing case a selection reads and echoes.
struct TCase {
  std::string Kind;
  TSysParData SysPar;
  TSelectedComponents Parts;
  // The number of absorbers the main page adds to the components; carried
  // through as it came, so that no page but the absorber's changes it.
  std::optional<std::string> AbsorberCount;
  TCommonUnits Common;
};
// Reads SysPar (made positive), SelectedComponents and the common units; the
// kind is WebCylinderType, else CylinderType.
TCase ReadCase(const TxQELApplicationConnection& c, std::string_view callerName);
// The case's drive: a rotary drive for the kind "Rotary", else a cylinder of
// the case's stroke.
bool LoadCaseDrive(TxDimvaloCompDat& loader, const TCase& k, TCylDat& drive);
// The thread name that the fitting at one end of a tube line must carry: that
// of the component it sits at (TubeEndPartner); empty at the supply end and
// where the case names no such component.
std::string TubeEndThreadName(TxDimvaloCompDat& loader, const TCase& k, bool line2, bool right);
// SysPar, the common units (DVCylPartNo only when asked) and
// SelectedComponents followed by the extra units given.
void WriteEcho(TxQELApplicationConnection& c, const TCase& k, bool withCylPartNo,
               const TxQELNameValues& extraComponents = {});
// A case with refused numbers (those of the kind the request gives, and the
// page's own in extra) is answered with its echo (the refused numbers as
// they came), the refusals and the page's texts, and no list is made from
// it. True when the case was refused so.
bool AnswerRefusedCase(TxQELApplicationConnection& c, const TCase& k, bool withCylPartNo, std::string_view texts,
                       TInputRefusals extra = {});
// ShowQuaroDBID from the expert flag.
inline const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace xqel::sizing::components
