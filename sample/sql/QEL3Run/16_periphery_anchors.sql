-- Technical terms with their explanations, anchored in the texts of data
-- sheets and part pages; %s1 stands for the term, %s2 for the explanation.
CREATE TABLE X_KEY2HELP (
  LNGID_       TEXT COLLATE NOCASE,
  KEYWORD_     TEXT,
  EXPLANATION_ TEXT,
  USE_         TEXT
);
CREATE INDEX X_KEY2HELP_LNGID ON X_KEY2HELP (LNGID_);
INSERT INTO X_KEY2HELP (LNGID_, KEYWORD_, EXPLANATION_, USE_) VALUES
  ('ENGB', 'operating pressure', 'The pressure range in which the part works as specified.',
   '<a class="term" title="%s2">%s1</a>'),
  ('ENGB', 'magnetic piston', 'A piston with a magnet, so that position sensors can detect it.',
   '<a class="term" title="%s2">%s1</a>'),
  ('ENGB', 'bore', 'The inner diameter of the cylinder barrel.', '<a class="term" title="%s2">%s1</a>'),
  ('DE',   'Betriebsdruck', 'Der Druckbereich, in dem das Teil wie angegeben arbeitet.',
   '<a class="term" title="%s2">%s1</a>'),
  ('DE',   'Magnetkolben', 'Ein Kolben mit Magnet, den Positionssensoren erkennen.',
   '<a class="term" title="%s2">%s1</a>');
