-- Tables the browsing screen reads besides the tree and the parts:
-- data-sheet values, variable strokes, document themes, languages,
-- related data sheets, preferred features, and the part types per node.

-- Active CAD models of parts (C_C_PARTNOCAD, 16_periphery_partinfo.sql): found by part.
CREATE INDEX IF NOT EXISTS C_C_PARTNOCAD_PART ON C_C_PARTNOCAD (PARTNO_);

-- Feature values of parts (15_preselect_1_schema.sql); mode 0 makes a data sheet.
CREATE INDEX IF NOT EXISTS X_FEATUREVALUES_PART_MODE ON X_FEATUREVALUES (PARTNO_, MODE_);

-- Document themes with the text key of their description.
CREATE TABLE IF NOT EXISTS X_XYNOTHEMES (
  THEME_ TEXT COLLATE NOCASE PRIMARY KEY,
  DESC_  TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS X_XYNOTHEMES_DESC ON X_XYNOTHEMES (DESC_);

-- Languages of the installation with the text key of their name.
CREATE TABLE IF NOT EXISTS X_LANGUAGES (
  LNGID_   TEXT COLLATE NOCASE PRIMARY KEY,
  NAMELNG_ TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS X_LANGUAGES_NAME ON X_LANGUAGES (NAMELNG_);

-- Related data sheets (read online only).
CREATE TABLE IF NOT EXISTS PR_FEATUREVALUES (
  PARTNO_  TEXT COLLATE NOCASE,
  FEATURE_ TEXT,
  VALUE_   TEXT
);
CREATE INDEX IF NOT EXISTS PR_FEATUREVALUES_PART ON PR_FEATUREVALUES (PARTNO_);

-- Preferred feature names per node and their values per part, per language.
CREATE TABLE IF NOT EXISTS R_PREFFEATURES (
  NODEID_ INTEGER, LNGID_ TEXT COLLATE NOCASE,
  NAME1_ TEXT, NAME2_ TEXT, NAME3_ TEXT, NAME4_ TEXT, NAME5_ TEXT, NAME6_ TEXT,
  PRIMARY KEY (NODEID_, LNGID_)
);
CREATE TABLE IF NOT EXISTS R_PREFFEATVALS (
  PARTNO_ TEXT COLLATE NOCASE, LNGID_ TEXT COLLATE NOCASE,
  VALUE1_ TEXT, VALUE2_ TEXT, VALUE3_ TEXT, VALUE4_ TEXT, VALUE5_ TEXT, VALUE6_ TEXT,
  PRIMARY KEY (PARTNO_, LNGID_)
);

-- The part types below a node per subset (an XML text: groups of types,
-- each type naming the node where it lives).
ALTER TABLE X_TREENODEPARTCOUNT ADD COLUMN TYPES_ TEXT;
