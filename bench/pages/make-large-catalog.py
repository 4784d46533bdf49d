#!/usr/bin/env python3
"""Grows a copy of the sample catalog database into the large catalog of the
page benchmark: make-large-catalog.py <QEL3Run.sqlite> [parts, default 300000]."""
import pathlib
import sqlite3
import sys
import time

db_path = sys.argv[1]
parts = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
script = (pathlib.Path(__file__).parent / "large_catalog.sql").read_text()
start = time.time()
db = sqlite3.connect(db_path)
db.execute("CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER)")
db.execute("INSERT INTO GEN_PARTS VALUES (?)", (parts,))
db.executescript("BEGIN;" + script + "COMMIT;")
db.execute("VACUUM")
db.close()
print(f"{db_path}: {parts} generated parts in {time.time() - start:.1f} s")
