"""The schema of the report that `imgfill -report FILE` writes (and that
scripts/merge-reports.jq merges), checked with Python's json module.

check(text) parses the text and returns the report, or raises
AssertionError naming the first thing that does not fit the schema
described in the README."""
import json
import re

STATUSES = ("filled", "no-placeholders", "failed")
TIMESTAMP = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")
# The value of an access key in any text: only ever blank or redacted.
ACCESS_KEY = re.compile(r"[?&]rkey=([^&#\s\"'<>\\]*)")
TOP_KEYS = ["imgfill", "started", "finished", "duration_seconds", "error", "totals", "documents"]
TOTAL_KEYS = ["documents", "filled", "no_placeholders", "failed", "links", "pictures", "failed_links"]
DOCUMENT_KEYS = ["input", "output", "status", "error", "links", "pictures", "failed_links"]
# Reported by runs with a pictures folder (-pictures), in documents and totals.
LOCAL_KEY = "local_links"


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def is_count(value):
    return type(value) is int and value >= 0


def check_document(doc, where, local):
    keys = DOCUMENT_KEYS + ([LOCAL_KEY] if local else [])
    expect(type(doc) is dict and list(doc) == keys, f"{where}: keys {list(doc)}")
    expect(type(doc["input"]) is str and doc["input"], f"{where}: input")
    expect(type(doc["output"]) is str and doc["output"], f"{where}: output")
    expect(doc["status"] in STATUSES, f"{where}: status {doc['status']!r}")
    if doc["status"] == "failed":
        expect(type(doc["error"]) is str and doc["error"], f"{where}: a failed document names its error")
    else:
        expect(doc["error"] is None, f"{where}: error of a document that did not fail")
    links = doc["links"]
    expect(type(links) is list and all(type(l) is str and l for l in links), f"{where}: links")
    expect(len(set(links)) == len(links), f"{where}: links are distinct")
    expect(is_count(doc["pictures"]), f"{where}: pictures")
    failed = doc["failed_links"]
    expect(type(failed) is list, f"{where}: failed_links")
    for f in failed:
        expect(type(f) is dict and list(f) == ["link", "reason"], f"{where}: failed link {f}")
        expect(f["link"] in links, f"{where}: failed link {f['link']!r} is one of the links")
        expect(type(f["reason"]) is str and f["reason"], f"{where}: failed link {f['link']!r} has a reason")
    expect(len({f["link"] for f in failed}) == len(failed), f"{where}: failed links are distinct")
    if local:
        named = doc[LOCAL_KEY]
        expect(type(named) is list and all(l in links for l in named), f"{where}: local links are links")
        expect(named == [l for l in links if l in named], f"{where}: local links in the order of the links")
    if doc["status"] == "filled":
        expect(links, f"{where}: a filled document has links")
        expect(doc["pictures"] + len(failed) == len(links),
               f"{where}: every link has a picture or a failure")
    elif doc["status"] == "no-placeholders":
        expect(not links and doc["pictures"] == 0 and not failed, f"{where}: nothing for a document without placeholders")
    else:
        expect(doc["pictures"] + len(failed) <= len(links), f"{where}: no more outcomes than links")


def check(text):
    report = json.loads(text)
    expect(type(report) is dict and list(report) == TOP_KEYS, f"top-level keys {list(report)}")
    expect(type(report["imgfill"]) is str and report["imgfill"], "imgfill: the tool's version")
    for key in ("started", "finished"):
        expect(type(report[key]) is str and TIMESTAMP.match(report[key]), f"{key}: {report[key]!r}")
    expect(report["started"] <= report["finished"], "started before finished")
    expect(type(report["duration_seconds"]) in (int, float) and report["duration_seconds"] >= 0,
           "duration_seconds")
    expect(report["error"] is None or (type(report["error"]) is str and report["error"]), "error")
    expect(type(report["documents"]) is list, "documents")
    local = type(report["totals"]) is dict and LOCAL_KEY in report["totals"]
    for i, doc in enumerate(report["documents"]):
        check_document(doc, f"documents[{i}]", local)
    inputs = [d["input"] for d in report["documents"]]
    expect(len(set(inputs)) == len(inputs), "every document once")

    totals = report["totals"]
    expect(type(totals) is dict and list(totals) == TOTAL_KEYS + ([LOCAL_KEY] if local else []),
           f"totals keys {list(totals)}")
    docs = report["documents"]
    counted = {
        "documents": len(docs),
        "filled": sum(d["status"] == "filled" for d in docs),
        "no_placeholders": sum(d["status"] == "no-placeholders" for d in docs),
        "failed": sum(d["status"] == "failed" for d in docs),
        "links": sum(len(d["links"]) for d in docs),
        "pictures": sum(d["pictures"] for d in docs),
        "failed_links": sum(len(d["failed_links"]) for d in docs),
    }
    if local:
        counted[LOCAL_KEY] = sum(len(d[LOCAL_KEY]) for d in docs)
    expect(totals == counted, f"totals {totals} are the sums over the documents {counted}")
    # A run can also stop before any document (the docs folder cannot be made).
    expect(counted["failed"] == 0 or report["error"] is not None, "a failed document stopped the run")

    for value in ACCESS_KEY.findall(text):
        expect(value in ("", "REDACTED"), "an access key shows in the report")
    return report


if __name__ == "__main__":
    import sys
    for name in sys.argv[1:]:
        with open(name, encoding="utf-8") as f:
            check(f.read())
        print(f"{name}: valid")
