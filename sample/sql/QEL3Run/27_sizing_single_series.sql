-- Round cylinders EZ, single-acting with spring return: a series of the
-- range with its sizing rows, catalogue rows, texts, pictures and priorities
-- (prices: QEL3UserPrices.sql). "-D" cylinders push when pressurised and the
-- spring pulls them back; "-Z" cylinders pull and the spring pushes them out.
-- Short strokes as such cylinders have: up to 25 mm for the small bores,
-- 50 mm from bore 16 and up to 100 mm for the largest. Bores up to 25 mm
-- belong to the catalogue leaf N_010101, the larger ones to N_010102.

-- Per bore: rod, port, conductance (l/(s*bar)), spring force of the pushing
-- and the pulling cylinder at full stroke (N), piston mass (kg), end-position
-- energy (J), rod mass per m of stroke (kg/m), flow factor (3049.49 x the
-- highest mean speed in m/s), size class.
CREATE TEMP TABLE T_EZBORE (BORE_ INTEGER PRIMARY KEY, DS_ REAL, PORT_ TEXT, CVALUE_ REAL, SPRINGPUSH_ REAL,
                            SPRINGPULL_ REAL, MASSPISTON_ REAL, MAXENPOS_ REAL, MASSROD_ REAL, MINCFACTO_ REAL,
                            SCLASS_ TEXT, NODE_ TEXT);
INSERT INTO T_EZBORE VALUES
  ( 8,  3, 'M5',  0.35,  3, NULL, 0.008, 0.02, 0.055, 2500, 'S1',  'N_010101;'),
  (10,  4, 'M5',  0.40,  4, NULL, 0.012, 0.03, 0.099, 2500, 'S1',  'N_010101;'),
  (12,  6, 'M5',  0.45,  6, NULL, 0.018, 0.05, 0.22,  2500, 'S1',  'N_010101;'),
  (16,  6, 'M5',  0.50, 10,   15, 0.03,  0.10, 0.22,  2400, 'S1',  'N_010101;'),
  (20,  8, '1/8', 1.10, 15,   22, 0.05,  0.15, 0.39,  2300, 'S1',  'N_010101;'),
  (25, 10, '1/8', 1.20, 22,   35, 0.08,  0.25, 0.62,  2200, 'S1',  'N_010101;'),
  (32, 12, '1/8', 1.30, 35,   50, 0.13,  0.40, 0.89,  2000, 'S1', 'N_010102;'),
  (40, 16, '1/4', 2.40, 50, NULL, 0.20,  0.60, 1.58,  1900, 'S1', 'N_010102;'),
  (50, 20, '1/4', 2.60, 75, NULL, 0.32,  1.00, 2.47,  1800, 'S1', 'N_010102;');

-- The cylinders: part number, bore, stroke, 1 pushing / 0 pulling.
CREATE TEMP TABLE T_EZ (PARTNO_ TEXT PRIMARY KEY, BORE_ INTEGER, STROKE_ INTEGER, PUSH_ INTEGER);
INSERT INTO T_EZ VALUES
  ('1580101',  8,   5, 1), ('1580102',  8,  10, 1), ('1580103',  8,  15, 1), ('1580104',  8,  25, 1),
  ('1580105', 10,   5, 1), ('1580106', 10,  10, 1), ('1580107', 10,  15, 1), ('1580108', 10,  25, 1),
  ('1580109', 12,  10, 1), ('1580110', 12,  25, 1), ('1580111', 16,  10, 1), ('1580112', 16,  25, 1),
  ('1580113', 16,  50, 1), ('1580114', 20,  10, 1), ('1580115', 20,  25, 1), ('1580116', 20,  50, 1),
  ('1580117', 25,  10, 1), ('1580118', 25,  25, 1), ('1580119', 25,  50, 1), ('1580120', 32,  25, 1),
  ('1580121', 32,  50, 1), ('1580122', 32,  80, 1), ('1580123', 40,  25, 1), ('1580124', 40,  50, 1),
  ('1580125', 40,  80, 1), ('1580126', 50,  25, 1), ('1580127', 50,  50, 1), ('1580128', 50, 100, 1),
  ('1580201', 16,  25, 0), ('1580202', 16,  50, 0), ('1580203', 20,  25, 0), ('1580204', 20,  50, 0),
  ('1580205', 25,  25, 0), ('1580206', 25,  50, 0), ('1580207', 32,  25, 0), ('1580208', 32,  50, 0),
  ('1580209', 16,  10, 0), ('1580210', 20,  10, 0), ('1580211', 25,  10, 0);

-- Sizing rows: a fixed stroke each; the spring's rate (N/mm) takes the force
-- from a third at the start of the stroke to the full force at its end.
INSERT INTO DV_DRIVES (PARTNO_, TYPE_, FAMILY_, ACTION_, DZ_, DS_, SCLASSCYL_, STROKE_, STROKEMIN_, STROKEMAX_, PMAX_,
                       PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, RODLESS_, GUIDE_, PISTONNUM_,
                       TREENODE_, QUAROINDEX_, CVALUE_, CUSHDIA_, CUSHLEN_, CUSHCVALUE_, MASSPISTON_, MAXENPOS_,
                       MASSROD_, SPRINGFMAX_, SPRINGK_, KZT1DB_, KOEF1DB_, CORDER_)
SELECT E.PARTNO_, 'EZ-' || E.BORE_ || '-' || E.STROKE_ || CASE E.PUSH_ WHEN 1 THEN '-D' ELSE '-Z' END, 'EZ',
       CASE E.PUSH_ WHEN 1 THEN 'SPUSHING' ELSE 'SPULLING' END, E.BORE_, B.DS_, B.SCLASS_, E.STROKE_, E.STROKE_,
       E.STROKE_, 10, B.PORT_, B.MINCFACTO_, 'ELA', 1, 0, 0, 0, 1, B.NODE_,
       600 + CAST(substr(E.PARTNO_, 6) AS INTEGER) + 100 * (1 - E.PUSH_), B.CVALUE_, 0, 0, 0, B.MASSPISTON_,
       B.MAXENPOS_, B.MASSROD_, CASE E.PUSH_ WHEN 1 THEN B.SPRINGPUSH_ ELSE B.SPRINGPULL_ END,
       round((CASE E.PUSH_ WHEN 1 THEN B.SPRINGPUSH_ ELSE B.SPRINGPULL_ END) * 2.0 / 3 / E.STROKE_, 3), '0', '',
       300 + CAST(substr(E.PARTNO_, 6) AS INTEGER) + 100 * (1 - E.PUSH_)
FROM T_EZ E JOIN T_EZBORE B ON B.BORE_ = E.BORE_;

-- Catalogue rows: the whole range, priority 1 for the pushing cylinders up
-- to bore 25 (the core range) and 2 for the others.
INSERT INTO X_PARTS (PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_)
SELECT D.PARTNO_, D.TYPE_, 1, 1100 + CAST(substr(D.PARTNO_, 5) AS INTEGER) - 101,
       1100 + CAST(substr(D.PARTNO_, 5) AS INTEGER) - 101
FROM DV_DRIVES D JOIN T_EZ E ON E.PARTNO_ = D.PARTNO_;
INSERT INTO R_PARTS (PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_, HASH_)
SELECT PARTNO_, TYPE_, PACKINGUNIT_, SORTPARTNO_, SORTTYPE_, 'H' || PARTNO_ FROM X_PARTS
WHERE PARTNO_ IN (SELECT PARTNO_ FROM T_EZ);
INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) SELECT PARTNO_, 0 FROM T_EZ;
INSERT INTO X_PARTNOPRIORITY (PARTNO_, PRIORITYID_, PRIORITY_)
SELECT PARTNO_, 0, CASE WHEN PUSH_ = 1 AND BORE_ <= 25 THEN 1 ELSE 2 END FROM T_EZ;
INSERT INTO X_PARTNOGROUP (PARTNO_, GROUPNORMAL_, GROUPSPECIAL_, GROUPID_) SELECT PARTNO_, 'R10', '', 0 FROM T_EZ;

-- Designation and unit keys, the photo and the symbol of the series.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_)
SELECT PARTNO_, 'BNN', 'B' || PARTNO_ FROM T_EZ
UNION ALL SELECT PARTNO_, 'ME', 'ME_ST' FROM T_EZ
UNION ALL SELECT PARTNO_, 'PIC', '4714' FROM T_EZ
UNION ALL SELECT PARTNO_, 'SI0', 'S1580' FROM T_EZ;

INSERT INTO X_PRODUCTSTRINGS (XYNO_, THEME_, LNGID_, TXT_)
SELECT 'B' || PARTNO_, 'BNN', 'DE',
       'Rundzylinder EZ, einfachwirkend, ' || CASE PUSH_ WHEN 1 THEN 'drückend' ELSE 'ziehend' END ||
       ', Federrückstellung, Kolben-Ø ' || BORE_ || ' mm, Hub ' || STROKE_ || ' mm' FROM T_EZ
UNION ALL
SELECT 'B' || PARTNO_, 'BNN', 'ENGB',
       'Round cylinder EZ, single-acting, ' || CASE PUSH_ WHEN 1 THEN 'pushing' ELSE 'pulling' END ||
       ', spring return, bore ' || BORE_ || ' mm, stroke ' || STROKE_ || ' mm' FROM T_EZ;

INSERT INTO R_PRODUCTSTRINGS (HASH_, LNGID_, BNN_, CTX_, STX_, ME_)
SELECT 'H' || E.PARTNO_, S.LNGID_, S.TXT_,
       CASE S.LNGID_ WHEN 'DE' THEN 'Betriebsdruck 1,5 bis 10 bar, die Feder stellt den Kolben zurück.'
                     ELSE 'Operating pressure 1.5 to 10 bar; a spring returns the piston.' END,
       P.TYPE_, CASE S.LNGID_ WHEN 'DE' THEN 'Stück' ELSE 'pc' END
FROM T_EZ E JOIN X_PARTS P ON P.PARTNO_ = E.PARTNO_
JOIN X_PRODUCTSTRINGS S ON S.XYNO_ = 'B' || E.PARTNO_ AND S.THEME_ = 'BNN';

DROP TABLE T_EZ;
DROP TABLE T_EZBORE;
