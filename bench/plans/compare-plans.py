#!/usr/bin/env python3
"""Finds statements whose query plan depends on the planner statistics of the
read-only catalogue databases.

  compare-plans.py <statement log folder> <catalogue folder> <sample folder>

The log folder holds the statements the server program prepared
(bench/plans/StatementLog.c). The catalogue folder is a data/tables/ado
folder, normally the large catalogue; the sample folder the sample's. Each
statement on QEL3Run.sqlite, QEL3UserGroups.sqlite or a document database is
explained (EXPLAIN QUERY PLAN) on the catalogue folder's file in three states:
without sqlite_stat1, with the statistics of an ANALYZE of that file (fresh),
and with those of an ANALYZE of the sample's file carried over (stale); a
statement with a list of values is also explained with its lists at 900
values, the most one statement takes. The catalogue files are changed in
place (their sqlite_stat1 only); they are left without statistics. Prints
each statement whose plans differ, with the three plans, and exits 1 when a
statement as the server issued it differs by more than a Bloom filter."""
import glob
import json
import os
import re
import sqlite3
import sys

from planstats import CATALOGUE, analyzed, set_statistics
# Functions of the desktop dialect the server adds to every handle.
FUNCTIONS = ["CDBL", "CINT", "CLNG", "CSTR", "IIF", "INSTR", "LCASE", "LEN", "MID", "NOW", "NZ", "UCASE", "VAL"]
STATES = ("none", "fresh", "stale")


def statements(folder):
    """{database file name: {normalised text: the longest full text seen}}"""
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.jsonl"))):
        with open(path, encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                name = os.path.basename(entry["db"])
                sql = entry["sql"].strip()
                if not CATALOGUE.match(name) or not re.match(r"(?is)^(SELECT|WITH)\b", sql):
                    continue
                if "sqlite_master" in sql or "sqlite_schema" in sql or "pragma_" in sql:
                    continue
                texts = found.setdefault(name, {})
                key = normalised(sql)
                if len(sql) > len(texts.get(key, "")):
                    texts[key] = sql
    return found


# A list of values in a statement: "IN (?, ?, ...)", or the rows of a list
# that drives a statement, "(VALUES (?), (?), ...) LIMIT n".
IN_LIST = re.compile(r"\bIN\s*\(\s*\?(\s*,\s*\?)*\s*\)", re.I)
ROWS = re.compile(r"\(VALUES\s*\(\?\)(\s*,\s*\(\?\))*\s*\)\s*LIMIT\s+\d+", re.I)


def normalised(sql):
    """The statement with each list of values as one, and blanks folded."""
    sql = IN_LIST.sub("IN (?)", sql)
    sql = ROWS.sub("(VALUES (?)) LIMIT 1", sql)
    return re.sub(r"\s+", " ", sql).strip()


def is_list(sql):
    """Whether the statement holds a list that was seen with more than one value."""
    return any("," in m.group(0) for m in IN_LIST.finditer(sql)) or any(
        "," in m.group(0) for m in ROWS.finditer(sql))


def long_lists(sql):
    """The statement with every list of more than one value at 900 values."""
    sql = IN_LIST.sub(lambda m: "IN (" + ", ".join(["?"] * 900) + ")" if "," in m.group(0) else m.group(0), sql)
    return ROWS.sub(lambda m: "(VALUES " + ", ".join(["(?)"] * 900) + ") LIMIT 900" if "," in m.group(0)
                    else m.group(0), sql)


def open_catalogue(folder, name):
    db = sqlite3.connect(os.path.join(folder, name))
    for fn in FUNCTIONS:
        db.create_function(fn, -1, lambda *args: None, deterministic=True)
    if name == "QEL3Run.sqlite":
        # The document databases are read through the catalogue's handle.
        for doc in sorted(glob.glob(os.path.join(folder, "DOC_*_2K.sqlite"))):
            schema = os.path.basename(doc)[: -len("_2K.sqlite")]
            db.execute(f"ATTACH DATABASE ? AS {schema}", (doc,))
    return db


def plan(db, sql):
    # The plan does not depend on the values bound (no sqlite_stat4): nulls serve.
    params = []
    for _ in range(2):
        try:
            rows = db.execute("EXPLAIN QUERY PLAN " + sql, params).fetchall()
            break
        except sqlite3.ProgrammingError as e:
            count = re.search(r"uses (\d+)", str(e))
            if not count:
                return [f"(cannot explain: {e})"]
            params = [None] * int(count.group(1))
        except sqlite3.Error as e:
            return [f"(cannot explain: {e})"]
    depth = {0: -1}
    lines = []
    for node, parent, _, detail in rows:
        depth[node] = depth.get(parent, -1) + 1
        lines.append("  " * depth[node] + detail)
    return lines


def main():
    log, folder, sample = sys.argv[1:4]
    found = statements(log)
    files = sorted(set(found) | {os.path.basename(p) for p in glob.glob(os.path.join(folder, "DOC_*_2K.sqlite"))})
    stats = {}
    for name in files:
        stats[name] = {
            "none": None,
            "fresh": analyzed(os.path.join(folder, name)),
            "stale": analyzed(os.path.join(sample, name)) if os.path.exists(os.path.join(sample, name)) else None,
        }
    plans = {}
    for state in STATES:
        for name in files:
            set_statistics(os.path.join(folder, name), stats[name][state])
        for name, texts in found.items():
            db = open_catalogue(folder, name)
            for key, sql in texts.items():
                plans.setdefault((name, key), {})[state] = plan(db, sql)
                # A list of part numbers or keys holds up to 900 values.
                if is_list(sql):
                    plans.setdefault((name, key + " [lists of 900]"), {})[state] = plan(db, long_lists(sql))
            db.close()
    for name in files:
        set_statistics(os.path.join(folder, name), None)

    # As the server issued them, and with their lists at 900 values. A Bloom
    # filter alone (SQLite adds one, built in one pass over the looked-up
    # table, where the statistics call that table smaller than the rows that
    # look into it) leaves the access paths and their order as they are: it is
    # counted apart.
    counts = {"issued": 0, "issued, a Bloom filter only": 0, "lists of 900": 0, "lists of 900, a Bloom filter only": 0}
    for (name, key), by_state in sorted(plans.items()):
        if by_state["none"] == by_state["fresh"] == by_state["stale"]:
            continue
        at900 = key.endswith(" [lists of 900]")
        # A loop with a Bloom filter reads its table, where it would read a covering index alone.
        unbloomed = [[line.replace("COVERING INDEX", "INDEX") for line in by_state[s] if "BLOOM FILTER" not in line]
                     for s in STATES]
        kind = ("lists of 900" if at900 else "issued") + (
            ", a Bloom filter only" if unbloomed[0] == unbloomed[1] == unbloomed[2] else "")
        counts[kind] += 1
        print(f"== {name} ({kind}): {found[name][key.removesuffix(' [lists of 900]')]}")
        for state in STATES:
            print(f"  -- {state}")
            for line in by_state[state]:
                print(f"    {line}")
    total = sum(len(t) for t in found.values())
    print(f"{total} statements on the catalogue's databases; plans that depend on the statistics: " +
          ", ".join(f"{n} {kind}" for kind, n in counts.items()))
    return 1 if counts["issued"] else 0


if __name__ == "__main__":
    sys.exit(main())
