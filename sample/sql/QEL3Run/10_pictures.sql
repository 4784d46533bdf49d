-- Picture keys of parts: photos (PIC, www/data/PIC/<key>.jpg), symbols
-- (SI0) and sketches (SIG), PNG. Parts without a row show the standard
-- picture "nopic" of settings/QEL3BlobServerV1.xml.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('1530101', 'PIC', '4711'),
  ('1530102', 'PIC', '4712'),
  ('1540101', 'PIC', '4713'),
  ('1530101', 'SI0', 'S1530'),
  ('1530102', 'SI0', 'S1530'),
  ('1530103', 'SI0', 'S1530'),
  ('1530104', 'SI0', 'S1530'),
  ('1530105', 'SI0', 'S1530'),
  ('2610101', 'SIG', 'G2610');

-- Photos per language (PDF data sheets): none in the sample, the table is
-- there so that the language themes resolve.
CREATE TABLE IF NOT EXISTS X_PARTNOXYNOLNG (
  PARTNO_ TEXT COLLATE NOCASE,
  THEME_  TEXT COLLATE NOCASE,
  XYNO_   TEXT COLLATE NOCASE,
  LNGID_  TEXT COLLATE NOCASE
);
