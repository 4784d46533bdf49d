#!/usr/bin/env bash
# Sends the sizing's worst inputs through real HTTP to the server program on a
# copy of the sample installation: every field of the sizing forms at its range
# ends, just inside and just outside, huge masses, tiny and long times, long
# tubes, unknown or missing parts, tiny flow-control settings, for every drive
# kind on the cylinder page, the result page, the report, the system-parameter
# page and the cylinder selection. Each case runs a few times; prints each
# case's longest answer and what the page said. Meanwhile a second session
# fetches a cheap catalogue page (the tree) in a loop on another thread: the
# front end serves one page run at a time, so that page waits for the sizing
# runs. At the end the figures: the longest answer of a case the sizing
# refused or gave up on (bad input) and the longest wait of the other
# session's page beside those, each of which must stay below 1 s (the script
# exits 1 when one does not), and the longest answer of a case that sized,
# which takes what its motion needs (a single-acting cylinder's engine steps
# 10 µs at a time: 100000 steps for every simulated second).
#
#   bench/sizing/guard.sh [runs per case, default 3]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-3}

scripts/install-deps
. bench/sample-server.sh
sample_server_start

python3 - "$PORT" "$RUNS" <<'PY'
import html, http.cookiejar, re, sys, threading, time, urllib.parse, urllib.request

port, runs = int(sys.argv[1]), int(sys.argv[2])
URL = f"http://127.0.0.1:{port}/xQEL/xQEL.asp"


class Unfollowed(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


opener = urllib.request.build_opener(Unfollowed)


def fetch(req):
    try:
        with opener.open(req, timeout=120) as r:
            return r.status, r.headers, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode("utf-8", "replace")


def post(units):
    req = urllib.request.Request(URL, data=urllib.parse.urlencode(units).encode(), method="POST")
    req.add_header("Content-Type", "application/x-www-form-urlencoded")
    t = time.perf_counter()
    status, headers, body = fetch(req)
    if status in (302, 303):
        # The browser follows the redirect of a form post in the session it began;
        # the user waits for both.
        follow = urllib.request.Request(URL.rsplit("/", 1)[0] + "/" + headers["Location"])
        follow.add_header("Cookie", (headers.get("Set-Cookie") or "").split(";")[0])
        status, headers, body = fetch(follow)
    return time.perf_counter() - t, status, body


def said(status, body):
    msgs = [html.unescape(re.sub("<[^>]*>", "", m)).strip()
            for m in re.findall(r'class="form-message[^"]*"[^>]*>(.*?)</p>', body, re.S)]
    if msgs:
        return "; ".join(msgs)
    if status != 200:
        return f"HTTP {status}"
    if "application/pdf" in body[:200] or body.startswith("%PDF"):
        return "report"
    m = re.search(r"Positioning time\s*</dt>\s*<dd[^>]*>([^<]*)", body)
    return f"time {m.group(1).strip()}" if m else "page"


def form_case(body, form_id="sizing-form"):
    m = re.search(r'<form id="%s".*?</form>' % form_id, body, re.S)
    units = {}
    for name, value in re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', m.group(0) if m else ""):
        units.setdefault(name, html.unescape(value))
    return units


cylinder_page = {
    "Double": {"Stroke_In": "0.1", "MassLoad_In": "2", "Time_In": "1", "CylPartNo": "1530105"},
    "Guide": {"Stroke_In": "0.2", "MassLoad_In": "5", "Time_In": "1", "CylPartNo": "1550202;P-G;200"},
    "Single": {"Stroke_In": "0.01", "MassLoad_In": "1", "Time_In": "0.2", "Drueckend": "True", "CylPartNo": "1540101"},
    "Rotary": {"MassLoad_In": "1", "Time_In": "1", "StartAngle": "0", "EndAngle": "3.14159", "JMassLoad_In": "0.01",
               "CylPartNo": "1560101"},
    "Long": {"Stroke_In": "0.5", "MassLoad_In": "20", "Time_In": "2", "CylPartNo": "1550202;P;500"},
}
base = {}
for name, units in cylinder_page.items():
    kind = "Double" if name == "Long" else name
    base[name + " cylinder page"] = dict(xR="DVWebSimulation", WebCylinderType=kind,
                                          SenderServiceName="DVWebCylSelection", Pressure_In="600000", **units)
for name in list(base):
    _, _, body = post(base[name])
    result = form_case(body)
    if result:
        base[name.replace("cylinder page", "result page")] = result

LINEAR = {"Time_In": (0.1, 40), "Pressure_In": (300000, 1200000), "MassLoad_In": (0, 20000),
          "Friction_In": (0, 434294), "Thrust_In": (-434294, 434294), "TubeLength1": (0.1, 20),
          "TubeLength2": (0.1, 20), "Angle": (-1.5708, 1.5708), "Stroke_In": (0.001, None)}
ROTARY = {"Time_In": (0.1, 40), "Pressure_In": (300000, 1200000), "MassLoad_In": (0, 20000),
          "Friction_In": (0, 434294), "Thrust_In": (-434294, 434294), "TubeLength1": (0.1, 20),
          "TubeLength2": (0.1, 20), "Angle": (0, 6.2832), "StartAngle": (0, 6.2832), "EndAngle": (0, 6.2832),
          "MassAngle": (0, 6.2832), "RadialAngle": (0, 6.2832), "JMassLoad_In": (0, 42), "JMassLoad_Ex": (0, 20),
          "Distance": (0, 10)}
GUIDE = {"Force3_X": (-15000, 15000), "Mass_LX": (-1000, 1000), "Force3_LZ": (-1000, 1000)}


def edges(low, high):
    values = []
    for bound, inward in ((low, 1), (high, -1)):
        if bound is None:
            continue
        step = max(abs(bound) * 1e-6, 1e-9)
        values += [bound, bound + inward * step, bound - inward * step]
    return values


cases = []
for name, units in base.items():
    fields = dict(ROTARY if name.startswith("Rotary") else LINEAR)
    if name.startswith("Guide"):
        fields.update(GUIDE)
    for field, (low, high) in fields.items():
        for v in edges(low, high):
            cases.append((f"{name}: {field}={v:g}", {**units, field: repr(v)}))
    for field, v in [("Time_In", "1e-9"), ("Time_In", "1e308"), ("Stroke_In", "1e6"), ("MassLoad_In", "1e6"),
                     ("Pressure_In", "1e-9"), ("EndAngle", "1e6"), ("JMassLoad_In", "1e-12"),
                     ("Pressure_In", "NaN"), ("Time_In", "abc"), ("CylPartNo", ""), ("CylPartNo", "9999999")]:
        cases.append((f"{name}: {field}={v}", {**units, field: v}))
    heavy = {"MassLoad_In": "20000", "Time_In": "0.1", "TubeLength1": "20", "TubeLength2": "20"}
    cases.append((f"{name}: 20 t in 0.1 s on 20 m tubes", {**units, **heavy}))
    cases.append((f"{name}: 20 t in 40 s", {**units, "MassLoad_In": "20000", "Time_In": "40"}))
    cases.append((f"{name}: no load in 40 s", {**units, "MassLoad_In": "0", "Time_In": "40", "JMassLoad_In": "0"}))
    if "result page" in name:
        for field, v in [("Tube1PartNo", ""), ("Tube1PartNo", "9999"), ("Tube2PartNo", ""), ("ValvePartNo", ""),
                         ("ValvePartNo", "77"), ("FCValveSetting", "1e-12"), ("FCValveSetting", "0"),
                         ("FCValveSetting", "0.1"), ("FCValveSetting", "1e6"), ("SilencerPartNo", "x"),
                         ("Tube2FittingR", "zz"), ("AbsorberPartNo", "nope")]:
            cases.append((f"{name}: {field}={v}", {**units, field: v}))
        cases.append((f"{name}: 0.1 turns, 20 t in 40 s",
                      {**units, "FCValveSetting": "0.1", "MassLoad_In": "20000", "Time_In": "40"}))
        cases.append((f"{name}: report, 20 t in 40 s",
                      {**units, "Print": "Do", "MassLoad_In": "20000", "Time_In": "40"}))
for kind in ("Double", "Single", "Rotary"):
    for field, v in [("Time_In", "1e-9"), ("Stroke_In", "1e6"), ("Pressure_In", "0"), ("EndAngle", "1e6")]:
        page = dict(xR="DVWebSysParameter", WebCylinderType=kind, DVTreeNodeID="N_010000", **{field: v})
        cases.append((f"{kind} system parameters: {field}={v}", page))
        cases.append((f"{kind} cylinder selection: {field}={v}",
                      dict(page, xR="DVWebCylSelection", SenderServiceName="DVWebSysParameter")))


class OtherSession(threading.Thread):
    """A second session's cheap catalogue page, fetched again and again."""

    def __init__(self):
        super().__init__(daemon=True)
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self.stop = threading.Event()
        self.waits = []
        self.failures = 0

    def fetch(self):
        t = time.perf_counter()
        try:
            with self.opener.open(URL + "?xR=QEL3WebTreeV1", timeout=120) as r:
                r.read()
                ok = r.status == 200
        except OSError:
            ok = False
        return t, time.perf_counter() - t, ok

    def run(self):
        while not self.stop.is_set():
            start, t, ok = self.fetch()
            self.waits.append((start, t))
            self.failures += 0 if ok else 1


other = OtherSession()
other.fetch()  # its session
other.start()
worst = (0.0, "")       # of a case refused or given up on
worst_sized = (0.0, "")  # of a case that sized
long_sized = []          # when a case that sized took longer than 1 s
print(f"{len(cases)} cases, {runs} runs each; longest answer per case")
print(f"{'ms':>8}  case  ->  what the page said")
for label, units in cases:
    longest, status, body = 0.0, 0, ""
    for _ in range(runs):
        start = time.perf_counter()
        t, status, body = post(units)
        longest = max(longest, t)
        sized = status == 200 and "form-message" not in body
        if sized and t > 1.0:
            long_sized.append((start, start + t))
    print(f"{longest * 1000:8.1f}  {label}  ->  {said(status, body)[:120]}")
    if sized and longest > worst_sized[0]:
        worst_sized = (longest, label)
    elif not sized and longest > worst[0]:
        worst = (longest, label)
other.stop.set()
other.join()
waits = sorted(t for _, t in other.waits)
# The other session's pages that waited only for bad input.
beside = sorted(t for start, t in other.waits
                if not any(start < end and start + t > begin for begin, end in long_sized)) or [0.0]
print()
print(f"other session: {len(waits)} pages, median {waits[len(waits) // 2] * 1000:.1f} ms, "
      f"{other.failures} not answered")
print(f"longest answer of a case refused or given up on: {worst[0] * 1000:.1f} ms ({worst[1]})")
print(f"longest answer of a case that sized: {worst_sized[0] * 1000:.1f} ms ({worst_sized[1]})")
print(f"longest wait of another session's page: {waits[-1] * 1000:.1f} ms, "
      f"beside bad input: {beside[-1] * 1000:.1f} ms")
sys.exit(0 if worst[0] < 1.0 and beside[-1] < 1.0 and other.failures == 0 else 1)
PY
