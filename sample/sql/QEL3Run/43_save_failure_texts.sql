-- What every page says of a change that failed and kept nothing: the disk of
-- the user folder was full (the words of the server's own message for it), or
-- the write failed otherwise.
INSERT OR IGNORE INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'PROGRAM', '~ErrorDiskFull', 'The disk of the user folder is full: nothing was saved. Please free some space and try again.'),
  ('DE',   'PROGRAM', '~ErrorDiskFull', 'Der Datenträger des Benutzerordners ist voll: Es wurde nichts gespeichert. Bitte schaffen Sie etwas Platz und versuchen Sie es erneut.'),
  ('ENGB', 'PROGRAM', '~ErrorNotSaved', 'This change could not be saved, and nothing was changed. Please try again.'),
  ('DE',   'PROGRAM', '~ErrorNotSaved', 'Diese Änderung konnte nicht gespeichert werden, es wurde nichts geändert. Bitte versuchen Sie es erneut.');
