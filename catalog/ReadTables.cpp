#include "catalog/ReadTables.h"

#include "framework/DatabaseCheck.h"

// What the catalogue's pages read on their roads: the tree and its lists, a
// part's page, data sheet, documents and accessories, the search, the basket's
// look-ups and the program's texts (docs/maker.md). A catalogue database
// without one of them cannot be read as this program reads it. The tables of
// the parts of the program a maker may leave out (the pre-selector, the
// property search, the CAD library, sizing, the calculators) are not among
// them: a page of such a part that finds its table missing says so itself.
void RegisterCatalogueReadTables() {
  xqel::RequireTables(
      "QEL3Run",
      {{"X_TREENODES",
        {"NODEID_", "PARENTID_", "NAMEID_", "DESCID_", "DESC2ID_", "HINTID_", "PICID_", "PICIDSMALL_", "HASCHILD_",
         "TREELEVEL_", "BRANCHRANGE_", "PATHTOROOT_", "EXTIDPATH_", "EXTID_", "BXH_", "HINTLINK_"}},
       {"X_TREENODEPARTCOUNT", {"NODEID_", "SUBSETID_", "PARTCOUNT_", "SEG_", "TYPES_"}},
       {"X_TREENODEXYNO", {"NODEID_", "THEME_", "XYNO_"}},
       {"X_PRODUCTSTRINGS", {"XYNO_", "THEME_", "LNGID_", "TXT_"}},
       {"SP_TREENODEDATA", {"EXTID_", "LOCALE_", "BANNER_", "MEDIA_"}},
       {"X_PARTS", {"PARTNO_", "TYPE_", "PACKINGUNIT_", "SORTPARTNO_", "SORTTYPE_"}},
       {"X_PARTNOTREENODE", {"PARTNO_", "NODEID_"}},
       {"X_PARTNOXYNO", {"PARTNO_", "THEME_", "XYNO_"}},
       {"X_PARTNOSUBSET", {"PARTNO_", "SUBSETID_"}},
       {"X_PARTNOPRIORITY", {"PARTNO_", "PRIORITYID_", "PRIORITY_"}},
       {"R_PARTS",
        {"PARTNO_", "TYPE_", "PACKINGUNIT_", "SORTPARTNO_", "SORTTYPE_", "HASH_", "CONFIG_", "HASACC_",
         "HASDATASHEET_", "PIC_", "SIG_", "SYM_"}},
       {"R_PRODUCTSTRINGS", {"HASH_", "LNGID_", "BNN_", "CTX_", "STX_", "ME_"}},
       {"X_PARTNOVALUES", {"PARTNO_", "NAME_", "VALMIN_", "VALMAX_", "STEP_", "UNITID_", "STROKE_"}},
       {"X_FEATUREUNITS",
        {"UNITID_", "UNITTXT_", "UNITSI_", "DIMENSION_", "NUMERATOR_", "DENOMINATOR_", "EXPONENT_",
         "ADDITIONCONSTANT_"}},
       {"X_FEATURENAMES", {"NAME_", "UNITID_", "DECIMALPLACES_", "ISCHARACTER_", "TEMPLATE_", "VALUEWITHSIGN_"}},
       {"X_FEATUREVALUES",
        {"PARTNO_", "MODE_", "FEATURENAME_", "FEATUREVALUE_", "NUMCODE_", "SEQUENCE_", "UNITIDMIN_", "UNITIDMAX_",
         "VALNUMMIN_", "VALNUMMAX_", "XYNO_"}},
       {"PR_FEATUREVALUES", {"PARTNO_"}},
       {"X_ACCESSORIES1", {"PARTNO_", "INTERFACE_"}},
       {"X_ACCESSORIES2", {"PARTNO_", "INTERFACE_"}},
       {"X_ACCESSORIESINTERFACES", {"INTERFACE_", "GROUPKEY1_"}},
       {"X_ACCESSORIESREC", {"PARTNO_", "PARTNOACC_", "GROUPKEY_", "GROUPTYPE_", "SORTGROUP_", "SORTPART_"}},
       {"C_C_PARTNOCAD", {"PARTNO_", "ACTIVE_"}},
       {"X_XYNOTHEMES", {"THEME_", "DESC_"}},
       {"X_PROGRAMSTRINGS", {"LNGID_", "GROUP_", "TEXTID_", "TXT_"}},
       {"X_LANGUAGES", {"LNGID_", "NAMELNG_"}}});
  // The discount groups offline, and each language's documents: read with a
  // fallback of their own (left out), as a file that cannot be read is.
  xqel::RequireTables("QEL3UserGroups",
                      {{"U_PROGR", {"PARTNO_", "GROUPNORMAL_", "GROUPSPECIAL_"}},
                       {"U_PROGS",
                        {"LNGID_", "GROUPCOLUMN_", "FORMATID_", "TXT_", "TXTSHORT_", "BACKGROUNDCOLOR_", "FONTCOLOR_"}}});
  xqel::RequireTables(xqel::kDocumentsDatabases, {{"DO_PARTNODOC", {"PARTNO_", "THEME_", "DOCNAME_", "TXT_"}}});
}
