-- What the browsing screen reads, for the parts and nodes that the page
-- benchmark's generator (bench/pages/large_catalog.sql) added: CAD models of
-- every third part, data-sheet values of every second, variable strokes of
-- every seventh, engineering themes and part types of the groups. Runs on
-- the same connection, after that generator (its temp tables are read).

INSERT INTO C_C_PARTNOCAD (PARTNO_, ACTIVE_) SELECT PARTNO_, 'X' FROM GEN_PARTNOS WHERE N % 3 = 0;
INSERT INTO X_FEATUREVALUES (PARTNO_, SEQUENCE_, FEATURENAME_, XYNO_, FEATUREVALUE_, NUMCODE_, VALNUMMIN_, VALNUMMAX_,
                             UNITIDMIN_, UNITIDMAX_, MODE_)
SELECT PARTNO_, 1, 'BORE', '-', CAST(8 + N % 40 AS TEXT), 1, 8 + N % 40, 0, 'MM', 'MM', 0 FROM GEN_PARTNOS WHERE N % 2 = 0;
INSERT OR IGNORE INTO X_PARTNOVALUES (PARTNO_, NAME_, VALMIN_, VALMAX_, STEP_, UNITID_, STROKE_)
SELECT PARTNO_, 'STROKE', 5, 500, 1, 'MM', '' FROM GEN_PARTNOS WHERE N % 7 = 0;
INSERT INTO X_TREENODEXYNO (NODEID_, THEME_, XYNO_) SELECT NODEID_, 'ENG', 'GENTOOL' FROM GEN_NODES WHERE LEVEL_ = 3 AND NODEID_ % 5 = 0;
UPDATE X_TREENODEPARTCOUNT SET TYPES_ =
  '<types><group name="Series"><t id="' || (NODEID_ + 1) || '"/><t id="' || (NODEID_ + 2) || '"/></group></types>'
 WHERE SUBSETID_ = 0 AND NODEID_ IN (SELECT NODEID_ FROM GEN_NODES WHERE LEVEL_ = 2);
