-- What the bulk part query reads besides the part texts: the facts of the
-- parts in R_PARTS (data sheet flag, accessories per part-number subset as
-- ";1;0;", picture keys), the configurator start classes, the active CAD
-- parts and the PDF documents per language. The configurator run database
-- (alias CamosRun) is this file in the sample installation.
ALTER TABLE R_PARTS ADD COLUMN HASDATASHEET_ TEXT;
ALTER TABLE R_PARTS ADD COLUMN HASACC_ TEXT;
ALTER TABLE R_PARTS ADD COLUMN PIC_ TEXT;
ALTER TABLE R_PARTS ADD COLUMN SIG_ TEXT;
ALTER TABLE R_PARTS ADD COLUMN SYM_ TEXT;

UPDATE R_PARTS SET HASDATASHEET_ = 'X' WHERE PARTNO_ IN ('1530101', '1530102', '1530103', '1540101', '3710101');
UPDATE R_PARTS SET HASACC_ = ';0;1;' WHERE PARTNO_ IN ('1530101', '1530102');
UPDATE R_PARTS SET HASACC_ = ';12;40;' WHERE PARTNO_ = '1530103';
UPDATE R_PARTS SET PIC_ = '4711', SYM_ = 'S1530' WHERE PARTNO_ = '1530101';
UPDATE R_PARTS SET PIC_ = '4712', SYM_ = 'S1530' WHERE PARTNO_ = '1530102';
UPDATE R_PARTS SET PIC_ = '4713' WHERE PARTNO_ = '1540101';
UPDATE R_PARTS SET SIG_ = 'G2610' WHERE PARTNO_ = '2610101';

-- Configurator start classes of the configurable parts.
CREATE TABLE UT_CSL_PartNo_KnbName_StartClass (
  PartNo     TEXT COLLATE NOCASE,
  KnbName    TEXT,
  StartClass TEXT
);
INSERT INTO UT_CSL_PartNo_KnbName_StartClass (PartNo, KnbName, StartClass) VALUES
  ('1530201', 'RZL_KB', 'RZL'),
  ('1530202', 'RZL_KB', 'RZL');

-- Parts of the CAD part library ('X' active).
CREATE TABLE C_C_PARTNOCAD (
  PARTNO_ TEXT COLLATE NOCASE,
  ACTIVE_ TEXT
);
INSERT INTO C_C_PARTNOCAD (PARTNO_, ACTIVE_) VALUES
  ('1530101', 'X'),
  ('1530102', 'X'),
  ('1530103', ' '),
  ('1550201', 'X'),
  ('3710101', 'X');

-- Documents of parts per language; the files lie in www/data/doc_<language>/.
CREATE TABLE DO_PARTNODOC (
  PARTNO_  TEXT COLLATE NOCASE,
  LNGID_   TEXT COLLATE NOCASE,
  THEME_   TEXT COLLATE NOCASE,
  DOCNAME_ TEXT,
  TXT_     TEXT
);
CREATE INDEX DO_PARTNODOC_PART ON DO_PARTNODOC (PARTNO_, THEME_);
INSERT INTO DO_PARTNODOC (PARTNO_, LNGID_, THEME_, DOCNAME_, TXT_) VALUES
  ('1530101', 'DE',   'PDF', 'rz_manual.pdf',  'Bedienungsanleitung Rundzylinder RZ'),
  ('1530101', 'ENGB', 'PDF', 'rz_manual.pdf',  'Operating instructions round cylinder RZ'),
  ('1530102', 'ENGB', 'PDF', 'rz_missing.pdf', 'Declaration of conformity RZ'),
  ('3710101', 'ENGB', 'DWG', 'fitting.dwg',    'Drawing');
