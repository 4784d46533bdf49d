-- Catalog database QEL3Run: the read-only product data of the catalogue.
--
-- Key texts (part numbers, text keys, themes, languages) compare without
-- regard to case, as the desktop database the statements were written for.
-- Catalog columns end in "_"; statements name their result columns without it.

-- The catalogue tree. Node ids are numbered in pre-order, so the subtree of a
-- node is the id range from the node to its BRANCHRANGE_.
CREATE TABLE X_TREENODES (
  NODEID_      INTEGER PRIMARY KEY,
  PARENTID_    INTEGER,                -- NULL for the root
  NAMEID_      TEXT COLLATE NOCASE,    -- title, theme TRZ
  DESCID_      TEXT COLLATE NOCASE,    -- description, theme TRS
  DESC2ID_     TEXT COLLATE NOCASE,    -- second description, theme TRM
  HINTID_      TEXT COLLATE NOCASE,    -- hint, theme TRH
  PICID_       TEXT,
  PICIDSMALL_  TEXT,
  HASCHILD_    TEXT,                   -- 'X' with children, ' ' for a leaf
  TREELEVEL_   INTEGER,                -- 0 for the root
  BRANCHRANGE_ INTEGER,                -- the last node id of the node's subtree
  PATHTOROOT_  TEXT,                   -- ancestor ids from the root, each followed by ';'
  EXTIDPATH_   TEXT,                   -- ancestor external ids, each followed by ';'
  EXTID_       TEXT COLLATE NOCASE,    -- external node id
  BXH_         TEXT,                   -- configurator description (XML), NULL for none
  HINTLINK_    TEXT
);
CREATE INDEX X_TREENODES_PARENTID ON X_TREENODES (PARENTID_);
CREATE INDEX X_TREENODES_EXTID ON X_TREENODES (EXTID_);

-- Parts under a node (its whole subtree) per part-number subset.
CREATE TABLE X_TREENODEPARTCOUNT (
  NODEID_    INTEGER,
  SUBSETID_  INTEGER,
  PARTCOUNT_ INTEGER,
  SEG_       TEXT,
  PRIMARY KEY (NODEID_, SUBSETID_)
);

-- Themed keys of a node (TRL: the node's text reference code).
CREATE TABLE X_TREENODEXYNO (
  NODEID_ INTEGER,
  THEME_  TEXT COLLATE NOCASE,
  XYNO_   TEXT COLLATE NOCASE
);
CREATE INDEX X_TREENODEXYNO_NODE ON X_TREENODEXYNO (NODEID_, THEME_);
CREATE INDEX X_TREENODEXYNO_KEY ON X_TREENODEXYNO (XYNO_, THEME_);

-- Product texts by key, theme and language.
CREATE TABLE X_PRODUCTSTRINGS (
  XYNO_  TEXT COLLATE NOCASE,
  THEME_ TEXT COLLATE NOCASE,
  LNGID_ TEXT COLLATE NOCASE,
  TXT_   TEXT,
  PRIMARY KEY (XYNO_, THEME_, LNGID_)
);
-- The installed languages are read from it one by one, without a scan of the texts.
CREATE INDEX X_PRODUCTSTRINGS_LNGID ON X_PRODUCTSTRINGS (LNGID_);

-- Banner and media of a node per locale (read outside the offline mode).
CREATE TABLE SP_TREENODEDATA (
  EXTID_   TEXT COLLATE NOCASE,
  LOCALE_  TEXT COLLATE NOCASE,
  BANNER_  TEXT,
  MEDIA_   TEXT,
  PRIMARY KEY (EXTID_, LOCALE_)
);

-- Parts.
CREATE TABLE X_PARTS (
  PARTNO_      TEXT COLLATE NOCASE PRIMARY KEY,
  TYPE_        TEXT,
  PACKINGUNIT_ INTEGER,
  SORTPARTNO_  INTEGER,
  SORTTYPE_    INTEGER
);

CREATE TABLE X_PARTNOTREENODE (
  PARTNO_ TEXT COLLATE NOCASE,
  NODEID_ INTEGER,
  PRIMARY KEY (PARTNO_, NODEID_)
);
CREATE INDEX X_PARTNOTREENODE_NODE ON X_PARTNOTREENODE (NODEID_);

-- Themed keys of a part: BNN designation, ME unit text, BTN button key.
CREATE TABLE X_PARTNOXYNO (
  PARTNO_ TEXT COLLATE NOCASE,
  THEME_  TEXT COLLATE NOCASE,
  XYNO_   TEXT COLLATE NOCASE
);
CREATE INDEX X_PARTNOXYNO_PART ON X_PARTNOXYNO (PARTNO_, THEME_);

-- Part-number subsets: 0 the whole range, 1 the reduced core range.
CREATE TABLE X_PARTNOSUBSET (
  PARTNO_   TEXT COLLATE NOCASE,
  SUBSETID_ INTEGER,
  PRIMARY KEY (PARTNO_, SUBSETID_)
);
CREATE INDEX X_PARTNOSUBSET_SUBSET ON X_PARTNOSUBSET (SUBSETID_);

-- Priorities of parts per priority list (1 = preferred).
CREATE TABLE X_PARTNOPRIORITY (
  PARTNO_     TEXT COLLATE NOCASE,
  PRIORITYID_ INTEGER,
  PRIORITY_   INTEGER,
  PRIMARY KEY (PARTNO_, PRIORITYID_)
);

-- Parts whose texts are kept per language in one row, joined by a hash.
CREATE TABLE R_PARTS (
  PARTNO_      TEXT COLLATE NOCASE PRIMARY KEY,
  TYPE_        TEXT,
  PACKINGUNIT_ INTEGER,
  SORTPARTNO_  INTEGER,
  SORTTYPE_    INTEGER,
  HASH_        TEXT
);
CREATE TABLE R_PRODUCTSTRINGS (
  HASH_  TEXT,
  LNGID_ TEXT COLLATE NOCASE,
  BNN_   TEXT,   -- designation
  CTX_   TEXT,   -- catalogue text
  STX_   TEXT,   -- short text
  ME_    TEXT,   -- unit text
  PRIMARY KEY (HASH_, LNGID_)
);

-- Program texts by language, group and key.
CREATE TABLE X_PROGRAMSTRINGS (
  LNGID_  TEXT COLLATE NOCASE,
  GROUP_  TEXT COLLATE NOCASE,
  TEXTID_ TEXT COLLATE NOCASE,
  TXT_    TEXT
);
CREATE UNIQUE INDEX PK_PROGRAMSTRINGS ON X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_);

-- Group codes of parts per group id (answered outside the offline mode).
CREATE TABLE X_PARTNOGROUP (
  PARTNO_       TEXT COLLATE NOCASE,
  GROUPNORMAL_  TEXT,
  GROUPSPECIAL_ TEXT,
  GROUPID_      INTEGER,
  PRIMARY KEY (PARTNO_, GROUPID_)
);
CREATE TABLE X_GROUPSTRINGS2 (
  GROUPCOLUMN_     TEXT COLLATE NOCASE,
  FORMATID_        TEXT,
  TXTSHORT_        TEXT,
  TXT_             TEXT,
  FONTCOLOR_       TEXT,
  BACKGROUNDCOLOR_ TEXT,
  LNGID_           TEXT COLLATE NOCASE,
  GROUPID_         INTEGER
);
