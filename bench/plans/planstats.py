#!/usr/bin/env python3
"""Planner statistics (sqlite_stat1) of the catalogue's databases in a
data/tables/ado folder: the files the server reads only, as they come from
the maker (QEL3Run.sqlite, QEL3UserGroups.sqlite, DOC_<language>_2K.sqlite).

  planstats.py none <folder>                  removes their statistics
  planstats.py carry <sample folder> <folder> gives each the statistics an
                                              ANALYZE of the sample's file gives
  planstats.py fresh <folder>                 gives each the statistics of its
                                              own ANALYZE
"""
import glob
import os
import re
import shutil
import sqlite3
import sys
import tempfile

CATALOGUE = re.compile(r"^(QEL3Run|QEL3UserGroups|DOC_\w+_2K)\.sqlite$")


def catalogue_files(folder):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(folder, "*.sqlite"))
                  if CATALOGUE.match(os.path.basename(p)))


def analyzed(path):
    """The rows of sqlite_stat1 an ANALYZE of a copy of the file gives."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "copy.sqlite")
        shutil.copyfile(path, copy)
        db = sqlite3.connect(copy)
        db.execute("ANALYZE")
        rows = db.execute("SELECT tbl, idx, stat FROM sqlite_stat1").fetchall()
        db.close()
    return rows


def set_statistics(path, rows):
    """Gives the file exactly these sqlite_stat1 rows (None: no table at all)."""
    db = sqlite3.connect(path)
    db.execute("DROP TABLE IF EXISTS sqlite_stat1")
    db.execute("DROP TABLE IF EXISTS sqlite_stat4")
    if rows is not None:
        # The table is SQLite's own: an ANALYZE of one table makes it.
        table = db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").fetchone()[0]
        db.execute(f'ANALYZE "{table}"')
        db.execute("DELETE FROM sqlite_stat1")
        db.executemany("INSERT INTO sqlite_stat1 VALUES (?, ?, ?)", rows)
    db.commit()
    db.close()


def main():
    what, *folders = sys.argv[1:]
    target = folders[-1]
    for name in catalogue_files(target):
        path = os.path.join(target, name)
        if what == "none":
            set_statistics(path, None)
        elif what == "fresh":
            set_statistics(path, analyzed(path))
        elif what == "carry":
            sample = os.path.join(folders[0], name)
            set_statistics(path, analyzed(sample) if os.path.exists(sample) else None)
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
