-- Where orders go: a fax number (theme FMF) and an e-mail address (theme FMO)
-- per country, with the country names the order page lists. The sample's
-- alias QEL3Addr reads these tables from the catalog file.
CREATE TABLE W_COUNTRYXYNO (
  COUNTRYCODEISO_ TEXT COLLATE NOCASE,
  THEME_          TEXT COLLATE NOCASE,
  XYNO_           TEXT
);
CREATE INDEX W_COUNTRYXYNO_COUNTRY ON W_COUNTRYXYNO (COUNTRYCODEISO_, THEME_);
CREATE TABLE W_PROGRAMSTRINGS (
  LNGID_  TEXT COLLATE NOCASE,
  TEXTID_ TEXT COLLATE NOCASE,
  TXT_    TEXT
);
CREATE INDEX W_PROGRAMSTRINGS_TEXT ON W_PROGRAMSTRINGS (LNGID_, TEXTID_);
INSERT INTO W_COUNTRYXYNO (COUNTRYCODEISO_, THEME_, XYNO_) VALUES
  ('DE', 'FMF', '+49 711 555 0199'), ('DE', 'FMO', 'orders.de@example.com'),
  ('GB', 'FMF', '+44 20 7946 0199'), ('GB', 'FMO', 'orders.gb@example.com'),
  ('WW', 'FMF', '+49 711 555 0100'), ('WW', 'FMO', 'orders@example.com');
INSERT INTO W_PROGRAMSTRINGS (LNGID_, TEXTID_, TXT_) VALUES
  ('ENGB', '~WebFmapTreeCountry_DE', 'Germany'), ('DE', '~WebFmapTreeCountry_DE', 'Deutschland'),
  ('ENGB', '~WebFmapTreeCountry_GB', 'United Kingdom'), ('DE', '~WebFmapTreeCountry_GB', 'Vereinigtes Königreich'),
  ('ENGB', '~WebFmapTreeCountry_WW', 'World'), ('DE', '~WebFmapTreeCountry_WW', 'Welt');
