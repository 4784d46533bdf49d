-- The import's refusal of a list with too many lines.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'PROGRAM', '~ShopImport_Error9', 'The list has too many lines. Nothing was imported; please split it into smaller lists.'),
  ('DE',   'PROGRAM', '~ShopImport_Error9', 'Die Liste hat zu viele Zeilen. Es wurde nichts importiert; bitte teilen Sie sie in kleinere Listen auf.');
