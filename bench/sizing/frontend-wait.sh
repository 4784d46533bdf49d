#!/usr/bin/env bash
# How long another session's page waits for the ASP front end, which serves
# one page run at a time: the server program on a copy of the sample
# installation, pinned to two cores, the clients on the others.
#
# 1. A 30 MB form post runs while a second session fetches a cheap page (the
#    tree) in a loop: the longest wait of that page, for a post of one pasted
#    field, of 99,000 fields, and of a pasted list on the basket import page
#    (there the import itself runs inside the page run; shown, not judged).
#    Goal: under 0.5 s.
# 2. Ten sessions fetch their basket of 1,000 positions again and again (ten
#    page runs always queued) while the second session fetches its page: for
#    each of its pages, how many basket runs ended while it waited, and how
#    many of those were asked for clearly after it (0.2 s, more than a page
#    needs to reach the front end on a loaded machine). The waiters enter in
#    the order they came, so no page waits for more runs than were ahead of
#    it: goals at most eleven (ten queued or running, and one whose answer was
#    still on its way when the page was asked for), and none that came later.
# The script exits 1 when a goal is missed. The load of the machine is printed
# with the figures.
#
#   bench/sizing/frontend-wait.sh [seconds of the basket run, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_QUEUED=${1:-30}
SERVER_CPUS=${SERVER_CPUS:-0,1}
NCPU=$(nproc)
CLIENT_CPUS=${CLIENT_CPUS:-$([ "$NCPU" -ge 4 ] && echo "2-$((NCPU - 1))" || echo "0-$((NCPU - 1))")}

scripts/install-deps
. bench/sample-server.sh
sample_server_start taskset -c "$SERVER_CPUS"

taskset -c "$CLIENT_CPUS" python3 - "$PORT" "$SECONDS_QUEUED" <<'PY'
import http.cookiejar, multiprocessing, os, re, sys, threading, time, urllib.parse, urllib.request

port, queued_seconds = int(sys.argv[1]), float(sys.argv[2])
URL = f"http://127.0.0.1:{port}/xQEL/xQEL.asp"
CHEAP = URL + "?xR=QEL3WebTreeV1"


def session():
    return urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))


def unit(answer, name):
    m = re.search(r'<%s Value="([^"]*)"' % name, answer)
    return m.group(1) if m else ""


def form_post(opener, fields):
    body = urllib.parse.urlencode(fields).encode()
    req = urllib.request.Request(URL, data=body, headers={"Content-Type": "application/x-www-form-urlencoded"})
    t = time.perf_counter()
    try:
        with opener.open(req, timeout=600) as r:
            r.read()
            status = r.status
    except urllib.error.HTTPError as e:
        status = e.code
    return time.perf_counter() - t, status, len(body)


def import_form(opener, text):
    """The import page's form of a fresh basket, with the pasted list."""
    get = lambda q: opener.open(URL + "?" + q, timeout=600).read().decode("utf-8", "replace")
    shop = unit(get("xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1"), "ShopID")
    page = get("xR=QEL3WebShopImportV1&xQEL_NoHTMLTransformation=1&ShopID=" + shop)
    return {"xR": "QEL3WebShopImportV1", "ShopID": shop, "RepostToken": unit(page, "RepostToken"),
            "ImpOpt_Type": "2", "ImpOpt2_Source": text}


class OtherSession(threading.Thread):
    """A second session's cheap page, fetched again and again: (start, end) of each."""

    def __init__(self):
        super().__init__(daemon=True)
        self.opener = session()
        self.opener.open(CHEAP).read()  # its session
        self.stop = threading.Event()
        self.pages = []

    def run(self):
        while not self.stop.is_set():
            t = time.monotonic()
            with self.opener.open(CHEAP, timeout=600) as r:
                r.read()
            self.pages.append((t, time.monotonic()))

    def longest(self):
        return max(e - s for s, e in self.pages)


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


ok = True
print(f"server on cores {os.environ.get('SERVER_CPUS', '0,1')}; {load()}")
print("1. another session's page while one 30 MB form post runs (goal: longest wait under 0.5 s)")
print(f"{'post':52} {'MB':>6} {'post s':>7} {'pages':>6} {'longest ms':>11}")
posts = [
    ("tree page, one pasted field", lambda o: {"xR": "QEL3WebTreeV1", "Pasted": "3710101;1\r\n" * 1_760_000}, True),
    ("tree page, 99,000 fields", lambda o: [("xR", "QEL3WebTreeV1")] + [(f"F{i}", "v" * 290) for i in range(99000)],
     True),
    ("import page, pasted list (the import runs inside)",
     lambda o: import_form(o, "\r\n".join([" " * 30000 + "3710101;1"] * 1000)), False),
]
for label, make, judged in posts:
    poster = session()
    fields = make(poster)
    other = OtherSession()
    other.start()
    time.sleep(0.5)
    seconds, status, size = form_post(poster, fields)
    time.sleep(0.5)
    other.stop.set()
    other.join()
    longest = other.longest()
    if judged and longest >= 0.5:
        ok = False
    print(f"{label:52} {size / 1e6:6.1f} {seconds:7.2f} {len(other.pages):6d} {longest * 1000:11.1f}"
          f"{'' if status == 200 else f'  (HTTP {status})'}", flush=True)


def basket_loop(o, until, out):
    """A basket client of its own process (no shared interpreter lock with the others): (start, end) of each page."""
    pages = []
    while time.monotonic() < until:
        t = time.monotonic()
        with o.open(URL + "?xR=QEL3WebShopV1", timeout=600) as r:
            r.read()
        pages.append((t, time.monotonic()))
    out.put(pages)


print()
print(f"2. another session's page while ten baskets of 1,000 positions are fetched for {queued_seconds:.0f} s; {load()}")
baskets = []
for i in range(10):
    o = session()
    text = "\r\n".join(f"3710101;{n + 1}" for n in range(1000))
    form_post(o, import_form(o, text))
    baskets.append(o)
t0 = time.monotonic()
baskets[0].open(URL + "?xR=QEL3WebShopV1").read()
alone = time.monotonic() - t0
results = multiprocessing.Queue()
until = time.monotonic() + queued_seconds + 4
loops = [multiprocessing.Process(target=basket_loop, args=(o, until, results)) for o in baskets]
for p in loops:
    p.start()
time.sleep(2)
other = OtherSession()
other.start()
time.sleep(queued_seconds)
other.stop.set()
other.join()
runs = [r for _ in loops for r in results.get()]
for p in loops:
    p.join()
# Basket runs that ended while a page of the other session waited, and of
# those the ones asked for clearly after it: they overtook it.
ahead = [sum(1 for _, r in runs if s < r < e) for s, e in other.pages]
overtook = [sum(1 for b, r in runs if s + 0.2 < b and r < e) for s, e in other.pages]
if max(ahead) > 11 or max(overtook) > 0:
    ok = False
print(f"basket page alone {alone * 1000:.0f} ms; {len(runs)} basket pages, {len(other.pages)} pages of the other "
      f"session")
print(f"other session: longest wait {other.longest() * 1000:.0f} ms; basket runs that ended while one of its pages "
      f"waited: at most {max(ahead)} (goal: at most 11), on average {sum(ahead) / len(ahead):.1f}; "
      f"asked for after it and served before it: at most {max(overtook)} (goal: none)")
sys.exit(0 if ok else 1)
PY
