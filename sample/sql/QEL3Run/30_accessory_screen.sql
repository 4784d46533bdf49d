-- The accessories screen: pictures of the accessory parts (SI0, the same
-- drawings as their groups' SIG pictures) and the screen's page texts.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('6110101', 'SI0', 'ACC_FOOT'),
  ('6110102', 'SI0', 'ACC_FOOT'),
  ('6110201', 'SI0', 'ACC_FLANGE'),
  ('6110202', 'SI0', 'ACC_FLANGE'),
  ('6120101', 'SI0', 'ACC_SENSOR'),
  ('6120102', 'SI0', 'ACC_SENSOR'),
  ('6130101', 'SI0', 'ACC_CLEVIS'),
  ('6140101', 'SI0', 'ACC_SUBBASE'),
  ('6150101', 'SI0', 'ACC_CABLE');

-- Other pages may bring some of these keys too (this file comes last); theirs stand.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('DE',   'PROGRAM', '~Zubehoer',           'Zubehör'),
  ('ENGB', 'PROGRAM', '~Zubehoer',           'Accessories'),
  ('DE',   'PROGRAM', '~AccessoriesFor',     'Zubehör für'),
  ('ENGB', 'PROGRAM', '~AccessoriesFor',     'Accessories for'),
  ('DE',   'PROGRAM', '~NoAccForThisPart',   'Für dieses Produkt gibt es kein Zubehör.'),
  ('ENGB', 'PROGRAM', '~NoAccForThisPart',   'There are no accessories for this product.'),
  ('DE',   'PROGRAM', '~ConfIndependentAcc', 'Zubehör unabhängig von der Konfiguration'),
  ('ENGB', 'PROGRAM', '~ConfIndependentAcc', 'Accessories independent of the configuration'),
  ('DE',   'PROGRAM', '~H_ZubUeberSicht',    'Zubehörübersicht'),
  ('ENGB', 'PROGRAM', '~H_ZubUeberSicht',    'Accessories overview'),
  ('DE',   'PROGRAM', '~GridTeileNr',        'Teilenummer'),
  ('ENGB', 'PROGRAM', '~GridTeileNr',        'Part number'),
  ('DE',   'PROGRAM', '~GridTyp',            'Typ'),
  ('ENGB', 'PROGRAM', '~GridTyp',            'Type'),
  ('DE',   'PROGRAM', '~GridBenennung',      'Benennung'),
  ('ENGB', 'PROGRAM', '~GridBenennung',      'Designation'),
  ('DE',   'PROGRAM', '~Picture',            'Bild'),
  ('ENGB', 'PROGRAM', '~Picture',            'Picture'),
  ('DE',   'PROGRAM', '~MyIdentifier',       'Meine Teilenummer'),
  ('ENGB', 'PROGRAM', '~MyIdentifier',       'My part number'),
  ('DE',   'PROGRAM', '~YourPrice',          'Ihr Preis'),
  ('ENGB', 'PROGRAM', '~YourPrice',          'Your price'),
  ('DE',   'PROGRAM', '~GefundeneEintraege', 'Gefundene Einträge'),
  ('ENGB', 'PROGRAM', '~GefundeneEintraege', 'Entries found'),
  ('DE',   'PROGRAM', '~ZuVorigerSeiteWechseln',   'Vorige Seite'),
  ('ENGB', 'PROGRAM', '~ZuVorigerSeiteWechseln',   'Previous page'),
  ('DE',   'PROGRAM', '~ZuNaechsterSeiteWechseln', 'Nächste Seite'),
  ('ENGB', 'PROGRAM', '~ZuNaechsterSeiteWechseln', 'Next page');
