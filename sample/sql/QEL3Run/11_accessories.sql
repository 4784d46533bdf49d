-- Accessories: the mounting interfaces that parts offer (X_ACCESSORIES1), the
-- accessory parts that fit an interface (X_ACCESSORIES2), the caption keys of
-- the interface groups, the recommended accessories of a part and the rules
-- that leave recommended accessories out or preset them for a configuration.

CREATE TABLE X_ACCESSORIES1 (
  PARTNO_     TEXT COLLATE NOCASE,
  INTERFACE_  INTEGER,
  PRIMARY KEY (PARTNO_, INTERFACE_)
);
CREATE TABLE X_ACCESSORIES2 (
  PARTNO_     TEXT COLLATE NOCASE,
  INTERFACE_  INTEGER,
  PRIMARY KEY (PARTNO_, INTERFACE_)
);
CREATE INDEX X_ACCESSORIES2_IFC ON X_ACCESSORIES2 (INTERFACE_);
-- GROUPKEY1_ captions the group from the part's side, GROUPKEY2_ from the
-- accessory's side (the reverse tree).
CREATE TABLE X_ACCESSORIESINTERFACES (
  INTERFACE_  INTEGER PRIMARY KEY,
  GROUPKEY1_  TEXT COLLATE NOCASE,
  GROUPKEY2_  TEXT COLLATE NOCASE
);
CREATE TABLE X_ACCESSORIESREC (
  PARTNO_     TEXT COLLATE NOCASE,
  PARTNOACC_  TEXT COLLATE NOCASE,
  GROUPKEY_   TEXT COLLATE NOCASE,
  GROUPTYPE_  TEXT,
  SORTGROUP_  INTEGER,
  SORTPART_   INTEGER
);
CREATE TABLE X_ACCESSORIESRULES (
  PARTNO_     TEXT COLLATE NOCASE,
  IFCLAUSE_   TEXT,
  THENCLAUSE_ TEXT,
  ENABLED_    TEXT,
  SEQUENCE_   INTEGER
);
CREATE TABLE X_ACCESSORIESPRESETS (
  PARTNO_     TEXT COLLATE NOCASE,
  PARTNOACC_  TEXT COLLATE NOCASE,
  IFCLAUSE_   TEXT,
  THENCLAUSE_ TEXT,
  ENABLED_    TEXT,
  SEQUENCE_   INTEGER
);

-- The accessory parts: mounting kits, sensors, a rod clevis, a sub-base and a
-- connecting cable (fittings and the flow control valve are parts already).
INSERT INTO X_PARTS (PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_) VALUES
  ('6110101', 'HB-32',      1, 93, 93),
  ('6110102', 'HB-40',      1, 94, 94),
  ('6110201', 'FB-32',      1, 95, 95),
  ('6110202', 'FB-40',      1, 96, 96),
  ('6120101', 'SMT-8-PS',   1, 97, 97),
  ('6120102', 'SMT-8-NS',   1, 98, 98),
  ('6130101', 'GK-M10',     1, 99, 99),
  ('6140101', 'AP-52-G18',  1, 100, 100),
  ('6150101', 'KS-M8-2.5',  1, 101, 101);

INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES
  ('6110101', 0), ('6110102', 0), ('6110201', 0), ('6110202', 0), ('6120101', 0),
  ('6120102', 0), ('6130101', 0), ('6140101', 0), ('6150101', 0);

INSERT INTO X_PARTNOPRIORITY (PARTNO_, PRIORITYID_, PRIORITY_) VALUES
  ('6110101', 0, 1), ('6110102', 0, 1), ('6110201', 0, 2), ('6110202', 0, 2), ('6120101', 0, 1),
  ('6120102', 0, 2), ('6130101', 0, 1), ('6140101', 0, 1), ('6150101', 0, 1);

-- Designations, quantity units (pieces), and the picture keys: SIG the
-- accessory's own picture, ZUP the picture of a part's recommended group.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('6110101', 'BNN', 'B6110101'), ('6110101', 'SIG', 'ACC_FOOT'),
  ('6110102', 'BNN', 'B6110102'), ('6110102', 'SIG', 'ACC_FOOT'),
  ('6110201', 'BNN', 'B6110201'), ('6110201', 'SIG', 'ACC_FLANGE'),
  ('6110202', 'BNN', 'B6110202'), ('6110202', 'SIG', 'ACC_FLANGE'),
  ('6120101', 'BNN', 'B6120101'), ('6120101', 'SIG', 'ACC_SENSOR'),
  ('6120102', 'BNN', 'B6120102'), ('6120102', 'SIG', 'ACC_SENSOR'),
  ('6130101', 'BNN', 'B6130101'), ('6130101', 'SIG', 'ACC_CLEVIS'),
  ('6140101', 'BNN', 'B6140101'), ('6140101', 'SIG', 'ACC_SUBBASE'),
  ('6150101', 'BNN', 'B6150101'), ('6150101', 'SIG', 'ACC_CABLE'),
  ('6110101', 'ME', 'ME_ST'), ('6110102', 'ME', 'ME_ST'), ('6110201', 'ME', 'ME_ST'), ('6110202', 'ME', 'ME_ST'),
  ('6120101', 'ME', 'ME_ST'), ('6120102', 'ME', 'ME_ST'), ('6130101', 'ME', 'ME_ST'), ('6140101', 'ME', 'ME_ST'),
  ('6150101', 'ME', 'ME_ST'),
  ('3710111', 'SIG', 'ACC_FITTING'),
  ('3710120', 'SIG', 'ACC_FITTING'),
  ('2630102', 'SIG', 'ACC_FLOWCONTROL'),
  ('1530201', 'ZUP', 'ACC_RECOMMENDED'),
  ('2610102', 'ZUP', 'ACC_RECOMMENDED');

INSERT INTO X_PRODUCTSTRINGS (XYNO_, THEME_, LNGID_, TXT_) VALUES
  ('B6110101', 'BNN', 'DE', 'Fußbefestigung HB für Kolben-Ø 32 mm'),
  ('B6110101', 'BNN', 'ENGB', 'Foot mounting HB for bore 32 mm'),
  ('B6110102', 'BNN', 'DE', 'Fußbefestigung HB für Kolben-Ø 40 mm'),
  ('B6110102', 'BNN', 'ENGB', 'Foot mounting HB for bore 40 mm'),
  ('B6110201', 'BNN', 'DE', 'Flanschbefestigung FB für Kolben-Ø 32 mm'),
  ('B6110201', 'BNN', 'ENGB', 'Flange mounting FB for bore 32 mm'),
  ('B6110202', 'BNN', 'DE', 'Flanschbefestigung FB für Kolben-Ø 40 mm'),
  ('B6110202', 'BNN', 'ENGB', 'Flange mounting FB for bore 40 mm'),
  ('B6120101', 'BNN', 'DE', 'Näherungsschalter SMT, PNP, für T-Nut'),
  ('B6120101', 'BNN', 'ENGB', 'Proximity sensor SMT, PNP, for T-slot'),
  ('B6120102', 'BNN', 'DE', 'Näherungsschalter SMT, NPN, für T-Nut'),
  ('B6120102', 'BNN', 'ENGB', 'Proximity sensor SMT, NPN, for T-slot'),
  ('B6130101', 'BNN', 'DE', 'Gabelkopf GK M10x1,25'),
  ('B6130101', 'BNN', 'ENGB', 'Rod clevis GK M10x1.25'),
  ('B6140101', 'BNN', 'DE', 'Anschlussplatte AP für Ventile MV52, G1/8'),
  ('B6140101', 'BNN', 'ENGB', 'Sub-base AP for valves MV52, G1/8'),
  ('B6150101', 'BNN', 'DE', 'Verbindungsleitung KS, Stecker M8, 2,5 m'),
  ('B6150101', 'BNN', 'ENGB', 'Connecting cable KS, plug M8, 2.5 m');

-- What the basket, its print and its export read of a part (R_PARTS and its
-- texts per language): an accessory is sold like any other part.
INSERT INTO R_PARTS (PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_, HASH_)
  SELECT PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_, 'H' || PARTNO_ FROM X_PARTS
  WHERE PARTNO_ IN ('6110101', '6110102', '6110201', '6110202', '6120101', '6120102', '6130101', '6140101', '6150101');
INSERT INTO R_PRODUCTSTRINGS (HASH_, LNGID_, BNN_, CTX_, STX_, ME_)
  SELECT 'H' || X.PARTNO_, S.LNGID_, S.TXT_, S.TXT_, P.TYPE_, CASE S.LNGID_ WHEN 'DE' THEN 'Stück' ELSE 'pc' END
  FROM X_PARTNOXYNO X JOIN X_PRODUCTSTRINGS S ON S.XYNO_ = X.XYNO_ AND S.THEME_ = 'BNN' JOIN X_PARTS P ON P.PARTNO_ = X.PARTNO_
  WHERE X.THEME_ = 'BNN' AND X.PARTNO_ LIKE '61_____';

-- Interfaces: 1/2 foot and flange mounting of bore 32, 6/7 of bore 40,
-- 3 sensor slot, 4 piston rod thread M10x1.25, 5 port G1/8, 8 solenoid plug
-- M8, 9 valve sub-base.
INSERT INTO X_ACCESSORIESINTERFACES (INTERFACE_, GROUPKEY1_, GROUPKEY2_) VALUES
  (1, '~Zub_Befestigung',      '~Zub_PasstAn'),
  (2, '~Zub_Befestigung',      '~Zub_PasstAn'),
  (3, '~Zub_Sensoren',         '~Zub_PasstAn'),
  (4, '~Zub_Kolbenstange',     '~Zub_PasstAn'),
  (5, '~Zub_Verschraubungen',  '~Zub_PasstAn'),
  (6, '~Zub_Befestigung',      '~Zub_PasstAn'),
  (7, '~Zub_Befestigung',      '~Zub_PasstAn'),
  (8, '~Zub_Stecker',          '~Zub_PasstAn'),
  (9, '~Zub_Anschlussplatten', '~Zub_PasstAn');

INSERT INTO X_ACCESSORIES1 (PARTNO_, INTERFACE_) VALUES
  ('1530201', 1), ('1530201', 2), ('1530201', 3), ('1530201', 4), ('1530201', 5),
  ('1530202', 6), ('1530202', 7), ('1530202', 3), ('1530202', 5),
  ('1550101', 1), ('1550101', 2), ('1550101', 3), ('1550101', 4), ('1550101', 5),
  ('2610102', 5), ('2610102', 8), ('2610102', 9),
  ('6140101', 5);

INSERT INTO X_ACCESSORIES2 (PARTNO_, INTERFACE_) VALUES
  ('6110101', 1), ('6110201', 2), ('6110102', 6), ('6110202', 7),
  ('6120101', 3), ('6120102', 3),
  ('6130101', 4),
  ('3710111', 5), ('3710120', 5), ('2630102', 5),
  ('6150101', 8),
  ('6140101', 9);

INSERT INTO X_ACCESSORIESREC (PARTNO_, PARTNOACC_, GROUPKEY_, GROUPTYPE_, SORTGROUP_, SORTPART_) VALUES
  ('1530201', '6110101', '~Zub_Befestigung',     'Empfohlen', 3, 1),
  ('1530201', '6120101', '~Zub_Sensoren',        'Empfohlen', 2, 1),
  ('1530201', '6120102', '~Zub_Sensoren',        'Empfohlen', 2, 2),
  ('1530201', '3710111', '~Zub_Verschraubungen', 'Empfohlen', 1, 1),
  ('2610102', '3710111', '~Zub_Verschraubungen', 'Empfohlen', 2, 1),
  ('2610102', '6150101', '~Zub_Stecker',         'Empfohlen', 1, 1);

-- For the configured cylinder: without a sensor slot no sensor is recommended;
-- with an NPN controller the PNP sensor is left out; with M5 ports the G1/8
-- fitting is left out.
INSERT INTO X_ACCESSORIESRULES (PARTNO_, IFCLAUSE_, THENCLAUSE_, ENABLED_, SEQUENCE_) VALUES
  ('1530201', '// no sensor slot' || char(13, 10) || '[SENSORSLOT]=NO;_', '6120101;6120102', 'X', 1),
  ('1530201', '[OUTPUT]=NPN', '6120101', 'X', 2),
  ('1530201', '[PORT]=M5*', '3710111', 'X', 3),
  ('1530201', '[PORT]=NOP', '9999999', '', 4),
  ('2610102', '[VOLTAGE]=!24DC;24VDC' || char(13, 10) || '[PLUG]=!M8', '6150101', 'X', 1);

-- The foot mounting takes the bore size of the cylinder it is ordered with.
INSERT INTO X_ACCESSORIESPRESETS (PARTNO_, PARTNOACC_, IFCLAUSE_, THENCLAUSE_, ENABLED_, SEQUENCE_) VALUES
  ('1530201', '6110101', '[BORE]>=32', '[SIZE]=32', 'X', 1),
  ('1530201', '6110101', '[BORE]>=40', '[SIZE]=40', 'X', 2),
  ('1530201', '6120101', 'NOP', '[CABLE]=2.5;[CABLE] = 2.5', 'X', 1);

INSERT INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('DE',   'ZUB', '~Zub_EmpfohlenesZubehör', 'Empfohlenes Zubehör'),
  ('ENGB', 'ZUB', '~Zub_EmpfohlenesZubehör', 'Recommended accessories'),
  ('DE',   'ZUB', '~Zub_Befestigung',        'Befestigungen'),
  ('ENGB', 'ZUB', '~Zub_Befestigung',        'Mountings'),
  ('DE',   'ZUB', '~Zub_Sensoren',           'Näherungsschalter'),
  ('ENGB', 'ZUB', '~Zub_Sensoren',           'Proximity sensors'),
  ('DE',   'ZUB', '~Zub_Kolbenstange',       'Kolbenstangen-Anbauteile'),
  ('ENGB', 'ZUB', '~Zub_Kolbenstange',       'Piston rod attachments'),
  ('DE',   'ZUB', '~Zub_Verschraubungen',    'Verschraubungen'),
  ('ENGB', 'ZUB', '~Zub_Verschraubungen',    'Fittings'),
  ('DE',   'ZUB', '~Zub_Stecker',            'Stecker und Leitungen'),
  ('ENGB', 'ZUB', '~Zub_Stecker',            'Plugs and cables'),
  ('DE',   'ZUB', '~Zub_Anschlussplatten',   'Anschlussplatten'),
  ('ENGB', 'ZUB', '~Zub_Anschlussplatten',   'Sub-bases'),
  ('DE',   'ZUB', '~Zub_PasstAn',            'Passend für'),
  ('ENGB', 'ZUB', '~Zub_PasstAn',            'Fits');
