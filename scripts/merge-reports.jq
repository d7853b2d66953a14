# Merges the reports of several imgfill runs (-report FILE) into one of the
# same shape:  jq -s -f scripts/merge-reports.jq a.json b.json ... > all.json
# Documents in byte order of their input paths, totals added up, the run's
# span from the earliest start to the latest end, the first error if any.
def epoch: (.[0:19] + "Z" | fromdateiso8601) + (.[20:23] | tonumber / 1000);
(map(.started) | min) as $started
| (map(.finished) | max) as $finished
| {
    imgfill: .[0].imgfill,
    started: $started,
    finished: $finished,
    duration_seconds: ((($finished | epoch) - ($started | epoch)) * 1000 | round / 1000),
    error: (first(.[].error | select(. != null)) // null),
    totals: (map(.totals) | reduce .[] as $t ({}; reduce ($t | to_entries[]) as $e (.; .[$e.key] += $e.value))),
    documents: (map(.documents[]) | sort_by(.input))
  }
