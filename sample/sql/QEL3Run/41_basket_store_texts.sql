-- The texts of the basket store's refusals, of the quantities it took as 1,
-- of a form refused as sent before or out of date, of a print of an empty
-- basket, and of the messages every page may show when the user folder cannot
-- be written.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'PROGRAM', '~Shop_ErrorTooManyPositions', 'The basket cannot take that many positions. Nothing was added; please split the list over several baskets.'),
  ('DE',   'PROGRAM', '~Shop_ErrorTooManyPositions', 'So viele Positionen fasst der Warenkorb nicht. Es wurde nichts hinzugefügt; bitte verteilen Sie die Liste auf mehrere Warenkörbe.'),
  ('ENGB', 'PROGRAM', '~Shop_ErrorTooManyLines', 'The list has too many lines. Nothing was added; please split it into smaller lists.'),
  ('DE',   'PROGRAM', '~Shop_ErrorTooManyLines', 'Die Liste hat zu viele Zeilen. Es wurde nichts hinzugefügt; bitte teilen Sie sie in kleinere Listen auf.'),
  ('ENGB', 'PROGRAM', '~Shop_ErrorQuantityTooLarge', 'A quantity is too large. Nothing was changed.'),
  ('DE',   'PROGRAM', '~Shop_ErrorQuantityTooLarge', 'Eine Menge ist zu groß. Es wurde nichts geändert.'),
  ('ENGB', 'PROGRAM', '~Shop_QuantityTakenAsOne', 'A quantity must be a whole number of at least 1. The quantity 1 was taken for:'),
  ('DE',   'PROGRAM', '~Shop_QuantityTakenAsOne', 'Eine Menge muss eine ganze Zahl ab 1 sein. Die Menge 1 wurde übernommen für:'),
  ('ENGB', 'PROGRAM', '~FormSentBefore', 'This form had already been sent or is out of date; nothing was changed.'),
  ('DE',   'PROGRAM', '~FormSentBefore', 'Dieses Formular war bereits gesendet oder ist veraltet; es wurde nichts geändert.'),
  ('ENGB', 'PROGRAM', '~Shop_NothingToPrint', 'The basket is empty; there is nothing to print.'),
  ('DE',   'PROGRAM', '~Shop_NothingToPrint', 'Der Warenkorb ist leer; es gibt nichts zu drucken.'),
  ('ENGB', 'PROGRAM', '~ShopImport_Error9', 'The list has too many lines. Nothing was imported; please split it into smaller lists.'),
  ('DE',   'PROGRAM', '~ShopImport_Error9', 'Die Liste hat zu viele Zeilen. Es wurde nichts importiert; bitte teilen Sie sie in kleinere Listen auf.');
