#!/usr/bin/env python3
"""Posts pasted basket imports to a running server and times them (see run.sh).

    import_bench.py <port> <server pid> <runs per list>
"""
import http.cookiejar
import re
import statistics
import sys
import time
import urllib.parse
import urllib.request

PORT, PID, RUNS = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
PAGE = f"http://127.0.0.1:{PORT}/xQEL/xQEL.asp"
PART = "3710101;1"


def server_cpu():
    """User and system time of the server process in seconds."""
    with open(f"/proc/{PID}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / 100.0


def unit(answer, name):
    m = re.search(r'<%s Value="([^"]*)"' % name, answer)
    return m.group(1) if m else ""


def import_once(text):
    """One post of the list in a fresh session: (seconds, server seconds, result)."""
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    get = lambda query: opener.open(PAGE + "?" + query).read().decode("utf-8", "replace")
    shop = unit(get("xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1"), "ShopID")
    page = get("xR=QEL3WebShopImportV1&xQEL_NoHTMLTransformation=1&ShopID=" + shop)
    body = urllib.parse.urlencode({"xR": "QEL3WebShopImportV1", "ShopID": shop, "RepostToken": unit(page, "RepostToken"),
                                   "ImpOpt_Type": "2", "ImpOpt2_Source": text}).encode()
    request = urllib.request.Request(PAGE, data=body, headers={"Content-Type": "application/x-www-form-urlencoded"})
    cpu, t0 = server_cpu(), time.monotonic()
    result = opener.open(request).read().decode("utf-8", "replace")  # the redirect to the result followed
    seconds, cpu = time.monotonic() - t0, server_cpu() - cpu
    if 'id="import-ok"' in result:
        outcome = "imported"
    else:
        m = re.search(r'class="form-message[^"]*"[^>]*>([^<]*)<', result)
        outcome = m.group(1).strip()[:40] if m else "?"
    return seconds, cpu, outcome


def lines(count, blanks):
    return "\r\n".join([" " * blanks + PART] * count)


CASES = [
    ("padded, 30,000 blanks a line", lambda n: lines(n, 30000), [10, 100, 1000]),
    ("padded, 300,000 blanks a line", lambda n: lines(n, 300000), [10, 100]),
    ("well-formed, as many lines", lambda n: lines(n, 0), [10, 100, 1000]),
    # A well-formed list posted in as many bytes as the padded 30 MB: 1.76
    # million lines of "3710101%3B1%0D%0A", refused as too long a list.
    ("well-formed, same post size", lambda n: lines(n, 0), [30000000 // 17]),
]

print(f"{RUNS} runs per list, median; server CPU time from /proc")
print(f"{'list':32} {'lines':>8} {'MB':>7} {'post s':>8} {'CPU s':>8} {'CPU ms/MB':>10}  result")
for label, make, counts in CASES:
    for n in counts:
        text = make(n)
        runs = [import_once(text) for _ in range(RUNS)]
        seconds = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        mb = len(text.encode()) / 1e6
        per = f"{1000 * cpu / mb:>10.1f}" if mb >= 0.1 else f"{'-':>10}"
        print(f"{label:32} {n:>8} {mb:>7.2f} {seconds:>8.3f} {cpu:>8.2f} {per}  {runs[-1][2]}", flush=True)
