-- What the browsing screen reads, for the parts and nodes that the page
-- benchmark's generator (bench/pages/large_catalog.sql) added: CAD models of
-- every third part, data-sheet values of every second, variable strokes of
-- every seventh, engineering themes and part types of the groups. Runs on
-- the same connection, after that generator (its temp tables are read).

INSERT INTO C_C_PARTNOCAD (PARTNO_, ACTIVE_) SELECT PARTNO_, 'X' FROM GEN_PARTNOS WHERE N % 3 = 0;
INSERT INTO X_FEATUREVALUES (PARTNO_, FEATURE_, VALUE_, MODE_)
SELECT PARTNO_, 'BORE', CAST(8 + N % 40 AS TEXT), 0 FROM GEN_PARTNOS WHERE N % 2 = 0;
INSERT INTO X_PARTNOVALUES (PARTNO_, MINVAL_, MAXVAL_, STEP_) SELECT PARTNO_, 5, 500, 1 FROM GEN_PARTNOS WHERE N % 7 = 0;
INSERT INTO X_TREENODEXYNO (NODEID_, THEME_, XYNO_) SELECT NODEID_, 'ENG', 'GENTOOL' FROM GEN_NODES WHERE LEVEL_ = 3 AND NODEID_ % 5 = 0;
UPDATE X_TREENODEPARTCOUNT SET TYPES_ =
  '<types><group name="Series"><t id="' || (NODEID_ + 1) || '"/><t id="' || (NODEID_ + 2) || '"/></group></types>'
 WHERE SUBSETID_ = 0 AND NODEID_ IN (SELECT NODEID_ FROM GEN_NODES WHERE LEVEL_ = 2);
