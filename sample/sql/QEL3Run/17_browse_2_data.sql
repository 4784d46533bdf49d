-- What the browsing screen shows beside the tree and the parts.

-- Languages and document themes with their names (PROGRAM texts below).
INSERT INTO X_LANGUAGES (LNGID_, NAMELNG_) VALUES ('DE', '~LngDE'), ('ENGB', '~LngENGB');
INSERT INTO X_XYNOTHEMES (THEME_, DESC_) VALUES
  ('PDF', '~ThemePDF'), ('ETK', '~ThemeETK'), ('ANM', '~ThemeANM'), ('ANZ', '~ThemeANZ'), ('MAN', '~ThemeMAN');

-- Data-sheet values (mode 0) of the round cylinders.
INSERT INTO X_FEATUREVALUES (PARTNO_, SEQUENCE_, FEATURENAME_, XYNO_, FEATUREVALUE_, NUMCODE_, VALNUMMIN_, VALNUMMAX_,
                             UNITIDMIN_, UNITIDMAX_, MODE_)
SELECT PARTNO_, 1, 'BORE', '-', '8', 1, 8, 0, 'MM', 'MM', 0 FROM X_PARTNOTREENODE
WHERE NODEID_ = 3 AND PARTNO_ NOT IN (SELECT PARTNO_ FROM X_FEATUREVALUES);

-- Variable strokes: the compact cylinders KZ.
INSERT OR IGNORE INTO X_PARTNOVALUES (PARTNO_, NAME_, VALMIN_, VALMAX_, STEP_, UNITID_, STROKE_)
SELECT PARTNO_, 'STROKE', 5, 100, 1, 'MM', '' FROM X_PARTNOTREENODE WHERE NODEID_ = 6;
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_)
SELECT PARTNO_, 'BTN', 'XHUB' FROM X_PARTNOTREENODE WHERE NODEID_ = 6;

-- Button themes of products: a variable-length fitting (XHUB and FACE) and a
-- product with a PAA button.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('3710103', 'BTN', 'XHUB'),
  ('3710103', 'BTN', 'FACE'),
  ('3710104', 'BTN', 'PAA');

-- Themes of nodes: engineering tools (ENG) and comments (COT) of groups.
INSERT INTO X_TREENODEXYNO (NODEID_, THEME_, XYNO_) VALUES
  (2, 'ENG', 'CYLSIZING'),
  (17, 'COT', '~CotPushIn'),
  (18, 'ENG', 'FITSELECT');

-- Banners of two families per locale (shown outside the offline mode).
UPDATE SP_TREENODEDATA SET BANNER_ =
  '<banner image="data/banner/' || BANNER_ || '" title="' ||
  CASE WHEN LOCALE_ = 'de_de' THEN 'Neu im Katalog' ELSE 'New in the catalogue' END ||
  '" href="https://www.example.com/catalogue/news"/>';

-- Part types below two groups (the quick links of the list view).
UPDATE X_TREENODEPARTCOUNT SET TYPES_ =
  '<types><group name="Series.RZ"><t id="3" ext="CYL_RND_RZ" seg="S"/><t id="4"/></group></types>'
  WHERE NODEID_ = 2;
UPDATE X_TREENODEPARTCOUNT SET TYPES_ =
  '<types><group name="Fittings"><t id="18" ext="TUB_FIT_STR">straight</t><t id="19" ext="TUB_FIT_ELB"/><t id="20"/></group></types>'
  WHERE NODEID_ = 17;

-- Standard-range marks of two series.
UPDATE X_TREENODEPARTCOUNT SET SEG_ = 'S' WHERE NODEID_ = 18;
UPDATE X_TREENODEPARTCOUNT SET SEG_ = 'T' WHERE NODEID_ = 19;

-- Related data sheets and preferred features of a few parts.
INSERT INTO PR_FEATUREVALUES (PARTNO_, FEATURE_, VALUE_) VALUES ('1530101', 'BORE', '8');
INSERT INTO R_PREFFEATURES (NODEID_, LNGID_, NAME1_, NAME2_) VALUES
  (3, 'DE', 'Kolben-Ø', 'Hub'), (3, 'ENGB', 'Piston Ø', 'Stroke');
-- Each part's own bore and stroke, from its feature values.
INSERT INTO R_PREFFEATVALS (PARTNO_, LNGID_, VALUE1_, VALUE2_)
SELECT X.PARTNO_, L.LNGID_, B.FEATUREVALUE_ || ' mm', S.FEATUREVALUE_ || ' mm'
FROM X_PARTNOTREENODE X
JOIN X_FEATUREVALUES B ON B.PARTNO_ = X.PARTNO_ AND B.FEATURENAME_ = 'BORE'
JOIN X_FEATUREVALUES S ON S.PARTNO_ = X.PARTNO_ AND S.FEATURENAME_ = 'STROKE'
JOIN (SELECT 'DE' AS LNGID_ UNION ALL SELECT 'ENGB') L
WHERE X.NODEID_ = 3;

-- Texts of the browsing pages.
INSERT OR REPLACE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('DE', 'PROGRAM', '~LngDE', 'Deutsch'), ('ENGB', 'PROGRAM', '~LngDE', 'German'),
  ('DE', 'PROGRAM', '~LngENGB', 'Englisch'), ('ENGB', 'PROGRAM', '~LngENGB', 'English'),
  ('DE', 'PROGRAM', '~ThemePDF', 'Datenblatt'), ('ENGB', 'PROGRAM', '~ThemePDF', 'Data sheet'),
  ('DE', 'PROGRAM', '~ThemeETK', 'Ersatzteile'), ('ENGB', 'PROGRAM', '~ThemeETK', 'Spare parts'),
  ('DE', 'PROGRAM', '~ThemeANM', 'Bedienungsanleitung'), ('ENGB', 'PROGRAM', '~ThemeANM', 'Operating instructions'),
  ('DE', 'PROGRAM', '~ThemeANZ', 'Zeichnung'), ('ENGB', 'PROGRAM', '~ThemeANZ', 'Drawing'),
  ('DE', 'PROGRAM', '~ThemeMAN', 'Handbuch'), ('ENGB', 'PROGRAM', '~ThemeMAN', 'Manual'),
  ('DE', 'PROGRAM', '~CotPushIn', 'Steckanschlüsse für Schläuche von 4 bis 12 mm'),
  ('ENGB', 'PROGRAM', '~CotPushIn', 'Push-in connectors for tubes of 4 to 12 mm'),
  ('DE', 'PROGRAM', '~GridTeileNr', 'Teilenummer'), ('ENGB', 'PROGRAM', '~GridTeileNr', 'Part number'),
  ('DE', 'PROGRAM', '~GridTyp', 'Typ'), ('ENGB', 'PROGRAM', '~GridTyp', 'Type'),
  ('DE', 'PROGRAM', '~GridBenennung', 'Benennung'), ('ENGB', 'PROGRAM', '~GridBenennung', 'Designation'),
  ('DE', 'PROGRAM', '~Picture', 'Bild'), ('ENGB', 'PROGRAM', '~Picture', 'Picture'),
  ('DE', 'PROGRAM', '~GefundeneEintraege', 'Gefundene Einträge'), ('ENGB', 'PROGRAM', '~GefundeneEintraege', 'Entries found'),
  ('DE', 'PROGRAM', '~ZuErsterSeiteWechseln', 'Erste Seite'), ('ENGB', 'PROGRAM', '~ZuErsterSeiteWechseln', 'First page'),
  ('DE', 'PROGRAM', '~ZuLetzterSeiteWechseln', 'Letzte Seite'), ('ENGB', 'PROGRAM', '~ZuLetzterSeiteWechseln', 'Last page'),
  ('DE', 'PROGRAM', '~ZuVorigerSeiteWechseln', 'Vorige Seite'), ('ENGB', 'PROGRAM', '~ZuVorigerSeiteWechseln', 'Previous page'),
  ('DE', 'PROGRAM', '~ZuNaechsterSeiteWechseln', 'Nächste Seite'), ('ENGB', 'PROGRAM', '~ZuNaechsterSeiteWechseln', 'Next page'),
  ('DE', 'PROGRAM', '~Documentation', 'Dokumentation'), ('ENGB', 'PROGRAM', '~Documentation', 'Documentation'),
  ('DE', 'PROGRAM', '~Engineering', 'Engineering'), ('ENGB', 'PROGRAM', '~Engineering', 'Engineering'),
  ('DE', 'PROGRAM', '~ShowProducts', 'Produkte zeigen'), ('ENGB', 'PROGRAM', '~ShowProducts', 'Show products'),
  ('DE', 'PROGRAM', '~ItemsInThisNode', 'Produkte in dieser Gruppe'), ('ENGB', 'PROGRAM', '~ItemsInThisNode', 'Products in this group'),
  ('DE', 'PROGRAM', '~StandardProgram', 'Standardprogramm'), ('ENGB', 'PROGRAM', '~StandardProgram', 'Standard range'),
  ('DE', 'PROGRAM', '~SpecialFeatures', 'Besondere Merkmale'), ('ENGB', 'PROGRAM', '~SpecialFeatures', 'Special features'),
  ('DE', 'PROGRAM', '~QEL_News', 'Neue Produkte'), ('ENGB', 'PROGRAM', '~QEL_News', 'New products'),
  ('DE', 'PROGRAM', '~SelectYourCountry', 'Wählen Sie Ihr Land'), ('ENGB', 'PROGRAM', '~SelectYourCountry', 'Select your country'),
  ('DE', 'PROGRAM', '~EulaAccepted', 'Ich akzeptiere die Nutzungsbedingungen'), ('ENGB', 'PROGRAM', '~EulaAccepted', 'I accept the terms of use'),
  ('DE', 'PROGRAM', '~EnableAutoUpdate', 'Automatisch aktualisieren'), ('ENGB', 'PROGRAM', '~EnableAutoUpdate', 'Update automatically'),
  ('DE', 'PROGRAM', '~OK', 'OK'), ('ENGB', 'PROGRAM', '~OK', 'OK'),
  ('DE', 'PROGRAM', '~MyFavorites', 'Meine Favoriten'), ('ENGB', 'PROGRAM', '~MyFavorites', 'My favourites'),
  ('DE', 'PROGRAM', '~Categories', 'Kategorien'), ('ENGB', 'PROGRAM', '~Categories', 'Categories'),
  ('DE', 'PROGRAM', '~Sortieren', 'Sortieren nach'), ('ENGB', 'PROGRAM', '~Sortieren', 'Sort by');
