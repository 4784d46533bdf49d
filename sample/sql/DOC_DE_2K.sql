-- German document database: documents of parts (file key, theme, title).
-- The files are www/data/doc_<language>/<file name>.
CREATE TABLE DO_PARTNODOC (
  PARTNO_  TEXT COLLATE NOCASE,
  THEME_   TEXT COLLATE NOCASE,
  DOCNAME_ TEXT,
  TXT_     TEXT
);
CREATE INDEX DO_PARTNODOC_PART ON DO_PARTNODOC (PARTNO_);
INSERT INTO DO_PARTNODOC (PARTNO_, THEME_, DOCNAME_, TXT_) VALUES
  ('1530101', 'PDF', 'ds_rz_de.pdf', 'Datenblatt Rundzylinder RZ'),
  ('1530102', 'PDF', 'ds_rz_de.pdf', 'Datenblatt Rundzylinder RZ'),
  ('1530103', 'PDF', 'ds_rz_de.pdf', 'Datenblatt Rundzylinder RZ'),
  ('1530101', 'ANM', 'bda_rz_de.pdf', 'Bedienungsanleitung RZ'),
  ('3710101', 'PDF', 'ds_sg_de.pdf', 'Datenblatt Steckverschraubung SG'),
  ('3710102', 'PDF', 'ds_sg_de.pdf', ' Datenblatt Steckverschraubung SG');
