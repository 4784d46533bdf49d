-- The documentation database (alias xQELDocAndTest): captured request and
-- answer documents of the services, numbered per service, and test records.

CREATE TABLE D_XMLBEHAVIOUR (
  APPNAME_         TEXT NOT NULL,
  SAMPLENAME_      TEXT NOT NULL,
  DESCRIPTION_     TEXT,
  INPUTSAMPLE_     TEXT,
  OUTPUTSAMPLE_    TEXT,
  REMARK_          TEXT,
  EXPECTEDRESULT_  TEXT,
  PRIMARY KEY (APPNAME_, SAMPLENAME_)
);

CREATE TABLE D_TESTS (
  TESTID_      INTEGER PRIMARY KEY AUTOINCREMENT,
  APPNAME_     TEXT NOT NULL,
  SAMPLENAME_  TEXT NOT NULL,
  TESTDATE_    TEXT,
  RESULT_      TEXT,
  REMARK_      TEXT
);
