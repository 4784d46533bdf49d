/*
 * Supplies one fixed lookup from database column names in capitals to the mixed-case element names
 * of an answer. The function hands out the same table on each call, so the services that pass it
 * on share one set of spellings, and a changed right-hand name shows up wherever that column is
 * written through it.
 */
#include "support/CatalogConst.h"

// Three pairs differ in more than case: DELIVERYDATEWANTED is written as DeliveryWanted,
// ISCHARACTER as IsChar and UNITNAME as Unit. Whoever reads an answer has to ask for the
// right-hand name.
const TxQELFieldNameTable& QEL3Const_FieldNameTable() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference. The entries stand in alphabetical order of the left name, which makes a
  // double entry easy to see.
  static const TxQELFieldNameTable table = {
      {"ADDITIONALINFO", "AdditionalInfo"}, {"ADDITIONCONSTANT", "AdditionConstant"}, {"BRANCHRANGE", "BranchRange"},
      {"CONFIGURATIONCOMPLETE", "ConfigurationComplete"}, {"CUSTNO", "CustNo"}, {"DATEOFCREATION", "DateOfCreation"},
      {"DECIMALPLACES", "DecimalPlaces"}, {"DELIVERYDATEWANTED", "DeliveryWanted"},
      {"DELIVERYSHIPPINGWANTED", "DeliveryShippingWanted"}, {"DENOMINATOR", "Denominator"}, {"DESCID", "DescId"},
      {"DESCRIPTOR", "Descriptor"}, {"DESCRIPTOR2", "Descriptor2"}, {"DESIGNATION", "Designation"},
      {"DIMENSION", "Dimension"}, {"DOCCOUNT", "DocCount"}, {"EXPONENT", "Exponent"}, {"FEATURENAME", "FeatureName"},
      {"FEATURENAMERAW", "FeatureNameRaw"}, {"FEATURENAMETXT", "FeatureNameTxt"}, {"FEATUREVALUE", "FeatureValue"},
      {"FEATUREVALUERAW", "FeatureValueRaw"}, {"FEATUREVALUETXT", "FeatureValueTxt"}, {"GROUP", "Group"},
      {"GROUPKEY", "GroupKey"}, {"HASCAD", "HasCAD"}, {"HASCHILD", "HasChild"}, {"HASCHILDREN", "HasChildren"},
      {"HASCONFOPTION", "HasConfOption"}, {"HASXITEM", "HasXItem"}, {"HINT", "Hint"}, {"INTERFACE", "Interface"},
      {"ISCHARACTER", "IsChar"}, {"LNGDESC", "LngDesc"}, {"LNGID", "LngId"}, {"MEMO", "Memo"}, {"NAME", "Name"},
      {"NAMEID", "NameId"}, {"NODEID", "NodeId"}, {"NUMCODE", "NumCode"}, {"NUMERATOR", "Numerator"},
      {"OWNERID", "OwnerID"}, {"PACKINGUNIT", "PackingUnit"}, {"PARENTID", "ParentId"}, {"PARTCOUNT", "PartCount"},
      {"PARTNO", "PartNo"}, {"PATHTOROOT", "PathToRoot"}, {"PICID", "PicId"}, {"PICIDSMALL", "PicIdSmall"},
      {"POSITION", "Position"}, {"POSITIONCOMPLETE", "PositionComplete"}, {"POSITIONVALID", "PositionValid"},
      {"PRICEPERUNITLIST", "PricePerUnitList"}, {"PRICEPERUNITUSER", "PricePerUnitUser"},
      {"PRICETOTALLIST", "PriceTotalList"}, {"PRICETOTALUSER", "PriceTotalUser"}, {"PRICEUNIT", "PriceUnit"},
      {"QUANTITY", "Quantity"}, {"QUANTITYUNIT", "QuantityUnit"}, {"SEQUENCE", "Sequence"},
      {"SEQUENCEXYNO", "SequenceXyNo"}, {"STATUS", "Status"}, {"STEPSIZE", "StepSize"}, {"SUBTYPE", "SubType"},
      {"TEXTID", "TextId"}, {"THEME", "Theme"}, {"THEMEDESC", "ThemeDesc"}, {"TREELEVEL", "TreeLevel"},
      {"TXT", "Txt"}, {"TYPE", "Type"}, {"UNITID", "UnitID"}, {"UNITNAME", "Unit"}, {"UNITSI", "UnitSI"},
      {"UNITTXT", "UnitTxt"}, {"VALMAX", "VALMax"}, {"VALMIN", "VALMin"}, {"XITEM", "XItem"}, {"XYNO", "XyNo"},
      {"XYNODESC", "XyNoDesc"}
  };
  return table;
}
