-- Texts of the buyer's road: printing and ordering from the basket page and
-- why a position has no price. Inserted only when another page's file has
-- not brought them already.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'PROGRAM', '~Shop_Print', 'Print basket (PDF)'),
  ('DE',   'PROGRAM', '~Shop_Print', 'Warenkorb drucken (PDF)'),
  ('ENGB', 'PROGRAM', '~Bestellen', 'Order'),
  ('DE',   'PROGRAM', '~Bestellen', 'Bestellen'),
  ('ENGB', 'PROGRAM', '~Shop_Incomplete', 'Incomplete'),
  ('DE',   'PROGRAM', '~Shop_Incomplete', 'Unvollständig'),
  ('ENGB', 'PROGRAM', '~Shop_PrintHeader', 'Basket of '),
  ('DE',   'PROGRAM', '~Shop_PrintHeader', 'Warenkorb vom ');
