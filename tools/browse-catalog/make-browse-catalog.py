#!/usr/bin/env python3
"""Grows the sample catalog of an installation into the large one of the page
benchmark, with what the browsing screen reads:

  make-browse-catalog.py <installation>/data/tables/ado [parts, default 300000]

QEL3Run.sqlite gets the benchmark's generated tree and parts
(bench/pages/large_catalog.sql) and their themes (browse_catalog.sql); the
document databases DOC_DE_2K.sqlite and DOC_ENGB_2K.sqlite get a data sheet
for every fifth generated part. The sample's own nodes stay as they are, so
node 18 still holds its 45 products, among tables a thousand times larger."""
import pathlib
import sqlite3
import sys
import time

folder = pathlib.Path(sys.argv[1])
parts = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
root = pathlib.Path(__file__).resolve().parents[2]
generator = (root / "bench" / "pages" / "large_catalog.sql").read_text()
# The browsing additions read the generator's temp tables: its drops come last.
for drop in ("DROP TABLE GEN_PARTNOS;", "DROP TABLE GEN_NODES;"):
    generator = generator.replace(drop, "")
browse = (pathlib.Path(__file__).parent / "browse_catalog.sql").read_text()
start = time.time()
db = sqlite3.connect(folder / "QEL3Run.sqlite")
db.execute("CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER)")
db.execute("INSERT INTO GEN_PARTS VALUES (?)", (parts,))
db.executescript("BEGIN;" + generator + browse + "COMMIT;")
docs = [row[0] for row in db.execute("SELECT PARTNO_ FROM GEN_PARTNOS WHERE N % 5 = 0")]
db.executescript("DROP TABLE GEN_PARTNOS; DROP TABLE GEN_NODES;")
db.execute("VACUUM")
db.close()
for language, title in (("DE", "Datenblatt"), ("ENGB", "Data sheet")):
    doc = sqlite3.connect(folder / f"DOC_{language}_2K.sqlite")
    with doc:
        doc.executemany("INSERT INTO DO_PARTNODOC (PARTNO_, THEME_, DOCNAME_, TXT_) VALUES (?, 'PDF', ?, ?)",
                        ((p, f"ds_{p}", f"{title} {p}") for p in docs))
    doc.execute("VACUUM")
    doc.close()
print(f"{folder}: {parts} generated parts, {len(docs)} data sheets per language in {time.time() - start:.1f} s")
