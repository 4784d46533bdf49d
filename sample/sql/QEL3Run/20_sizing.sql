-- Sizing tables (DV_): the figures the drive sizing works with, in table
-- units: lengths and diameters in mm, sonic conductances in l/(s*bar)
-- (m^3/(s*Pa) times 1e8), switching times in ms, swivel angles in degrees.
-- The columns that an enciphered installation stores enciphered (see
-- docs/sizing-data.md) are declared without a type, so they keep either form.

-- Threads and push-in connections in size order; SERIALNUM_ runs 1, 2, ...
CREATE TABLE DV_CONNECTOR (
  CONNECTOR_   TEXT PRIMARY KEY,
  CALIBRATION_ TEXT,      -- GEW screw thread, DA push-in by outer diameter
  DIAOUT_      REAL,
  SERIALNUM_   INTEGER
);
INSERT INTO DV_CONNECTOR (CONNECTOR_, CALIBRATION_, DIAOUT_, SERIALNUM_) VALUES
  ('3',   'DA',   3.0,  1),
  ('M3',  'GEW',  3.0,  2),
  ('4',   'DA',   4.0,  3),
  ('M5',  'GEW',  5.0,  4),
  ('6',   'DA',   6.0,  5),
  ('1/8', 'GEW',  9.7,  6),
  ('8',   'DA',   8.0,  7),
  ('1/4', 'GEW', 13.2,  8),
  ('10',  'DA',  10.0,  9),
  ('3/8', 'GEW', 16.7, 10),
  ('12',  'DA',  12.0, 11),
  ('1/2', 'GEW', 21.0, 12),
  ('3/4', 'GEW', 26.4, 13);

CREATE TABLE DV_DRIVES (
  PARTNO_         TEXT COLLATE NOCASE,
  TYPE_           TEXT,
  FAMILY_         TEXT,
  ACTION_         TEXT,           -- DOUBLE, SPUSHING, SPULLING
  DZ_             REAL,           -- piston diameter
  DS_             REAL,           -- rod diameter
  SCLASSCYL_      TEXT,           -- class; one beginning with S2: a piston rod through both ends
  STROKE_         REAL,           -- 0: variable stroke
  STROKEMIN_      REAL,
  STROKEMAX_      REAL,
  PMAX_           REAL,           -- bar
  PNEUCONNECTION_ TEXT,
  MINCFACTO_      REAL,
  ENDQQR_         TEXT,           -- QQR adjustable, QVS self-adjusting, ELA elastic
  EASY_           INTEGER,
  NONROTATION_    INTEGER,
  RODLESS_        INTEGER,
  GUIDE_          INTEGER,
  PISTONNUM_      REAL,
  TREENODE_       TEXT,           -- node numbers, each followed by ';'
  QUAROINDEX_     INTEGER,
  CVALUE_,                        -- enciphered columns: no declared type
  CUSHDIA_,
  CUSHLEN_,
  CUSHCVALUE_,
  MASSPISTON_,                    -- kg
  MAXENPOS_,                      -- J
  MASSROD_,                       -- kg per m of stroke
  SPRINGFMAX_     REAL,           -- N
  SPRINGK_        REAL,           -- N/mm
  KZT1DB_         TEXT,
  KOEF1DB_        TEXT,
  CORDER_         INTEGER
);
CREATE TABLE DV_DRIVESCONFIG (
  PARTNO_         TEXT COLLATE NOCASE,
  TYPE_           TEXT,
  FAMILY_         TEXT,
  ACTION_         TEXT,           -- DOUBLE, SPUSHING, SPULLING
  DZ_             REAL,           -- piston diameter
  DS_             REAL,           -- rod diameter
  SCLASSCYL_      TEXT,           -- class; one beginning with S2: a piston rod through both ends
  STROKE_         REAL,           -- 0: variable stroke
  STROKEMIN_      REAL,
  STROKEMAX_      REAL,
  PMAX_           REAL,           -- bar
  PNEUCONNECTION_ TEXT,
  MINCFACTO_      REAL,
  ENDQQR_         TEXT,           -- QQR adjustable, QVS self-adjusting, ELA elastic
  EASY_           INTEGER,
  NONROTATION_    INTEGER,
  RODLESS_        INTEGER,
  GUIDE_          INTEGER,
  PISTONNUM_      REAL,
  TREENODE_       TEXT,           -- node numbers, each followed by ';'
  QUAROINDEX_     INTEGER,
  CVALUE_,                        -- enciphered columns: no declared type
  CUSHDIA_,
  CUSHLEN_,
  CUSHCVALUE_,
  MASSPISTON_,                    -- kg
  MAXENPOS_,                      -- J
  MASSROD_,                       -- kg per m of stroke
  SPRINGFMAX_     REAL,           -- N
  SPRINGK_        REAL,           -- N/mm
  KZT1DB_         TEXT,
  KOEF1DB_        TEXT,
  CORDER_         INTEGER,
  POSTFIX_        TEXT
);

-- Standard drives: one row per part number. KZ-50 (class S2B) has its piston
-- rod through both ends, so both its piston areas are the ring beside the rod.
INSERT INTO DV_DRIVES (PARTNO_, TYPE_, FAMILY_, ACTION_, DZ_, DS_, SCLASSCYL_, STROKE_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, RODLESS_, GUIDE_, PISTONNUM_, TREENODE_, QUAROINDEX_, CVALUE_, CUSHDIA_, CUSHLEN_, CUSHCVALUE_, MASSPISTON_, MAXENPOS_, MASSROD_, SPRINGFMAX_, SPRINGK_, KZT1DB_, KOEF1DB_, CORDER_) VALUES
  ('1530101', 'RZ-8-25-A', 'RZ', 'DOUBLE', 8, 3, 'S1', 25, 25, 25, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010101;', 101, 0.35, 0, 0, 0, 0.02, 0.03, 0.055, 0, 0, '0', '', 1),
  ('1530102', 'RZ-10-40-A', 'RZ', 'DOUBLE', 10, 4, 'S1', 40, 40, 40, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010101;', 102, 0.4, 0, 0, 0, 0.03, 0.05, 0.099, 0, 0, '0', '', 2),
  ('1530103', 'RZ-12-50-A', 'RZ', 'DOUBLE', 12, 6, 'S1', 50, 50, 50, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010101;', 103, 0.45, 0, 0, 0, 0.05, 0.07, 0.22, 0, 0, '0', '', 3),
  ('1530104', 'RZ-16-80-A', 'RZ', 'DOUBLE', 16, 6, 'S1', 80, 80, 80, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010101;', 104, 0.5, 0, 0, 0, 0.07, 0.15, 0.22, 0, 0, '0', '', 4),
  ('1530105', 'RZ-20-100-A', 'RZ', 'DOUBLE', 20, 8, 'S1', 100, 100, 100, 10, '1/8', 0.4, 'QQR', 1, 0, 0, 0, 1, 'N_010101;', 105, 1.1, 12, 12, 0.02, 0.12, 0.4, 0.39, 0, 0, '0', '', 5),
  ('1530201', 'RZL-32-100-A', 'RZL', 'DOUBLE', 32, 12, 'S1', 100, 100, 100, 10, '1/8', 2800, 'QQR', 1, 0, 0, 0, 1, 'N_010102;', 106, 1.3, 18, 17, 0.04, 0.3, 1.0, 0.89, 0, 0, '0', '', 6),
  ('1530202', 'RZL-40-125-A', 'RZL', 'DOUBLE', 40, 16, 'S1', 125, 125, 125, 10, '1/4', 0.5, 'QQR', 1, 0, 0, 0, 1, 'N_010102;', 107, 2.4, 22, 19, 0.06, 0.45, 1.6, 1.58, 0, 0, '0', '', 7),
  ('1530203', 'RZL-50-160-A', 'RZL', 'DOUBLE', 50, 20, 'S1', 160, 160, 160, 10, '1/4', 0.5, 'QQR', 1, 0, 0, 0, 1, 'N_010102;', 108, 2.6, 28, 21, 0.08, 0.7, 2.5, 2.47, 0, 0, '0', '', 8),
  ('1540101', 'KZ-16-10-A', 'KZ', 'SPUSHING', 16, 8, 'S1', 10, 10, 10, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010201;', 109, 0.4, 0, 0, 0, 0.05, 0.08, 0.39, 28, 1.6, '0', '', 9),
  ('1540102', 'KZ-25-20-A', 'KZ', 'SPULLING', 25, 10, 'S1', 20, 20, 20, 10, 'M5', 0.3, 'ELA', 1, 0, 0, 0, 1, 'N_010201;', 110, 0.45, 0, 0, 0, 0.11, 0.2, 0.62, 55, 1.3, '0', '', 10),
  ('1540103', 'KZ-32-25-A', 'KZ', 'DOUBLE', 32, 12, 'S1', 25, 25, 25, 10, '1/8', 0.4, 'ELA', 1, 0, 0, 0, 1, 'N_010201;', 111, 1.2, 0, 0, 0, 0.2, 0.4, 0.89, 0, 0, '0', '', 11),
  ('1540104', 'KZ-50-40-A', 'KZ', 'DOUBLE', 50, 16, 'S2B', 40, 40, 40, 10, '1/8', 1800, 'QVS', 1, 0, 0, 0, 1, 'N_010201;', 112, 1.4, 20, 14, 0, 0.45, 1.2, 1.58, 0, 0, '0', '7', 12),
  ('1550101', 'NZP-32-100-A', 'NZP', 'DOUBLE', 32, 12, 'S1', 100, 100, 100, 12, '1/8', 0.4, 'QQR', 1, 0, 0, 0, 1, 'N_010301;', 113, 1.3, 18, 17, 0.04, 0.35, 1.0, 0.89, 0, 0, '0', '', 13),
  ('1550102', 'NZP-50-200-A', 'NZP', 'DOUBLE', 50, 20, 'S1', 200, 200, 200, 12, '1/4', 0.5, 'QQR', 1, 0, 0, 0, 1, 'N_010301;', 114, 2.7, 28, 22, 0.08, 0.75, 2.5, 2.47, 0, 0, '0', '', 14),
  ('1550103', 'NZP-63-250-A', 'NZP', 'DOUBLE', 63, 20, 'S3', 250, 250, 250, 12, '3/8', 0.6, 'QQR', 1, 0, 0, 0, 1, 'N_010301;', 115, 4.2, 33, 24, 0.1, 1.1, 4.0, 2.47, 0, 0, '0', '', 15);

-- Configurable drives: one row per postfix (the variant part of the order code);
-- the stroke is chosen within STROKEMIN_ .. STROKEMAX_.
INSERT INTO DV_DRIVESCONFIG (PARTNO_, TYPE_, FAMILY_, ACTION_, DZ_, DS_, SCLASSCYL_, STROKE_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, RODLESS_, GUIDE_, PISTONNUM_, TREENODE_, QUAROINDEX_, CVALUE_, CUSHDIA_, CUSHLEN_, CUSHCVALUE_, MASSPISTON_, MAXENPOS_, MASSROD_, SPRINGFMAX_, SPRINGK_, KZT1DB_, KOEF1DB_, CORDER_, POSTFIX_) VALUES
  ('1550201', 'NZT-40', 'NZT', 'DOUBLE', 40, 16, 'S1', 0, 10, 500, 12, '1/4', 0.5, 'QQR', 1, 0, 0, 0, 1, 'N_010302;', 116, 2.3, 22, 19, 0.06, 0.5, 1.6, 1.58, 0, 0, '0', '', 1, 'P'),
  ('1550201', 'NZT-40', 'NZT', 'DOUBLE', 40, 16, 'S1', 0, 10, 500, 12, '1/4', 0.5, 'ELA', 1, 0, 0, 0, 1, 'N_010302;', 117, 2.5, 0, 0, 0, 0.48, 1.2, 1.58, 0, 0, '0', '', 2, 'A'),
  ('1550202', 'NZT-80', 'NZT', 'DOUBLE', 80, 25, 'S3', 0, 10, 1000, 12, '3/8', 0.6, 'QQR', 1, 0, 0, 0, 1, 'N_010302;', 118, 5.5, 40, 28, 0.12, 1.6, 6.0, 3.85, 0, 0, '0', '', 3, 'P'),
  ('1550202', 'NZT-80', 'NZT', 'DOUBLE', 80, 25, 'S3', 0, 10, 800, 12, '3/8', 0.6, 'QQR', 1, 0, 0, 0, 1, 'N_010302;', 119, 5.2, 40, 28, 0.12, 1.55, 6.0, 3.85, 0, 0, '0', '', 4, 'P-G');
UPDATE DV_DRIVESCONFIG SET GUIDE_ = 1 WHERE POSTFIX_ = 'P-G';

-- Rotary drives (none in the sample range; the statements read the table).
CREATE TABLE DV_DRIVESROTARY (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, ACTION_ TEXT, DZ_ REAL, DS_ REAL, SCLASSCYL_ TEXT,
  STROKE_ REAL, STROKEMIN_ REAL, STROKEMAX_ REAL, PMAX_ REAL, PNEUCONNECTION_ TEXT, ENDQQR_ TEXT, EASY_ INTEGER,
  TREENODE_ TEXT, QUAROINDEX_ INTEGER, CVALUE_ REAL, CUSHDIA_ REAL, CUSHLEN_ REAL, CUSHCVALUE_ REAL,
  MASSPISTON_ REAL, AREAEFF_ REAL, R_ REAL, M_6BAR_1M_ REAL, IMPACTRADIUSMIN_ REAL, IMPACTANGLEMIN_ REAL,
  IMPACTANGLEMAX_ REAL, ANSCHLAGR_ REAL, KZT1DB_ TEXT
);

-- The self-adjusting cushioning curve of KZ-50 (QUAROINDEX_ 7 = its KOEF1DB_).
-- The engine takes the conductance (m^3/(s*Pa), unscaled) as the value read
-- from the curve less 8, so Y_ is 8 plus the conductance: 1e-9 (0.1
-- l/(s*bar)) where the stroke starts, closing to 6e-10 at its end. Each
-- point keeps at least 0.9 of the one before, so that the engine's reading
-- between two points (up to ten times their difference past the first)
-- stays above 0 along the whole stroke.
CREATE TABLE DV_KOEF2D (QUAROINDEX_ INTEGER, POS_ INTEGER, X_, Y_);
INSERT INTO DV_KOEF2D (QUAROINDEX_, POS_, X_, Y_) VALUES
  (7, 0, 0.0, 8.00000000100),
  (7, 1, 0.1, 8.00000000095),
  (7, 2, 0.2, 8.00000000090),
  (7, 3, 0.3, 8.00000000086),
  (7, 4, 0.4, 8.00000000081),
  (7, 5, 0.5, 8.00000000077),
  (7, 6, 0.6, 8.00000000074),
  (7, 7, 0.7, 8.00000000070),
  (7, 8, 0.8, 8.00000000066),
  (7, 9, 0.9, 8.00000000063),
  (7, 10, 1.0, 8.00000000060);

-- Directional valves; hand valves carry no priority and are never proposed.
CREATE TABLE DV_VALVE (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, WAYS_ TEXT, PNEUCONNECTION_ TEXT,
  CVALUE_, TIMEON_, TIMEOFF_,
  WITHSILENCER_ INTEGER, DOUBLECONTROL_ INTEGER, ISO_ INTEGER, VT_ INTEGER, EASY_ INTEGER,
  PRIORITY_ INTEGER, CORDER_ INTEGER, QUAROINDEX_ INTEGER, SYMBOL_ TEXT
);
INSERT INTO DV_VALVE (PARTNO_, TYPE_, FAMILY_, WAYS_, PNEUCONNECTION_, CVALUE_, TIMEON_, TIMEOFF_, WITHSILENCER_,
                      DOUBLECONTROL_, ISO_, VT_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_, SYMBOL_) VALUES
  ('2610101', 'MV52-M5-24DC',   'MV52', '5/2', 'M5',  0.45, 12, 20, 0, 0, 0, 0, 1, 1, 1, 201, 'V52M'),
  ('2610102', 'MV52-G18-24DC',  'MV52', '5/2', '1/8', 1.60, 18, 28, 0, 0, 0, 0, 1, 1, 2, 202, 'V52M'),
  ('2610103', 'MV52-G14-24DC',  'MV52', '5/2', '1/4', 3.20, 25, 35, 0, 0, 1, 0, 1, 1, 3, 203, 'V52M'),
  ('2610104', 'MV52-G14-230AC', 'MV52', '5/2', '1/4', 3.20, 30, 40, 0, 0, 1, 0, 1, 2, 4, 204, 'V52M'),
  ('2610201', 'MV32-M5-24DC',   'MV32', '3/2', 'M5',  0.40, 10, 18, 0, 0, 0, 0, 1, 1, 1, 205, 'V32M'),
  ('2610202', 'MV32-G18-24DC',  'MV32', '3/2', '1/8', 1.50, 15, 25, 0, 0, 0, 0, 1, 1, 2, 206, 'V32M'),
  ('2610203', 'MV32-G14-24DC',  'MV32', '3/2', '1/4', 3.00, 22, 32, 0, 0, 1, 0, 1, 1, 3, 207, 'V32M'),
  ('2620101', 'HV32-G18-K',     'HV',   '3/2', '1/8', 1.40, 80, 80, 1, 0, 0, 0, 0, NULL, 5, 208, 'V32H'),
  ('2620102', 'HV52-G14-H',     'HV',   '5/2', '1/4', 2.80, 80, 80, 1, 0, 0, 0, 0, NULL, 6, 209, 'V52H');

-- Silencers for the valves' exhaust ports (sizing range only; not in the
-- catalogue tree). SLDK is the compact form: small, but listed last.
CREATE TABLE DV_SILENCER (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, CONNECTOR_ TEXT, CVALUE_, CORDER_ INTEGER
);
INSERT INTO DV_SILENCER (PARTNO_, TYPE_, FAMILY_, CONNECTOR_, CVALUE_, CORDER_) VALUES
  ('2640101', 'SLD-M5',   'SLD',  'M5',  0.60, 1),
  ('2640102', 'SLD-G18',  'SLD',  '1/8', 2.00, 2),
  ('2640103', 'SLD-G14',  'SLD',  '1/4', 4.50, 3),
  ('2640104', 'SLD-G38',  'SLD',  '3/8', 8.00, 4),
  ('2640105', 'SLDK-G18', 'SLDK', '1/8', 1.20, 5);

-- Flow-control valves: way 0 throttles the exhaust (BENA), way 1 the supply (BEMZ).
CREATE TABLE DV_FLOWCONTROLVALVE (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, CONNECTOR2CYL_ TEXT, CONNECTOR2FITTING_ TEXT,
  FLOWCONTRWAY_ INTEGER, CVALUE_, CMAX_, EASY_ INTEGER, PRIORITY_ INTEGER, CORDER_ INTEGER, QUAROINDEX_ INTEGER
);
INSERT INTO DV_FLOWCONTROLVALVE (PARTNO_, TYPE_, FAMILY_, CONNECTOR2CYL_, CONNECTOR2FITTING_, FLOWCONTRWAY_, CVALUE_,
                                 CMAX_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_) VALUES
  ('2630101', 'DRV-M5',   'BENA', 'M5',  '4', 0, 0.30, 0.35, 1, 1, 1, 301),
  ('2630102', 'DRV-G18',  'BENA', '1/8', '6', 0, 1.00, 1.10, 1, 1, 2, 302),
  ('2630105', 'DRV-G14',  'BENA', '1/4', '8', 0, 2.00, 2.20, 1, 1, 3, 305),
  ('2630103', 'DRVZ-M5',  'BEMZ', 'M5',  '4', 1, 0.30, 0.35, 1, 1, 1, 303),
  ('2630104', 'DRVZ-G18', 'BEMZ', '1/8', '6', 1, 1.00, 1.10, 1, 1, 2, 304);

-- Characteristics of the flow-control valves: conductance at equal steps of
-- a tenth of the largest number of turns.
CREATE TABLE DV_FCCONTROLCMC10 (PARTNO_ TEXT COLLATE NOCASE, TURNS_ REAL, CVALUE_ REAL);
INSERT INTO DV_FCCONTROLCMC10 (PARTNO_, TURNS_, CVALUE_) VALUES
  ('2630101', 0.0, 0),
  ('2630101', 0.5, 0.01),
  ('2630101', 1.0, 0.03),
  ('2630101', 1.5, 0.06),
  ('2630101', 2.0, 0.1),
  ('2630101', 2.5, 0.14),
  ('2630101', 3.0, 0.19),
  ('2630101', 3.5, 0.23),
  ('2630101', 4.0, 0.27),
  ('2630101', 4.5, 0.31),
  ('2630101', 5.0, 0.35),
  ('2630102', 0.0, 0),
  ('2630102', 0.8, 0.05),
  ('2630102', 1.6, 0.12),
  ('2630102', 2.4, 0.22),
  ('2630102', 3.2, 0.34),
  ('2630102', 4.0, 0.47),
  ('2630102', 4.8, 0.6),
  ('2630102', 5.6, 0.73),
  ('2630102', 6.4, 0.86),
  ('2630102', 7.2, 0.98),
  ('2630102', 8.0, 1.1),
  ('2630105', 0.0, 0),
  ('2630105', 1.0, 0.1),
  ('2630105', 2.0, 0.25),
  ('2630105', 3.0, 0.45),
  ('2630105', 4.0, 0.7),
  ('2630105', 5.0, 0.95),
  ('2630105', 6.0, 1.2),
  ('2630105', 7.0, 1.45),
  ('2630105', 8.0, 1.7),
  ('2630105', 9.0, 1.95),
  ('2630105', 10.0, 2.2),
  ('2630103', 0.0, 0),
  ('2630103', 0.5, 0.01),
  ('2630103', 1.0, 0.03),
  ('2630103', 1.5, 0.06),
  ('2630103', 2.0, 0.1),
  ('2630103', 2.5, 0.14),
  ('2630103', 3.0, 0.19),
  ('2630103', 3.5, 0.23),
  ('2630103', 4.0, 0.27),
  ('2630103', 4.5, 0.31),
  ('2630103', 5.0, 0.35),
  ('2630104', 0.0, 0),
  ('2630104', 0.8, 0.05),
  ('2630104', 1.6, 0.12),
  ('2630104', 2.4, 0.22),
  ('2630104', 3.2, 0.34),
  ('2630104', 4.0, 0.47),
  ('2630104', 4.8, 0.6),
  ('2630104', 5.6, 0.73),
  ('2630104', 6.4, 0.86),
  ('2630104', 7.2, 0.98),
  ('2630104', 8.0, 1.1);

-- Tubes (outer-diameter calibrated, DA) and the inner diameters listed for the
-- diameter search, ascending.
CREATE TABLE DV_TUBE (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, FITFAMILY_ TEXT, DIAIN_ REAL, DIAOUT_ REAL, VPE_ REAL,
  COLOR_ TEXT, CALIBRATION_ TEXT, FOOD_ INTEGER
);
INSERT INTO DV_TUBE (PARTNO_, TYPE_, FAMILY_, FITFAMILY_, DIAIN_, DIAOUT_, VPE_, COLOR_, CALIBRATION_, FOOD_) VALUES
  ('3820101', 'PUR-4x2.5-BL', 'PUR', 'SG', 2.5,  4, 50, 'BL', 'DA', 0),
  ('3820102', 'PUR-6x4-BL',   'PUR', 'SG', 4.0,  6, 50, 'BL', 'DA', 0),
  ('3820103', 'PUR-8x5.5-SW', 'PUR', 'SG', 5.5,  8, 50, 'SW', 'DA', 0),
  ('3820201', 'PA-6x4-NT',    'PA',  'SG', 4.0,  6, 50, 'NT', 'DA', 1),
  ('3820202', 'PA-10x8-SW',   'PA',  'SG', 8.0, 10, 50, 'SW', 'DA', 0);
CREATE TABLE DV_TUBED (DIAIN_ REAL);
INSERT INTO DV_TUBED (DIAIN_) VALUES (2.5), (4.0), (5.5), (8.0);

-- Straight push-in fittings per tube: the thread side (FLCONNECTOR_) and the
-- fitting's conductance, limited by the thread and by the tube.
CREATE TABLE DV_TUBEF (
  PARTNO_ TEXT COLLATE NOCASE, FLFITPARTNO_ TEXT COLLATE NOCASE, FLTYPE_ TEXT, FLFITFAMILY_ TEXT, FLFAMILY_ TEXT,
  FLCONNECTOR_ TEXT, FLCVALUE_ REAL, FITVPE_ INTEGER, PRIORITY_ INTEGER, CALIBRATION_ TEXT, DIAOUT_ REAL,
  DIAOUTIN_ REAL, DIAOUTOUT_ REAL, FOOD_ INTEGER
);
-- The tube finder reads a tube's fittings by its part number and family.
CREATE INDEX DV_TUBEF_TUBE ON DV_TUBEF (PARTNO_, FLFITFAMILY_);
INSERT INTO DV_TUBEF (PARTNO_, FLFITPARTNO_, FLTYPE_, FLFITFAMILY_, FLFAMILY_, FLCONNECTOR_, FLCVALUE_, FITVPE_,
                      PRIORITY_, CALIBRATION_, DIAOUT_, DIAOUTIN_, DIAOUTOUT_, FOOD_) VALUES
  ('3820101', '3710101', 'SG-4-M5', 'SG', 'SG', 'M5', 0.5, 10, 1, 'DA', 4, 2.5, 4, 0),
  ('3820101', '3710102', 'SG-4-G18', 'SG', 'SG', '1/8', 0.6, 10, 1, 'DA', 4, 2.5, 4, 0),
  ('3820101', '3710103', 'SG-4-G14', 'SG', 'SG', '1/4', 0.6, 10, 1, 'DA', 4, 2.5, 4, 0),
  ('3820101', '3710104', 'SG-4-G38', 'SG', 'SG', '3/8', 0.6, 10, 2, 'DA', 4, 2.5, 4, 0),
  ('3820101', '3710105', 'SG-4-G12', 'SG', 'SG', '1/2', 0.6, 10, 2, 'DA', 4, 2.5, 4, 0),
  ('3820102', '3710110', 'SG-6-M5', 'SG', 'SG', 'M5', 0.5, 10, 1, 'DA', 6, 4, 6, 0),
  ('3820102', '3710111', 'SG-6-G18', 'SG', 'SG', '1/8', 1.3, 10, 1, 'DA', 6, 4, 6, 0),
  ('3820102', '3710112', 'SG-6-G14', 'SG', 'SG', '1/4', 1.4, 10, 1, 'DA', 6, 4, 6, 0),
  ('3820102', '3710113', 'SG-6-G38', 'SG', 'SG', '3/8', 1.4, 10, 2, 'DA', 6, 4, 6, 0),
  ('3820102', '3710114', 'SG-6-G12', 'SG', 'SG', '1/2', 1.4, 10, 2, 'DA', 6, 4, 6, 0),
  ('3820103', '3710119', 'SG-8-M5', 'SG', 'SG', 'M5', 0.5, 10, 1, 'DA', 8, 5.5, 8, 0),
  ('3820103', '3710120', 'SG-8-G18', 'SG', 'SG', '1/8', 1.3, 10, 1, 'DA', 8, 5.5, 8, 0),
  ('3820103', '3710121', 'SG-8-G14', 'SG', 'SG', '1/4', 2.6, 10, 1, 'DA', 8, 5.5, 8, 0),
  ('3820103', '3710122', 'SG-8-G38', 'SG', 'SG', '3/8', 2.6, 10, 2, 'DA', 8, 5.5, 8, 0),
  ('3820103', '3710123', 'SG-8-G12', 'SG', 'SG', '1/2', 2.6, 10, 2, 'DA', 8, 5.5, 8, 0),
  ('3820201', '3710110', 'SG-6-M5', 'SG', 'SG', 'M5', 0.5, 10, 1, 'DA', 6, 4, 6, 1),
  ('3820201', '3710111', 'SG-6-G18', 'SG', 'SG', '1/8', 1.3, 10, 1, 'DA', 6, 4, 6, 1),
  ('3820201', '3710112', 'SG-6-G14', 'SG', 'SG', '1/4', 1.4, 10, 1, 'DA', 6, 4, 6, 1),
  ('3820201', '3710113', 'SG-6-G38', 'SG', 'SG', '3/8', 1.4, 10, 2, 'DA', 6, 4, 6, 1),
  ('3820201', '3710114', 'SG-6-G12', 'SG', 'SG', '1/2', 1.4, 10, 2, 'DA', 6, 4, 6, 1),
  ('3820202', '3710128', 'SG-10-M5', 'SG', 'SG', 'M5', 0.5, 10, 1, 'DA', 10, 8, 10, 0),
  ('3820202', '3710129', 'SG-10-G18', 'SG', 'SG', '1/8', 1.3, 10, 1, 'DA', 10, 8, 10, 0),
  ('3820202', '3710130', 'SG-10-G14', 'SG', 'SG', '1/4', 2.6, 10, 1, 'DA', 10, 8, 10, 0),
  ('3820202', '3710131', 'SG-10-G38', 'SG', 'SG', '3/8', 4.2, 10, 2, 'DA', 10, 8, 10, 0),
  ('3820202', '3710132', 'SG-10-G12', 'SG', 'SG', '1/2', 4.2, 10, 2, 'DA', 10, 8, 10, 0);
-- The tube finder reads the same rows under the name of its fitting matrix.
CREATE VIEW DV_TUBEM AS SELECT * FROM DV_TUBEF;

-- Shock absorbers: energy per stroke in J, per hour in J/h.
CREATE TABLE DV_SHOCKABSORBER (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT, DIAMETER_ REAL, STROKE_ REAL, RODLENGTH_ REAL,
  ENERGYSTROKE_ REAL, ENERGYHOUR_ REAL, VMAX_ REAL, FMAX_ REAL, SELFADJUST_ INTEGER, QUAROINDEX_ INTEGER
);
INSERT INTO DV_SHOCKABSORBER (PARTNO_, TYPE_, FAMILY_, DIAMETER_, STROKE_, RODLENGTH_, ENERGYSTROKE_, ENERGYHOUR_,
                              VMAX_, FMAX_, SELFADJUST_, QUAROINDEX_) VALUES
  ('5930101', 'SD-M8',  'SD',  8,  8,  40,  3,  12000, 2.0,  400, 1, 501),
  ('5930102', 'SD-M12', 'SD', 12, 12,  60, 10,  36000, 3.0, 1000, 1, 502),
  ('5930103', 'SD-M20', 'SD', 20, 25, 110, 45, 100000, 3.0, 2500, 1, 503);

-- The sizing-only parts (silencers, supply-side and larger flow-control
-- valves) belong to the whole range.
INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES
  ('2630103', 0), ('2630104', 0), ('2630105', 0),
  ('2640101', 0), ('2640102', 0), ('2640103', 0), ('2640104', 0), ('2640105', 0);
