-- The user's customer part numbers (favourites): his own number for a
-- catalog part, with the part's identity codes. A plain part's relation is
-- keyed by its type code in ID1_. Rows are inserted by column name; the
-- program reads and writes exactly these columns.
CREATE TABLE U_PROKT (
  CUSTNO_ TEXT,
  PARTNO_ TEXT,
  ID1_    TEXT,
  ID2_    TEXT,
  REMARK_ TEXT
);
CREATE INDEX U_PROKT_CUSTNO ON U_PROKT (CUSTNO_);
CREATE INDEX U_PROKT_PARTNO ON U_PROKT (PARTNO_);

INSERT INTO U_PROKT VALUES
  ('ANNA-ZYL-8', '1530101', 'RZ-8-25-A', '', ''),
  ('ANNA-FIT-4', '3710101', 'SG-4-M5', '', '');

-- Online the favourites of every portal user share one table, told apart by
-- the user id. Rows are inserted by column name.
CREATE TABLE UT_G_UserFavorites (
  USERID_ TEXT,
  CUSTNO_ TEXT,
  PARTNO_ TEXT,
  ID1_    TEXT,
  ID2_    TEXT,
  REMARK_ TEXT
);
CREATE INDEX UT_G_UserFavorites_USER ON UT_G_UserFavorites (USERID_, CUSTNO_);
