-- The user's baskets: one header row per basket, one row per position.
-- Rows are inserted by column name; the program reads and writes exactly these
-- columns, so a file with a table or column more or less is not one of its own.
CREATE TABLE U_WEBSHOP_PROPERTIES (
  SHOPID_          TEXT PRIMARY KEY,   -- 33 characters; "T..." for a temporary basket
  OWNERID_         TEXT NOT NULL,      -- a user id (stored basket) or a session id (temporary)
  NAME_            TEXT NOT NULL DEFAULT '',
  STATUS_          INTEGER NOT NULL DEFAULT 0,
  DATEOFCREATION_  TEXT,               -- YYYYMMDD
  TIMEOFCREATION_  TEXT,               -- HHMMSS
  OWNERNAME_       TEXT
);
CREATE INDEX U_WEBSHOP_PROPERTIES_OWNER ON U_WEBSHOP_PROPERTIES (OWNERID_);

-- Booleans hold "X" for true and an empty text for false; the four prices
-- are whole numbers of minor units of the user's price mask (-1 no price,
-- -2 price on request), kept in DOUBLE columns.
CREATE TABLE U_WEBSHOP (
  SHOPID_                    TEXT NOT NULL,
  INTERNALPOS_               INTEGER PRIMARY KEY AUTOINCREMENT,
  PARTNO_                    TEXT,
  TYPE_                      TEXT,
  DESIGNATION_               TEXT,
  QUANTITY_                  INTEGER,
  PACKINGUNIT_               INTEGER,
  QUANTITYUNIT_              TEXT,
  CUSTNO_                    TEXT,
  ID1_                       TEXT,
  ID2_                       TEXT,
  HASCONFOPTION_             TEXT,
  CONFIGURATION_COMPLETE_    TEXT,
  XITEM_                     TEXT,
  CADINFO_                   TEXT,
  HASXITEM_                  TEXT,
  HASCAD_                    TEXT,
  POSITION_COMPLETE_         TEXT,
  POSITION_VALID_            TEXT,
  PRICE_PERUNIT_LIST_        DOUBLE,
  PRICE_PERUNIT_USER_        DOUBLE,
  PRICE_TOTAL_LIST_          DOUBLE,
  PRICE_TOTAL_USER_          DOUBLE,
  PRICE_UNIT_                TEXT,
  DELIVERY_DATE_WANTED_      TEXT,
  DELIVERY_SHIPPING_WANTED_  INTEGER,
  DATEOFCREATION_            TEXT,
  TIMEOFCREATION_            TEXT,
  CONFIGURATORTYPE_          TEXT,
  REMARK_                    TEXT,
  EXTERNALPOS_               INTEGER
);
CREATE INDEX U_WEBSHOP_SHOP ON U_WEBSHOP (SHOPID_, EXTERNALPOS_);

-- For whom a basket's prices were asked (the profile chain and the price
-- settings) and on which day its delivery dates were; a basket without a row
-- is priced again when it is next read. The store makes the table in older
-- files.
CREATE TABLE U_WEBSHOP_PRICING (
  SHOPID_    TEXT PRIMARY KEY,
  PRICEDFOR_ TEXT,
  PRICEDON_  TEXT                      -- YYYYMMDD
);

-- Anna's stored basket "Werkstatt" (her user id is fixed in the kernel sample).
INSERT INTO U_WEBSHOP_PROPERTIES VALUES
  ('A00000000000000000000000WERKSTATT', '00000000000000000000000000000ANNA', 'Werkstatt', 0, '20260110', '093000',
   'Ms Anna Berg');
INSERT INTO U_WEBSHOP (SHOPID_, PARTNO_, TYPE_, DESIGNATION_, QUANTITY_, PACKINGUNIT_, QUANTITYUNIT_, CUSTNO_, ID1_,
  ID2_, HASCONFOPTION_, CONFIGURATION_COMPLETE_, XITEM_, CADINFO_, HASXITEM_, HASCAD_, POSITION_COMPLETE_,
  POSITION_VALID_, PRICE_PERUNIT_LIST_, PRICE_PERUNIT_USER_, PRICE_TOTAL_LIST_, PRICE_TOTAL_USER_, PRICE_UNIT_,
  DELIVERY_DATE_WANTED_, DELIVERY_SHIPPING_WANTED_, DATEOFCREATION_, TIMEOFCREATION_, CONFIGURATORTYPE_, REMARK_,
  EXTERNALPOS_) VALUES
  ('A00000000000000000000000WERKSTATT', '1530101', 'RZ-8-25-A', 'Round cylinder', 2, 1, 'pc', 'ANNA-ZYL-8', '',
   '', '', 'X', '', '', '', '', 'X', 'X', 4890, 4890, 9780, 9780, 'EUR', '20260113', 2, '20260110', '093000',
   '<configurator/>', '', 1),
  ('A00000000000000000000000WERKSTATT', '3710101', 'SG-4-M5', 'Push-in fitting', 20, 10, 'pc', '', '', '', '',
   'X', '', '', '', '', 'X', 'X', 185, 185, 3700, 3700, 'EUR', '20260113', 2, '20260110', '093000',
   '<configurator/>', 'for the test bench', 2);
