-- What the shop reads of the catalog: the configuration string of parts
-- (empty for the plain sample parts) and the price classes (theme LPK).
ALTER TABLE R_PARTS ADD COLUMN CONFIG_ TEXT;
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('1530101', 'LPK', 'A1'),
  ('1530102', 'LPK', 'A1'),
  ('3710101', 'LPK', 'F3');
